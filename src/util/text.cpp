/*
 * Decodes, checks, trims, folds, compares and writes UTF-8 text without using the locale. The
 * code-point decoder is the centre: it validates one sequence and moves the caller's position, and
 * the loops built on it end because it advances even over bad bytes. Folding feeds both the folded
 * copy and the name comparison, so the two agree on which letters are equal. The trimming
 * functions return views into the caller's text, which must outlive them.
 */
#include "util/text.h"

#include <cstdio>

namespace quillory {
namespace {

// The length of the Unicode white-space character at the start of `s`, 0
// when there is none.
size_t space_at_start(std::string_view s) {
  if (s.empty()) return 0;
  size_t pos = 0;
  const auto cp = next_code_point(s, pos);
  if (!cp) return 0;
  const char32_t c = *cp;
  // Wider than the ASCII trim: the separators 0x1C to 0x1F count as well. The zero-width space
  // U+200B does not.
  const bool space = c == ' ' || (c >= 0x09 && c <= 0x0d) || (c >= 0x1c && c <= 0x1f) ||
                     c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
                     c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
  // After a successful decode `pos` is the byte length of the character.
  return space ? pos : 0;
}

// The same at the end: steps back over continuation bytes to the lead byte.
size_t space_at_end(std::string_view s) {
  for (size_t len = 1; len <= 4 && len <= s.size(); ++len) {
    const std::string_view tail = s.substr(s.size() - len);
    if ((static_cast<unsigned char>(tail[0]) & 0xc0) == 0x80) continue;
    // The character must fill the whole tail. A space followed by a stray continuation byte gives
    // length 1 against a tail of 2, so nothing is trimmed.
    return space_at_start(tail) == len ? len : 0;
  }
  return 0;
}

}  // namespace

// Bytes of multi-byte UTF-8 characters are 0x80 or more and never fall in A–Z, so they pass
// through intact.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string_view trim_ascii(std::string_view text) {
  constexpr std::string_view kWhite = " \t\n\v\f\r";
  const size_t begin = text.find_first_not_of(kWhite);
  // Empty or all-white text stops here; substr() would throw on npos. Past this point the search
  // from the end is sure to find a character.
  if (begin == std::string_view::npos) return {};
  return text.substr(begin, text.find_last_not_of(kWhite) - begin + 1);
}

std::string_view trim_space(std::string_view text) {
  while (size_t n = space_at_start(text)) text.remove_prefix(n);
  while (size_t n = space_at_end(text)) text.remove_suffix(n);
  return text;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // An empty pattern matches at every position, so the loop below would never end.
  if (what.empty()) return;
  size_t pos = 0;
  while ((pos = text.find(what, pos)) != std::string::npos) {
    text.replace(pos, what.size(), with);
    // Stepping over the replacement lets "a" become "aa" without matching its own output.
    pos += with.size();
  }
}

std::optional<char32_t> next_code_point(std::string_view text, size_t& pos) {
  if (pos >= text.size()) return std::nullopt;
  const auto c = static_cast<unsigned char>(text[pos]);
  if (c < 0x80) {
    ++pos;
    return c;
  }
  // Lead bytes 0xC0 and 0xC1 could start only overlong forms, and those from 0xF5 up only values
  // past U+10FFFF, so they get length 0 like stray continuation bytes.
  const size_t len = c >= 0xc2 && c <= 0xdf   ? 2
                     : c >= 0xe0 && c <= 0xef ? 3
                     : c >= 0xf0 && c <= 0xf4 ? 4
                                              : 0;
  if (len == 0 || pos + len > text.size()) {
    ++pos;
    return std::nullopt;
  }
  // Keeps the payload bits of the lead byte; each continuation byte adds six more. For «Ё», bytes
  // D0 81, that is 0x10, then 0x10 << 6 | 0x01 = 0x401.
  char32_t cp = c & (len == 2 ? 0x1f : len == 3 ? 0x0f : 0x07);
  for (size_t k = 1; k < len; ++k) {
    const auto cc = static_cast<unsigned char>(text[pos + k]);
    if ((cc & 0xc0) != 0x80) {
      // Moves one byte, not `len`, because the byte that broke the sequence may start a good
      // character: in E2 41 the 'A' is still read next.
      ++pos;
      return std::nullopt;
    }
    cp = (cp << 6) | (cc & 0x3f);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  const char32_t min = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) {
    ++pos;
    return std::nullopt;
  }
  pos += len;
  return cp;
}

bool is_valid_utf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size())
    if (!next_code_point(text, pos)) return false;
  return true;
}

