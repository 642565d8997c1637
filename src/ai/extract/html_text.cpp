// HTML to text with a small tokenizer of our own. The text rule needs only
// the text between the tags, in the order the page writes it, minus the
// script, style, meta and link elements; building a document tree for that
// (as a full HTML parser does) cost several times the tokenizing on a large
// saved page, and the tree builder even moved text written inside a table
// in front of the table. The tokenizer follows the HTML tokenizing rules
// for what decides which bytes are text: tags and their quoted attribute
// values, comments and declarations, raw-text and RCDATA elements, and
// character references (named, decimal, hexadecimal). It never fails: any
// bytes give some text, and nothing is nested, so no input can exhaust the
// stack.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "ai/extract/text_rules.h"
#include "util/text.h"

namespace quillory::extract {
namespace {

struct NamedReference {
  std::string_view name;
  std::string_view text;
};
#include "ai/extract/html_entities.inc"

constexpr bool is_ascii_alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
constexpr bool is_ascii_alnum(char c) { return is_ascii_alpha(c) || (c >= '0' && c <= '9'); }
constexpr char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c | 0x20) : c; }
// The white space that ends a tag name or an attribute.
constexpr bool is_tag_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

const NamedReference* find_reference(std::string_view name) {
  const auto* end = std::end(kNamedReferences);
  const auto* it =
      std::lower_bound(std::begin(kNamedReferences), end, name,
                       [](const NamedReference& r, std::string_view n) { return r.name < n; });
  return it != end && it->name == name ? it : nullptr;
}

