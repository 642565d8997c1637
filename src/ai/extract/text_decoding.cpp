// Decoding of text files and HTML pages into UTF-8.
#include <cstring>
#include <string>

#include "ai/extract/text_rules.h"
#include "util/codepages.h"
#include "util/text.h"

namespace quillory::extract {
namespace {

// CR LF and a lone CR become LF.
std::string unify_line_breaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

bool is_blank(std::string_view text) { return trim_space(text).empty(); }

std::string from_utf16(std::string_view bytes, bool little_endian) {
  std::string out;
  out.reserve(bytes.size());
  char32_t high = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]);
    const auto b = static_cast<unsigned char>(bytes[i + 1]);
    const char32_t unit = little_endian ? char32_t(a | (b << 8)) : char32_t((a << 8) | b);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high = unit;
      continue;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
      if (high) append_utf8(out, 0x10000 + ((high - 0xD800) << 10) + (unit - 0xDC00));
      high = 0;
      continue;  // a lone low surrogate is dropped like any bad byte
    }
    high = 0;
    append_utf8(out, unit);
  }
  return out;
}

// The charset a page declares in its first bytes: <meta charset=...> or
// <meta http-equiv="Content-Type" content="...; charset=...">. Both forms
// put "charset" inside a meta tag, followed (after spaces and "=") by the
// label, quoted or not.
std::string declared_charset(std::string_view bytes) {
  std::string head(bytes.substr(0, 4096));
  for (auto& c : head)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  size_t pos = 0;
  while ((pos = head.find("<meta", pos)) != std::string::npos) {
    const size_t end = head.find('>', pos);
    const std::string_view tag = std::string_view(head).substr(
        pos, end == std::string::npos ? std::string::npos : end - pos);
    pos += 5;
    const size_t at = tag.find("charset");
    if (at == std::string_view::npos) continue;
    size_t i = at + 7;
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '\t' || tag[i] == '\n' || tag[i] == '\r'))
      ++i;
    if (i >= tag.size() || tag[i] != '=') continue;
    ++i;
    while (i < tag.size() && (tag[i] == ' ' || tag[i] == '"' || tag[i] == '\'')) ++i;
    size_t j = i;
    while (j < tag.size() && tag[j] != '"' && tag[j] != '\'' && tag[j] != ';' && tag[j] != ' ' &&
           tag[j] != '/' && tag[j] != '>')
      ++j;
    if (j > i) return std::string(tag.substr(i, j - i));
  }
  return "";
}

}  // namespace

std::string drop_bad_utf8(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t start = pos;
    if (next_code_point(bytes, pos)) out.append(bytes.substr(start, pos - start));
  }
  return out;
}

std::string decode_html_bytes(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return drop_bad_utf8(bytes.substr(3));
  if (bytes.substr(0, 2) == "\xFF\xFE") return from_utf16(bytes.substr(2), true);
  if (bytes.substr(0, 2) == "\xFE\xFF") return from_utf16(bytes.substr(2), false);
  const std::string label = declared_charset(bytes);
  // A page that says UTF-16 without a byte-order mark is read as UTF-8, as
  // browsers do: the declaration could not have been read otherwise.
  if (const auto page = code_page_by_label(label)) return decode_lenient(bytes, *page);
  return drop_bad_utf8(bytes);
}

std::optional<std::string> decode_text_file(std::string_view bytes) {
  if (is_valid_utf8(bytes)) {
    std::string text = unify_line_breaks(bytes);
    if (!is_blank(text)) return text;
  }
  // cp1251 assigns every byte but 0x98, so nearly every file that is not
  // UTF-8 reads as cp1251; a KOI8-R file then comes out with the cases
  // swapped. When both pages read the file, the one in which Russian
  // lower-case letters dominate wins.
  const auto cp1251 = decode_strict(bytes, CodePage::kCp1251);
  const std::string koi8 = *decode_strict(bytes, CodePage::kKoi8r);
  if (cp1251 && !is_blank(*cp1251)) {
    if (lower_case_lead(*cp1251) < 0 && lower_case_lead(koi8) > 0) return unify_line_breaks(koi8);
    return unify_line_breaks(*cp1251);
  }
  if (!is_blank(koi8)) return unify_line_breaks(koi8);
  // KOI8-R assigns every byte: the pages after it (ISO-8859-5, then
  // windows-1251 once more) can only be blank as well.
  return std::nullopt;
}

}  // namespace quillory::extract