std::string repair_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    // Tests whether there is a value, not the value itself, so a NUL character counts as
    // well-formed and is copied.
    if (next_code_point(text, pos))
      out.append(text.substr(start, pos - start));
    else
      out.append("\xEF\xBF\xBD");
  }
  return out;
}

std::string excerpt(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return std::string(text);
  // The text is longer than the limit here, so text[cut] exists. With «Ёж» (four bytes) and a
  // limit of 3, byte 3 is a continuation byte, the cut moves to 2 and the result is «Ё…». The
  // ellipsis adds three bytes beyond the limit.
  size_t cut = max_bytes;
  // Back over continuation bytes to the start of the sequence that did not fit.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "…";
}

// Does not check `cp`: a surrogate or a value past U+10FFFF would come out as ill-formed UTF-8, so
// callers must pass a valid code point.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xc0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xe0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(char(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(char(0xf0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3f)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3f)));
    out.push_back(char(0x80 | (cp & 0x3f)));
  }
}

void append_ascii_json_string(std::string& out, std::string_view text) {
  out += '"';
  size_t pos = 0;
  char buf[16];
  auto escape = [&](unsigned unit) {
    std::snprintf(buf, sizeof buf, "\\u%04x", unit);
    out += buf;
  };
  while (pos < text.size()) {
    // The decoder has moved past the bad byte even when the substitute is used, so the loop goes
    // on.
    const char32_t cp = next_code_point(text, pos).value_or(U'\uFFFD');
    switch (cp) {
      case '"':
        out += "\\\"";
        // Continues the outer loop; a plain break would reach the code after the switch and write
        // the character twice.
        continue;
      case '\\':
        out += "\\\\";
        continue;
      case '\n':
        out += "\\n";
        continue;
      case '\r':
        out += "\\r";
        continue;
      case '\t':
        out += "\\t";
        continue;
      case '\b':
        out += "\\b";
        continue;
      case '\f':
        out += "\\f";
        continue;
      default:
        break;
    }
    if (cp >= 0x20 && cp < 0x7f) {
      out += static_cast<char>(cp);
    } else if (cp < 0x10000) {
      escape(static_cast<unsigned>(cp));
    } else {
      const unsigned v = static_cast<unsigned>(cp) - 0x10000;
      escape(0xD800 + (v >> 10));
      escape(0xDC00 + (v & 0x3FF));
    }
  }
  out += '"';
}

std::string ascii_json_string_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    append_ascii_json_string(out, items[i]);
  }
  return out + "]";
}

namespace {

// One code point as names are compared: ASCII and Cyrillic capitals
// lowered, «ё» and «Ё» as «е».
char32_t fold_code_point(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  if (c >= U'А' && c <= U'Я') return c + 0x20;
  // Must come before the range test below, which would turn «Ё» (0x401) into «ё» (0x451) instead
  // of «е».
  if (c == U'Ё' || c == U'ё') return U'е';
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;  // Ђ … Џ
  return c;
}

// The next folded code point of text at pos; an ill-formed byte stands
// for itself, after every code point.
char32_t next_folded(std::string_view text, size_t& pos) {
  const size_t start = pos;
  const std::optional<char32_t> cp = next_code_point(text, pos);
  // 0x110000 is one past the last code point, so a bad byte 0xE9 cannot compare equal to the
  // character U+00E9.
  if (!cp) return 0x110000 + static_cast<unsigned char>(text[start]);
  return fold_code_point(*cp);
}

}  // namespace

std::string fold_russian(std::string_view text) {
  std::string out;
  // Folding never changes how many bytes a character takes, so the result is exactly as long as
  // the input.
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t start = pos;
    const std::optional<char32_t> cp = next_code_point(text, pos);
    if (cp)
      append_utf8(out, fold_code_point(*cp));
    else
      out += text.substr(start, pos - start);
  }
  return out;
}

int compare_russian(std::string_view a, std::string_view b) {
  // Code point by code point without building the folded texts: a list of
  // ten thousand names is sorted with this. Cyrillic а…я stand in alphabet
  // order once «ё» is folded.
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = next_folded(a, i);
    const char32_t y = next_folded(b, j);
    if (x != y) return x < y ? -1 : 1;
  }
  // One folded text is the start of the other, and the shorter one goes first.
  if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
  // The folded texts are equal, so raw bytes decide: «Ёлка» (D0 81…) goes before «Елка» (D0 95…).
  // Zero therefore means identical bytes.
  const int raw = a.compare(b);
  return raw < 0 ? -1 : (raw > 0 ? 1 : 0);
}

}  // namespace quillory
