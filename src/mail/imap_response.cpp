// The answer reader of the IMAP client. A response is one line, except that
// a line ending in a literal marker "{n}" (or "{n+}", RFC 7888) goes on
// after exactly n raw bytes, which may hold anything, CRLF included
// (RFC 3501 section 4.3). The bytes of a literal are moved out of the read
// buffer as they arrive, so a message of many megabytes is held once.
#include "mail/internal/imap_response.h"

#include <algorithm>
#include <cctype>

namespace quillory::mail::internal {
namespace {

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// The size announced by a marker at the very end of `line`, or nothing when
// the line does not end in one. Throws for a marker whose number is too
// long to be a size.
std::optional<size_t> literal_marker(std::string_view line) {
  if (line.empty() || line.back() != '}') return std::nullopt;
  const size_t open = line.rfind('{');
  if (open == std::string_view::npos) return std::nullopt;
  std::string_view digits = line.substr(open + 1, line.size() - open - 2);
  if (!digits.empty() && digits.back() == '+') digits.remove_suffix(1);
  if (digits.empty() ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  if (digits.size() > 18) throw ResponseError("сервер объявил литерал недопустимой длины");
  size_t n = 0;
  for (char c : digits) n = n * 10 + static_cast<size_t>(c - '0');
  return n;
}

// Skips the words "tag" (or "*") and, for a status response, answers the
// position of the status word.
size_t after_word(std::string_view text, size_t from) {
  const size_t space = text.find(' ', from);
  return space == std::string_view::npos ? text.size() : space + 1;
}

}  // namespace

std::string ImapResponse::status() const {
  if (kind == ResponseKind::kContinuation) return "";
  const size_t start = after_word(text, 0);
  const size_t end = std::min(text.find(' ', start), text.size());
  const std::string word = upper(std::string_view(text).substr(start, end - start));
  for (const char* known : {"OK", "NO", "BAD", "BYE", "PREAUTH"})
    if (word == known) return word;
  return "";
}

std::string ImapResponse::status_text() const {
  if (kind == ResponseKind::kContinuation) return text.size() > 2 ? text.substr(2) : "";
  const size_t start = after_word(text, after_word(text, 0));
  return start < text.size() ? text.substr(start) : "";
}

void ResponseReader::feed(std::string_view bytes) {
  // Bytes already handed out are dropped before the buffer grows, so it
  // never holds more than the unread rest plus this read.
  if (consumed_ > 0 && (consumed_ == buffer_.size() || consumed_ >= (64u << 10))) {
    buffer_.erase(0, consumed_);
    consumed_ = 0;
  }
  buffer_.append(bytes.data(), bytes.size());
}

std::optional<ImapResponse> ResponseReader::next() {
  for (;;) {
    if (pending_literal_) {
      const size_t take = std::min(*pending_literal_, buffered());
      current_.literals.back().append(buffer_, consumed_, take);
      consumed_ += take;
      *pending_literal_ -= take;
      if (*pending_literal_ > 0) return std::nullopt;
      pending_literal_.reset();
    }
    const size_t eol = buffer_.find('\n', consumed_);
    if (eol == std::string::npos) {
      if (current_.text.size() + buffered() > limits_.max_line)
        throw ResponseError("строка ответа сервера длиннее допустимого");
      return std::nullopt;
    }
    std::string_view segment(buffer_.data() + consumed_, eol - consumed_);
    if (!segment.empty() && segment.back() == '\r') segment.remove_suffix(1);
    if (current_.text.size() + segment.size() > limits_.max_line)
      throw ResponseError("строка ответа сервера длиннее допустимого");
    consumed_ = eol + 1;
    in_response_ = true;
    current_.text.append(segment);
    total_ += segment.size();
    if (const auto n = literal_marker(segment)) {
      if (*n > limits_.max_literal || total_ + *n > limits_.max_total)
        throw ResponseError("сервер прислал литерал больше допустимого (" + std::to_string(*n) +
                            " байт)");
      total_ += *n;
      current_.literal_ends.push_back(current_.text.size());
      current_.literals.emplace_back();
      current_.literals.back().reserve(*n);
      pending_literal_ = *n;
      continue;
    }
    ImapResponse out = std::move(current_);
    current_ = ImapResponse{};
    in_response_ = false;
    total_ = 0;
    out.tag = out.text.substr(0, std::min(out.text.find(' '), out.text.size()));
    out.kind = out.tag == "*"   ? ResponseKind::kUntagged
               : out.tag == "+" ? ResponseKind::kContinuation
                                : ResponseKind::kTagged;
    return out;
  }
}

void ResponseReader::finish() const {
  if (pending_literal_) throw ResponseError("сервер закрыл соединение посреди письма");
  if (in_response_ || buffered() > 0)
    throw ResponseError("сервер закрыл соединение посреди ответа");
}

// ---- FETCH and SEARCH ----

namespace {

// Walks the parenthesised list of a FETCH response.
class FetchScanner {
 public:
  explicit FetchScanner(ImapResponse& r) : r_(r), s_(r.text) {}

  bool at(char c) {
    skip_spaces();
    return p_ < s_.size() && s_[p_] == c;
  }
  bool eat(char c) {
    if (!at(c)) return false;
    ++p_;
    return true;
  }
  bool done() const { return p_ >= s_.size(); }

