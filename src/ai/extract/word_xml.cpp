// WordprocessingML to text in one pass over the bytes. A DOM would cost
// tens of bytes per element, and a small zip can unpack to tens of millions
// of empty elements; here an element costs nothing once it is closed.
#include <stdexcept>
#include <string>
#include <string_view>

#include "ai/extract/text_rules.h"
#include "util/text.h"

namespace quillory::extract {
namespace {

// Real documents nest tables in tables a few levels deep; what is deeper
// is read past, not into.
constexpr size_t kMaxOpen = 200;
// Element names of WordprocessingML are short; a longer one is kept cut,
// which is enough to match it with its end tag.
constexpr size_t kMaxName = 256;
// "&#x10FFFF;" is the longest reference worth decoding.
constexpr size_t kMaxEntity = 10;

const char kNotXml[] = "Ошибка разбора DOCX файла: ";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view local_name(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The character an entity or character reference stands for, as UTF-8;
// empty when it is neither.
std::string decode_entity(std::string_view e) {
  if (e == "lt") return "<";
  if (e == "gt") return ">";
  if (e == "amp") return "&";
  if (e == "quot") return "\"";
  if (e == "apos") return "'";
  if (e.size() < 2 || e[0] != '#') return {};
  const bool hex = e[1] == 'x';
  std::string_view digits = e.substr(hex ? 2 : 1);
  if (digits.empty()) return {};
  char32_t cp = 0;
  for (char c : digits) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return {};
    cp = cp * (hex ? 16 : 10) + char32_t(d);
    if (cp > 0x10FFFF) return {};
  }
  if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF)) return {};
  std::string out;
  append_utf8(out, cp);
  return out;
}

}  // namespace

void WordXmlText::feed(std::string_view piece) {
  for (char c : piece) character(c);
}

std::string WordXmlText::finish() {
  if (state_ == State::kEntity) end_entity(false);
  if (state_ != State::kContent || !open_.empty() || too_deep_ > 0)
    throw std::runtime_error(std::string(kNotXml) + "документ оборван");
  return std::move(out_);
}

void WordXmlText::emit(char c) {
  if (out_.size() >= max_text_) throw std::runtime_error("DOCX файл слишком велик для чтения");
  out_.push_back(c);
}

void WordXmlText::emit(std::string_view piece) {
  for (char c : piece) emit(c);
}

// Character data counts only inside <w:t> that nothing around it hides.
void WordXmlText::text(char c) {
  const bool taken =
      !open_.empty() && open_.back().kind == Kind::kText && skipping_ == 0 && too_deep_ == 0;
  const bool lf_of_crlf = after_cr_ && c == '\n';
  after_cr_ = c == '\r';
  if (!taken || lf_of_crlf) return;
  emit(c == '\r' ? '\n' : c);
}

void WordXmlText::end_entity(bool complete) {
  const std::string decoded = complete ? decode_entity(pending_) : std::string();
  state_ = State::kContent;
  if (!decoded.empty()) {
    after_cr_ = false;
    for (char c : decoded) text(c);
    after_cr_ = false;
  } else {
    // Not a reference: the bytes stand as they were written.
    text('&');
    for (char c : pending_) text(c);
    if (complete) text(';');
  }
  pending_.clear();
}

