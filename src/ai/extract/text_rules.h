#pragma once
// The pure conversions behind the loaders: RTF markup to text, HTML bytes
// to the one-line text the models get, and the decoding of text files.
// No I/O; safe from several threads; any input gives an answer (the fuzz
// targets hold them to that).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::extract {

// Plain text of RTF markup: groups and control words understood, the
// destinations that hold no document text (font, colour and style tables,
// document information, pictures, objects, anything marked \*) skipped;
// \'xx in the font's or the document's code page (\ansicpg, cp1251 when
// the document names none or one we do not know), \uN with its \ucN
// fallback skipped, \par and \line as "\n", \tab and table cells as "\t".
// Bytes that are not RTF markup pass through as they are.
std::string rtf_to_text(std::string_view rtf);

// The text of an HTML page's bytes: decoded by its byte-order mark or the
// charset it declares (UTF-8 with bad bytes dropped otherwise), parsed,
// script/style/meta/link dropped with their content, the text nodes joined
// in order, then folded into one line: each line trimmed, cut at every
// double space, the non-empty pieces joined by single spaces.
std::string html_to_text(std::string_view html_bytes);

// The decoding step alone, as UTF-8.
std::string decode_html_bytes(std::string_view bytes);

// The folding step alone, on UTF-8 text.
std::string fold_html_text(std::string_view text);

// A text file's bytes decoded by the fallbacks: strict UTF-8, then cp1251
// (or KOI8-R when the file reads as both and Russian lower-case letters
// dominate only in KOI8-R), KOI8-R, ISO-8859-5; CR LF and CR become LF;
// a byte-order mark is kept. nullopt when every decoding is blank.
std::optional<std::string> decode_text_file(std::string_view bytes);

// UTF-8 with the ill-formed bytes dropped.
std::string drop_bad_utf8(std::string_view bytes);

// The text of a WordprocessingML part (word/document.xml) read as a stream,
// in pieces of any size: no tree is built, so memory is the text taken out
// plus a few hundred bytes, however many elements the part holds. Text is
// what <w:t> holds; a paragraph ends with "\n", a table cell with "\t" and a
// row with "\n" (a row reads as one line); <w:tab/> is "\t", <w:br/> and
// <w:cr/> "\n"; deleted text, field codes and formatting are skipped, and so
// is anything nested deeper than any document goes. The five XML entities
// and character references are decoded, CR LF and CR read as LF.
// feed() and finish() throw std::runtime_error with a Russian text for
// markup that is not XML (a closing tag that closes nothing or another
// element, a document cut off) and when the text would pass max_text_bytes.
class WordXmlText {
 public:
  explicit WordXmlText(size_t max_text_bytes) : max_text_(max_text_bytes) {}
  void feed(std::string_view piece);
  std::string finish();

 private:
  enum class Kind : unsigned char { kOther, kParagraph, kCell, kRow, kText, kSkipped };
  enum class State : unsigned char {
    kContent,      // character data
    kEntity,       // after '&' in character data
    kMarkup,       // after '<'
    kName,         // an element's name
    kAttributes,   // the rest of a start or end tag
    kComment,      // <!-- ... -->
    kCdata,        // <![CDATA[ ... ]]>
    kDeclaration,  // <!DOCTYPE ...>, <? ... ?>
  };
  struct Open {
    std::string name;
    Kind kind;
  };

  void character(char c);
  void text(char c);
  void end_entity(bool complete);
  void tag_done(bool self_closing);
  void start_element(bool self_closing);
  void end_element();
  void emit(char c);
  void emit(std::string_view piece);

  size_t max_text_;
  std::string out_;
  State state_ = State::kContent;
  std::string pending_;       // an entity, a tag name, a markup opening
  bool closing_ = false;      // the tag being read is an end tag
  char quote_ = 0;            // inside an attribute value quoted so
  char last_ = 0;             // the last non-space character of a tag
  bool after_cr_ = false;     // a CR was read: an LF right after it is dropped
  std::vector<Open> open_;    // the open elements, outermost first
  size_t too_deep_ = 0;       // open elements nested beyond open_'s limit
  size_t skipping_ = 0;       // open elements whose content is not text
  size_t run_ = 0;            // '-' or ']' just read in a comment or CDATA
  bool instruction_ = false;  // the declaration is <? ... ?>
  size_t brackets_ = 0;       // '[' open in a <!DOCTYPE ...>
};

}  // namespace quillory::extract
