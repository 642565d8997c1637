// RTF to plain text. One pass over the markup with an explicit stack of
// group states (no recursion, so nesting depth costs memory, never stack).
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ai/extract/text_rules.h"
#include "util/codepages.h"
#include "util/text.h"

namespace quillory::extract {
namespace {

// Walks RTF markup once from left to right and collects the document's text as UTF-8.
// Converter::run splits the input into braces, backslash controls and plain characters; control()
// then parses a control and passes it to control_symbol or control_word. What belongs to a group
// is kept in GroupState, saved at '{' and restored at '}', while the font pages, the document's
// page, the fallback count and a waiting surrogate belong to the whole pass. Text is dropped while
// the current group is marked skip, yet its controls are still parsed so that braces and binary
// data stay in step.
struct GroupState {
  bool skip = false;  // inside a destination that holds no text
  // Set by \fonttbl and inherited by the groups inside it; control_word then acts on \bin, \f and
  // \fcharset alone.
  bool font_table = false;
  int uc = 1;  // characters of fallback after each \uN
  // The number given by the last \f in force here, the key into font_pages_; -1 until one is seen.
  long font = -1;
};

// ASCII letters of both cases, whatever the locale: control words are case-sensitive and some,
// such as mmathPr, contain capitals.
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Destinations whose content is never document text.
bool is_skipped_destination(std::string_view word) {
  static constexpr std::string_view kSkipped[] = {"fonttbl",
                                                  "colortbl",
                                                  "stylesheet",
                                                  "info",
                                                  "pict",
                                                  "object",
                                                  "objdata",
                                                  "listtable",
                                                  "listoverridetable",
                                                  "rsidtbl",
                                                  "generator",
                                                  "xmlnstbl",
                                                  "themedata",
                                                  "colorschememapping",
                                                  "datastore",
                                                  "latentstyles",
                                                  "revtbl",
                                                  "filetbl",
                                                  "fldinst",
                                                  "shpinst",
                                                  "sp",
                                                  "nonshppict",
                                                  "userprops",
                                                  "docvar",
                                                  "template",
                                                  "mmathPr",
                                                  "pgdsctbl",
                                                  "xmlopen",
                                                  "bkmkstart",
                                                  "bkmkend",
                                                  "pn",
                                                  "fontemb",
                                                  "fontfile",
                                                  "private",
                                                  "falt",
                                                  "panose",
                                                  "listtext",
                                                  "pntext",
                                                  "defchp",
                                                  "defpap",
                                                  "protusertbl",
                                                  "wgrffmtfilter",
                                                  "passwordhash",
                                                  "background",
                                                  "annotation",
                                                  "atnid",
                                                  "atnauthor",
                                                  "atrfstart",
                                                  "atrfend",
                                                  "ftnsep",
                                                  "ftnsepc",
                                                  "ftncn",
                                                  "aftnsep",
                                                  "aftnsepc",
                                                  "aftncn"};
  for (std::string_view s : kSkipped)
    if (word == s) return true;
  return false;
}

// Windows code page of a font's \fcharset. ANSI (0) and the rest follow
// the document's page: Russian documents often mark their Cyrillic fonts 0.
std::optional<CodePage> charset_page(long charset) {
  switch (charset) {
    case 204:
      return CodePage::kCp1251;
    default:
      return std::nullopt;  // the document's page then
  }
}

// Keeps a view of the input, not a copy, so the RTF bytes must outlive the converter. It serves
// one run, since run() moves the output away.
class Converter {
 public:
  explicit Converter(std::string_view rtf) : in_(rtf) { out_.reserve(rtf.size() / 2); }

  std::string run() {
    while (pos_ < in_.size()) {
      const char c = in_[pos_];
      if (c == '{') {
        ++pos_;
        stack_.push_back(state_);
        pending_skip_ = 0;
      } else if (c == '}') {
        ++pos_;
        // A '}' without a partner leaves the state as it is.
        if (!stack_.empty()) {
          state_ = stack_.back();
          stack_.pop_back();
        }
        pending_skip_ = 0;
      } else if (c == '\\') {
        ++pos_;
        control();
      } else if (c == '\r' || c == '\n') {
        ++pos_;  // line breaks of the markup itself mean nothing
      } else {
        plain();
      }
    }
    // A high surrogate still waiting at the end of the input becomes U+FFFD.
    flush_surrogate();
    return std::move(out_);
  }