void WordXmlText::character(char c) {
  switch (state_) {
    case State::kContent:
      if (c == '<') {
        state_ = State::kMarkup;
        pending_.clear();
      } else if (c == '&') {
        state_ = State::kEntity;
        pending_.clear();
      } else {
        text(c);
      }
      return;

    case State::kEntity:
      if (c == ';') {
        end_entity(true);
      } else if (c == '<' || c == '&' || is_space(c) || pending_.size() >= kMaxEntity) {
        end_entity(false);
        character(c);
      } else {
        pending_.push_back(c);
      }
      return;

    case State::kMarkup:
      if (pending_.empty() && c == '/') {
        closing_ = true;
        state_ = State::kName;
      } else if (pending_.empty() && c == '?') {
        instruction_ = true;
        run_ = 0;
        state_ = State::kDeclaration;
      } else if (!pending_.empty() || c == '!') {
        // "<!" opens a comment, a CDATA section or a declaration: which
        // one shows after a few characters.
        pending_.push_back(c);
        static constexpr std::string_view kComment = "!--", kCdata = "![CDATA[";
        if (pending_ == kComment) {
          state_ = State::kComment;
          run_ = 0;
        } else if (pending_ == kCdata) {
          state_ = State::kCdata;
          run_ = 0;
        } else if (kComment.substr(0, pending_.size()) != pending_ &&
                   kCdata.substr(0, pending_.size()) != pending_) {
          instruction_ = false;
          brackets_ = 0;
          quote_ = 0;
          state_ = State::kDeclaration;
          character(c);
          return;
        }
        if (state_ != State::kMarkup) pending_.clear();
      } else if (is_space(c) || c == '>' || c == '<') {
        throw std::runtime_error(std::string(kNotXml) + "знак «<» вне разметки");
      } else {
        pending_.push_back(c);
        state_ = State::kName;
      }
      return;

    case State::kName:
      if (is_space(c) || c == '/' || c == '>') {
        if (pending_.empty()) throw std::runtime_error(std::string(kNotXml) + "тег без имени");
        last_ = c == '/' ? '/' : 0;
        quote_ = 0;
        if (c == '>')
          tag_done(false);
        else
          state_ = State::kAttributes;
      } else if (c == '<') {
        throw std::runtime_error(std::string(kNotXml) + "тег не закрыт");
      } else if (pending_.size() < kMaxName) {
        pending_.push_back(c);
      }
      return;

    case State::kAttributes:
      if (quote_) {
        if (c == quote_) quote_ = 0;
      } else if (c == '"' || c == '\'') {
        quote_ = c;
        last_ = c;
      } else if (c == '>') {
        tag_done(last_ == '/');
      } else if (c == '<') {
        throw std::runtime_error(std::string(kNotXml) + "тег не закрыт");
      } else if (!is_space(c)) {
        last_ = c;
      }
      return;

    case State::kComment:
      if (c == '>' && run_ >= 2)
        state_ = State::kContent;
      else
        run_ = c == '-' ? run_ + 1 : 0;
      return;

    case State::kCdata:
      if (c == ']') {
        ++run_;
        return;
      }
      if (c == '>' && run_ >= 2) {
        for (size_t i = 2; i < run_; ++i) text(']');
        state_ = State::kContent;
        return;
      }
      for (size_t i = 0; i < run_; ++i) text(']');
      run_ = 0;
      text(c);
      return;

    case State::kDeclaration:
      if (instruction_) {
        if (c == '>' && run_ > 0) state_ = State::kContent;
        run_ = c == '?' ? 1 : 0;
      } else if (quote_) {
        if (c == quote_) quote_ = 0;
      } else if (c == '"' || c == '\'') {
        quote_ = c;
      } else if (c == '[') {
        ++brackets_;
      } else if (c == ']' && brackets_ > 0) {
        --brackets_;
      } else if (c == '>' && brackets_ == 0) {
        state_ = State::kContent;
      }
      return;
  }
}

void WordXmlText::tag_done(bool self_closing) {
  if (closing_)
    end_element();
  else
    start_element(self_closing);
  state_ = State::kContent;
  closing_ = false;
  after_cr_ = false;
  pending_.clear();
}

void WordXmlText::start_element(bool self_closing) {
  if (too_deep_ > 0 || open_.size() >= kMaxOpen) {
    if (!self_closing) ++too_deep_;
    return;
  }
  const std::string_view name = local_name(pending_);
  Kind kind = Kind::kOther;
  if (name == "t") {
    kind = Kind::kText;
  } else if (name == "p") {
    kind = Kind::kParagraph;
  } else if (name == "tc") {
    kind = Kind::kCell;
  } else if (name == "tr") {
    kind = Kind::kRow;
  } else if (name == "tab" || name == "br" || name == "cr") {
    if (skipping_ == 0) emit(name == "tab" ? '\t' : '\n');
    kind = Kind::kSkipped;  // whatever such an element holds is not text
  } else if (name == "delText" || name == "instrText" || name == "rPr" || name == "pPr" ||
             name == "sectPr" || name == "tblPr" || name == "tcPr" || name == "trPr") {
    kind = Kind::kSkipped;  // deleted text, field codes and formatting
  }
  open_.push_back({pending_, kind});
  if (kind == Kind::kSkipped) ++skipping_;
  if (self_closing) end_element();
}

void WordXmlText::end_element() {
  if (too_deep_ > 0) {
    --too_deep_;
    return;
  }
  if (open_.empty())
    throw std::runtime_error(std::string(kNotXml) + "закрывающий тег без открывающего");
  if (!closing_ || open_.back().name == pending_) {
    const Kind kind = open_.back().kind;
    open_.pop_back();
    if (kind == Kind::kSkipped) {
      --skipping_;
      return;
    }
    if (skipping_ > 0) return;
    switch (kind) {
      case Kind::kParagraph:
        emit('\n');
        break;
      case Kind::kCell:
        // The cell's last paragraph ended with a line break; the cell itself
        // ends with a tab instead, so a row reads as one line.
        if (!out_.empty() && out_.back() == '\n') out_.pop_back();
        emit('\t');
        break;
      case Kind::kRow:
        if (!out_.empty() && out_.back() == '\t') out_.pop_back();
        emit('\n');
        break;
      default:
        break;
    }
    return;
  }
  throw std::runtime_error(std::string(kNotXml) + "закрывающий тег не совпадает с открытым");
}

}  // namespace quillory::extract