  // An item name or atom: stops at a space or parenthesis, except inside
  // the brackets of a section ("BODY[HEADER.FIELDS (FROM)]").
  std::string_view atom() {
    skip_spaces();
    const size_t start = p_;
    int depth = 0;
    while (p_ < s_.size()) {
      const char c = s_[p_];
      if (c == '[')
        ++depth;
      else if (c == ']')
        depth = std::max(0, depth - 1);
      else if (depth == 0 && (c == ' ' || c == '(' || c == ')' || c == '{' || c == '"'))
        break;
      ++p_;
    }
    return s_.substr(start, p_ - start);
  }

  // A string value: quoted, a literal (moved out), or NIL. False when the
  // value is something else.
  bool string_value(std::string& out) {
    skip_spaces();
    if (p_ < s_.size() && s_[p_] == '~') ++p_;  // literal8 (RFC 3516)
    if (p_ >= s_.size()) return false;
    if (s_[p_] == '"') {
      ++p_;
      out.clear();
      while (p_ < s_.size() && s_[p_] != '"') {
        if (s_[p_] == '\\' && p_ + 1 < s_.size()) ++p_;
        out += s_[p_++];
      }
      if (p_ >= s_.size()) return false;
      ++p_;
      return true;
    }
    if (s_[p_] == '{') {
      const size_t close = s_.find('}', p_);
      if (close == std::string_view::npos) return false;
      p_ = close + 1;
      const auto it = std::find(r_.literal_ends.begin(), r_.literal_ends.end(), p_);
      if (it == r_.literal_ends.end()) return false;
      out = std::move(r_.literals[static_cast<size_t>(it - r_.literal_ends.begin())]);
      return true;
    }
    const std::string_view word = atom();
    if (upper(word) != "NIL") return false;
    out.clear();
    return true;
  }

  bool number(int64_t& out) {
    const std::string_view word = atom();
    if (word.empty() || word.size() > 18) return false;
    int64_t v = 0;
    for (char c : word) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    return true;
  }

  // Skips any one value, a nested list included. Lists nested deeper than
  // any real answer are refused, so a hostile line cannot exhaust the stack.
  bool skip_value(int depth = 0) {
    if (eat('(')) {
      if (depth > 32) return false;
      while (!eat(')')) {
        if (done() || !skip_value(depth + 1)) return false;
      }
      return true;
    }
    skip_spaces();
    if (p_ < s_.size() && (s_[p_] == '"' || s_[p_] == '{' || s_[p_] == '~')) {
      std::string ignored;
      return string_value(ignored);
    }
    return !atom().empty();
  }

 private:
  void skip_spaces() {
    while (p_ < s_.size() && s_[p_] == ' ') ++p_;
  }

  ImapResponse& r_;
  std::string_view s_;
  size_t p_ = 0;
};

}  // namespace

std::optional<FetchItems> parse_fetch(ImapResponse& response) {
  if (response.kind != ResponseKind::kUntagged) return std::nullopt;
  FetchScanner scan(response);
  FetchItems items;
  if (scan.atom() != "*" || !scan.number(items.sequence) || upper(scan.atom()) != "FETCH" ||
      !scan.eat('('))
    return std::nullopt;
  while (!scan.eat(')')) {
    if (scan.done()) return std::nullopt;
    const std::string name = upper(scan.atom());
    if (name.empty()) return std::nullopt;
    if (name == "UID") {
      if (!scan.number(items.uid)) return std::nullopt;
    } else if (name == "RFC822.SIZE") {
      if (!scan.number(items.size)) return std::nullopt;
    } else if (name == "BODY[]" || name == "RFC822" || name == "BINARY[]") {
      if (!scan.string_value(items.body)) return std::nullopt;
      items.has_body = true;
    } else if (!scan.skip_value()) {
      return std::nullopt;
    }
  }
  return items;
}

std::vector<int64_t> parse_search(const ImapResponse& response) {
  std::vector<int64_t> out;
  if (response.kind != ResponseKind::kUntagged) return out;
  std::string_view s = response.text;
  if (upper(s.substr(0, std::min<size_t>(s.size(), 9))) != "* SEARCH" &&
      upper(s.substr(0, std::min<size_t>(s.size(), 9))) != "* SEARCH ")
    return out;
  s.remove_prefix(std::min<size_t>(s.size(), 8));
  int depth = 0;
  int64_t v = 0;
  bool any = false;
  bool plain = true;  // the current word is made of digits only
  auto end_word = [&] {
    if (any && plain && depth == 0 && v > 0) out.push_back(v);
    v = 0;
    any = false;
    plain = true;
  };
  for (char c : s) {
    if (c == ' ') {
      end_word();
    } else if (c == '(') {
      end_word();
      ++depth;
    } else if (c == ')') {
      end_word();
      depth = std::max(0, depth - 1);
    } else if (c >= '0' && c <= '9' && v < (int64_t(1) << 40)) {
      v = v * 10 + (c - '0');
      any = true;
    } else {
      plain = false;
    }
  }
  end_word();
  return out;
}

std::optional<std::string> quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b > 0x7e) return std::nullopt;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace quillory::mail::internal