 private:
  // One character of text, a whole UTF-8 sequence at a time.
  void plain() {
    const size_t start = pos_;
    const auto cp = next_code_point(in_, pos_);
    if (!cp) return;  // a stray byte: dropped
    if (consume_fallback()) return;
    if (state_.skip) return;
    if (state_.font_table && *cp == ';') return;
    flush_surrogate();
    out_.append(in_.substr(start, pos_ - start));
  }

  // True when the token is part of a \uN fallback and so is dropped.
  bool consume_fallback() {
    if (pending_skip_ <= 0) return false;
    --pending_skip_;
    return true;
  }

  void emit(std::string_view text) {
    // Returning before the flush lets skipped text stand between the two halves of a pair.
    if (state_.skip) return;
    flush_surrogate();
    out_.append(text);
  }

  void emit_code_point(char32_t cp) {
    if (state_.skip) return;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // Two high halves in a row: the earlier one can no longer be paired.
      flush_surrogate();
      high_surrogate_ = cp;
      return;
    }
    if (cp >= 0xDC00 && cp <= 0xDFFF) {
      if (high_surrogate_) {
        const char32_t full = 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (cp - 0xDC00);
        high_surrogate_ = 0;
        append_utf8(out_, full);
      } else {
        append_utf8(out_, 0xFFFD);
      }
      return;
    }
    flush_surrogate();
    if (cp != 0) append_utf8(out_, cp);
  }

  void flush_surrogate() {
    if (high_surrogate_) append_utf8(out_, 0xFFFD);
    high_surrogate_ = 0;
  }

  // The page for \'hh bytes: that of the current font if the font table gave it one, otherwise the
  // document's.
  CodePage current_page() const {
    const auto it = font_pages_.find(state_.font);
    return it != font_pages_.end() ? it->second : document_page_;
  }

  void control() {
    // A lone backslash at the end of the input adds nothing.
    if (pos_ >= in_.size()) return;
    const char c = in_[pos_];
    if (!is_letter(c)) {
      ++pos_;
      control_symbol(c);
      return;
    }
    // A word takes at most 32 letters; the letters after that are read as ordinary text.
    const size_t start = pos_;
    while (pos_ < in_.size() && is_letter(in_[pos_]) && pos_ - start < 32) ++pos_;
    const std::string_view word = in_.substr(start, pos_ - start);
    bool has_param = false;
    bool negative = false;
    long param = 0;
    // A '-' belongs to the parameter only when a digit follows. In "\par-" it stays in the input
    // and comes out as a hyphen after the line break.
    if (pos_ < in_.size() && in_[pos_] == '-' && pos_ + 1 < in_.size() && is_digit(in_[pos_ + 1])) {
      negative = true;
      ++pos_;
    }
    size_t digits = 0;
    while (pos_ < in_.size() && is_digit(in_[pos_])) {
      // Ten digits at most count; a longer run is read and capped.
      if (digits < 10) param = param * 10 + (in_[pos_] - '0');
      ++digits;
      ++pos_;
      has_param = true;
    }
    if (negative) param = -param;
    // One space only: a second one is text. For \bin this also puts pos_ on the first data byte.
    if (pos_ < in_.size() && in_[pos_] == ' ') ++pos_;  // the delimiter belongs to the word
    control_word(word, has_param, param);
  }

  void control_symbol(char c) {
    if (c == '*') {
      // Lasts until the group closes, when the parent's state returns; \nesttableprops can undo it
      // sooner.
      state_.skip = true;  // an ignorable destination: we know none worth reading
      return;
    }
    if (c == '\'') {
      // Two hex digits make one byte: \'cf is 12 * 16 + 15 = 207, which is "П" in windows-1251.
      // Without two valid digits pos_ stays put, and what follows is read as text.
      int value = -1;
      if (pos_ + 1 < in_.size()) {
        const int hi = hex_value(in_[pos_]);
        const int lo = hex_value(in_[pos_ + 1]);
        if (hi >= 0 && lo >= 0) {
          value = hi * 16 + lo;
          pos_ += 2;
        }
      }
      if (value < 0) return;
      if (consume_fallback()) return;
      if (state_.font_table) return;
      emit(decode_byte(static_cast<unsigned char>(value), current_page()));
      return;
    }
    // An escaped symbol counts as one fallback character, even one that would add no text.
    if (consume_fallback()) return;
    switch (c) {
      case '\\':
        emit("\\");
        break;
      case '{':
        emit("{");
        break;
      case '}':
        emit("}");
        break;
      case '~':
        emit("\u00A0");
        break;
      case '_':
        emit("\u2011");
        break;
      case '\n':
      case '\r':
        emit("\n");
        break;  // a backslash before a line break is \par
      case '\t':
        emit("\t");
        break;
      default:
        break;  // \- (optional hyphen), \| and \: add nothing
    }
  }