// What a numeric reference stands for: nothing valid becomes U+FFFD, and the
// C1 range is read as windows-1252, as old pages written on Windows expect.
char32_t numeric_reference_value(unsigned long value) {
  static constexpr char16_t kWindows1252[32] = {
      0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
  if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
  if (value >= 0x80 && value <= 0x9F) return kWindows1252[value - 0x80];
  return char32_t(value);
}

class TextCollector {
 public:
  TextCollector(std::string_view html, std::string& out) : in_(html), out_(out) {}

  void run() {
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c == '<') {
        markup();
      } else if (c == '&') {
        reference();
      } else if (c == '\0') {
        ++pos_;  // a NUL byte is no text
      } else {
        size_t end = pos_ + 1;
        while (end < in_.size() && in_[end] != '<' && in_[end] != '&' && in_[end] != '\0') ++end;
        out_.append(in_, pos_, end - pos_);
        pos_ = end;
      }
    }
  }

 private:
  bool at(size_t i, char c) const { return i < in_.size() && in_[i] == c; }

  bool starts_with_folded(size_t i, std::string_view word) const {
    if (in_.size() - std::min(i, in_.size()) < word.size()) return false;
    for (size_t k = 0; k < word.size(); ++k)
      if (lower(in_[i + k]) != word[k]) return false;
    return true;
  }

  // At '<'.
  void markup() {
    const size_t next = pos_ + 1;
    if (next < in_.size() && is_ascii_alpha(in_[next])) {
      start_tag();
    } else if (at(next, '/')) {
      if (next + 1 < in_.size() && is_ascii_alpha(in_[next + 1])) {
        pos_ = next + 1;
        tag_name();
        attributes();
      } else if (at(next + 1, '>')) {
        pos_ = next + 2;  // "</>" is nothing
      } else if (next + 1 >= in_.size()) {
        out_.append("</");
        pos_ = in_.size();
      } else {
        pos_ = next + 1;
        skip_past('>');
      }
    } else if (at(next, '!')) {
      if (at(next + 1, '-') && at(next + 2, '-')) {
        comment(next + 3);
      } else {
        pos_ = next + 1;
        skip_past('>');  // a doctype or any other declaration
      }
    } else if (at(next, '?')) {
      pos_ = next + 1;
      skip_past('>');
    } else {
      out_.push_back('<');
      pos_ = next;
    }
  }

  void comment(size_t body) {
    // "<!-->" and "<!--->" end at once.
    if (at(body, '>')) {
      pos_ = body + 1;
      return;
    }
    if (at(body, '-') && at(body + 1, '>')) {
      pos_ = body + 2;
      return;
    }
    for (size_t i = body; i < in_.size(); ++i) {
      if (in_[i] != '-' || !at(i + 1, '-')) continue;
      if (at(i + 2, '>')) {
        pos_ = i + 3;
        return;
      }
      if (at(i + 2, '!') && at(i + 3, '>')) {
        pos_ = i + 4;
        return;
      }
    }
    pos_ = in_.size();  // an unclosed comment runs to the end
  }

  void skip_past(char c) {
    const size_t end = in_.find(c, pos_);
    pos_ = end == std::string_view::npos ? in_.size() : end + 1;
  }

  // At the first letter of a tag name; leaves pos after the name and gives
  // it in lower case.
  std::string tag_name() {
    std::string name;
    while (pos_ < in_.size() && !is_tag_space(in_[pos_]) && in_[pos_] != '/' && in_[pos_] != '>')
      name.push_back(lower(in_[pos_++]));
    return name;
  }

  // After a tag name: the attributes up to and past the closing '>', quoted
  // values read whole (a '>' inside quotes does not end the tag). A tag that
  // the page leaves unclosed is dropped with the rest of the page, as
  // browsers do.
  void attributes() {
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c == '>') {
        ++pos_;
        return;
      }
      if (is_tag_space(c) || c == '/') {
        ++pos_;
        continue;
      }
      ++pos_;  // the first character of a name may be anything, '=' too
      while (pos_ < in_.size() && !is_tag_space(in_[pos_]) && in_[pos_] != '/' &&
             in_[pos_] != '>' && in_[pos_] != '=')
        ++pos_;
      while (pos_ < in_.size() && is_tag_space(in_[pos_])) ++pos_;
      if (!at(pos_, '=')) continue;
      ++pos_;
      while (pos_ < in_.size() && is_tag_space(in_[pos_])) ++pos_;
      if (at(pos_, '"') || at(pos_, '\'')) {
        const size_t end = in_.find(in_[pos_], pos_ + 1);
        pos_ = end == std::string_view::npos ? in_.size() : end + 1;
      } else {
        while (pos_ < in_.size() && !is_tag_space(in_[pos_]) && in_[pos_] != '>') ++pos_;
      }
    }
  }

  void start_tag() {
    ++pos_;
    const std::string name = tag_name();
    attributes();
    if (name == "script" || name == "style") {
      element_content(name, Content::kDropped);
    } else if (name == "title" || name == "textarea") {
      skip_leading_newline(name == "textarea");
      element_content(name, Content::kTextWithReferences);
    } else if (name == "xmp" || name == "iframe" || name == "noembed" || name == "noframes") {
      element_content(name, Content::kText);
    } else if (name == "plaintext") {
      out_.append(in_.substr(pos_));
      pos_ = in_.size();
    } else if (name == "pre" || name == "listing") {
      skip_leading_newline(true);
    }
  }

  // A line break right after <pre>, <listing> or <textarea> belongs to the
  // markup, not to the text.
  void skip_leading_newline(bool applies) {
    if (!applies) return;
    if (at(pos_, '\n')) {
      ++pos_;
    } else if (at(pos_, '\r')) {
      pos_ += at(pos_ + 1, '\n') ? 2 : 1;
    }
  }

  enum class Content { kDropped, kText, kTextWithReferences };

  // The content of an element whose text is not markup: it ends only at
  // its own end tag ("</name" then white space, '/' or '>'), in any case.
  void element_content(const std::string& name, Content content) {
    size_t end = pos_;
    for (;; ++end) {
      end = in_.find("</", end);
      if (end == std::string_view::npos) {
        end = in_.size();
        break;
      }
      const size_t after = end + 2 + name.size();
      if (starts_with_folded(end + 2, name) && (after >= in_.size() || is_tag_space(in_[after]) ||
                                                in_[after] == '/' || in_[after] == '>'))
        break;
    }
    const std::string_view inside = in_.substr(pos_, end - pos_);
    if (content == Content::kText) {
      for (char c : inside)
        if (c != '\0') out_.push_back(c);
    } else if (content == Content::kTextWithReferences) {
      TextCollector text(inside, out_);
      text.references_only();
    }
    pos_ = end;
    if (pos_ < in_.size()) {
      pos_ += 2;
      tag_name();
      attributes();
    }
  }

  // RCDATA: character references decoded, '<' is plain text.
  void references_only() {
    while (pos_ < in_.size()) {
      if (in_[pos_] == '&') {
        reference();
      } else {
        if (in_[pos_] != '\0') out_.push_back(in_[pos_]);
        ++pos_;
      }
    }
  }

  // At '&'.
  void reference() {
    size_t i = pos_ + 1;
    if (at(i, '#')) {
      ++i;
      const bool hex = at(i, 'x') || at(i, 'X');
      if (hex) ++i;
      const size_t digits = i;
      unsigned long value = 0;
      while (i < in_.size()) {
        const char c = in_[i];
        int d;
        if (c >= '0' && c <= '9') {
          d = c - '0';
        } else if (hex && (c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
          d = (c | 0x20) - 'a' + 10;
        } else {
          break;
        }
        value = std::min<unsigned long>(value * (hex ? 16 : 10) + unsigned(d), 0x110000);
        ++i;
      }
      if (i == digits) {  // "&#" with no digits is text
        out_.push_back('&');
        ++pos_;
        return;
      }
      if (at(i, ';')) ++i;
      append_utf8(out_, numeric_reference_value(value));
      pos_ = i;
      return;
    }
    size_t end = i;
    while (end < in_.size() && end - i < kLongestEntityName && is_ascii_alnum(in_[end])) ++end;
    if (at(end, ';')) {
      if (const auto* r = find_reference(in_.substr(i, end + 1 - i))) {
        out_.append(r->text);
        pos_ = end + 1;
        return;
      }
    }
    // The legacy names may come without ';', then the longest one wins:
    // "&copy2026" is "©2026".
    for (size_t len = std::min(end - i, kLongestLegacyName); len > 0; --len) {
      if (const auto* r = find_reference(in_.substr(i, len))) {
        out_.append(r->text);
        pos_ = i + len;
        return;
      }
    }
    out_.push_back('&');
    ++pos_;
  }

  std::string_view in_;
  std::string& out_;
  size_t pos_ = 0;
};