  void control_word(std::string_view w, bool has_param, long param) {
    // Handled before everything else, in skipped groups and the font table too, because the data
    // may hold braces and backslashes that would upset the group stack.
    if (w == "bin") {
      // Binary data of `param` bytes follows the word; it is never text.
      const size_t n = has_param && param > 0 ? size_t(param) : 0;
      // Comparing with the bytes left, instead of adding first, keeps pos_ + n from wrapping; a
      // length past the end stops at the end.
      pos_ = n > in_.size() - pos_ ? in_.size() : pos_ + n;
      // The word and its data together count as one fallback character.
      consume_fallback();
      return;
    }
    if (state_.font_table) {
      // \f here names the font being described, not one to switch to: "{\f1\fcharset204 Arial;}"
      // maps font 1 to windows-1251. A charset without a page of its own adds no entry.
      if (w == "f" && has_param) defining_font_ = param;
      if (w == "fcharset" && has_param) {
        if (const auto page = charset_page(param)) font_pages_[defining_font_] = *page;
      }
      return;
    }
    if (w == "nesttableprops") {
      // Marked \* but, in files from several writers, holding the nested
      // table's cells and their text: read it as its parent group is read.
      state_.skip = !stack_.empty() && stack_.back().skip;
      return;
    }
    if (w == "fonttbl") {
      // Both flags are needed: skip drops the font names, font_table lets the charsets be read.
      state_.font_table = true;
      state_.skip = true;
      return;
    }
    // Stands before the fallback test below, so a destination word is obeyed even while fallback
    // is being dropped.
    if (is_skipped_destination(w)) {
      state_.skip = true;
      return;
    }
    if (w == "ansicpg" && has_param) {
      // A number with no known page leaves the current one in place.
      if (const auto page = code_page_by_number(param)) document_page_ = *page;
      return;
    }
    if (w == "uc" && has_param) {
      state_.uc = param < 0 ? 0 : param > 16 ? 16 : int(param);
      return;
    }
    if (w == "u" && has_param) {
      if (consume_fallback()) return;
      // Values above 32767 are written as negative numbers: -10179 + 65536 = 55357, or 0xD83D.
      const long v = param < 0 ? param + 65536 : param;
      if (v >= 0 && v <= 0xFFFF) emit_code_point(char32_t(v));
      // Set even when the value was out of range or the group is skipped, since the fallback is
      // still there to be passed over.
      pending_skip_ = state_.uc;
      return;
    }
    // From here on a word inside the fallback is dropped whole, so it neither changes the font nor
    // adds a break.
    if (consume_fallback()) return;
    if (w == "f" && has_param) {
      state_.font = param;
      return;
    }
    // Each cell ends in a tab and each row in a line break: "a\cell b\cell\row" gives a, tab, b,
    // tab, line break. Words not named in this chain add nothing.
    if (w == "par" || w == "line" || w == "sect" || w == "page" || w == "row" || w == "nestrow") {
      emit("\n");
    } else if (w == "tab" || w == "cell" || w == "nestcell") {
      emit("\t");
    } else if (w == "emdash") {
      emit("\u2014");
    } else if (w == "endash") {
      emit("\u2013");
    } else if (w == "bullet") {
      emit("\u2022");
    } else if (w == "lquote") {
      emit("\u2018");
    } else if (w == "rquote") {
      emit("\u2019");
    } else if (w == "ldblquote") {
      emit("\u201C");
    } else if (w == "rdblquote") {
      emit("\u201D");
    } else if (w == "emspace") {
      emit("\u2003");
    } else if (w == "enspace") {
      emit("\u2002");
    } else if (w == "qmspace") {
      emit("\u2005");
    }
  }

  std::string_view in_;
  size_t pos_ = 0;
  std::string out_;
  GroupState state_;
  std::vector<GroupState> stack_;
  std::unordered_map<long, CodePage> font_pages_;
  long defining_font_ = -1;
  CodePage document_page_ = CodePage::kCp1251;  // Russian documents, when none is named
  // Tokens of fallback still to drop. Both braces reset it, so a fallback never runs across the
  // edge of a group.
  int pending_skip_ = 0;
  // 0 when none is waiting, otherwise a value from 0xD800 to 0xDBFF.
  char32_t high_surrogate_ = 0;
};

}  // namespace

// Each call has its own Converter and so shares no state. An empty result is not an error here;
// load_rtf makes it one.
std::string rtf_to_text(std::string_view rtf) { return Converter(rtf).run(); }

}  // namespace quillory::extract