void add_pieces(std::string_view line, std::string& out) {
  line = trim_space(line);
  size_t start = 0;
  while (start <= line.size()) {
    size_t cut = line.find("  ", start);
    if (cut == std::string_view::npos) cut = line.size();
    const std::string_view piece = trim_space(line.substr(start, cut - start));
    if (!piece.empty()) {
      if (!out.empty()) out.push_back(' ');
      out.append(piece);
    }
    start = cut + 2;
  }
}

}  // namespace

// The lines are those of Python's str.splitlines(), which the folding rule is
// defined by: LF, CR, CR LF, VT, FF, FS, GS, RS, NEL, LS, PS.
std::string fold_html_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t line_start = 0;
  size_t pos = 0;
  while (pos < text.size()) {
    // Byte by byte: every line break but NEL, LS and PS is one ASCII byte,
    // and those three are found by their lead bytes (a continuation byte can
    // never be C2 or E2, so this finds exactly what decoding would).
    const size_t at = pos;
    const auto byte = static_cast<unsigned char>(text[pos]);
    size_t length = 0;
    if ((byte >= 0x0a && byte <= 0x0d) || (byte >= 0x1c && byte <= 0x1e)) {
      length = 1;
    } else if (byte == 0xC2 && pos + 1 < text.size() && text[pos + 1] == '\x85') {
      length = 2;
    } else if (byte == 0xE2 && pos + 2 < text.size() && text[pos + 1] == '\x80' &&
               (text[pos + 2] == '\xA8' || text[pos + 2] == '\xA9')) {
      length = 3;
    }
    if (length == 0) {
      ++pos;
      continue;
    }
    add_pieces(text.substr(line_start, at - line_start), out);
    pos += length;
    if (byte == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    line_start = pos;
  }
  add_pieces(text.substr(line_start), out);
  return out;
}

std::string html_to_text(std::string_view html_bytes) {
  const std::string html = decode_html_bytes(html_bytes);
  std::string text;
  text.reserve(html.size() / 2);
  TextCollector(html, text).run();
  return fold_html_text(text);
}

}  // namespace quillory::extract
