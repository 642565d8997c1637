// The data side of the print engine: texts made printable as they are
// added, and the flow of blocks a form builds. No Pango or Cairo here.
#include "documents/print/document.h"

#include <glib.h>

#include "util/c_handle.h"

namespace quillory::print {

Text& Text::add(std::string_view piece) { return append(piece, false, true); }

Text& Text::bold(std::string_view piece) { return append(piece, true, true); }

Text& Text::whole(std::string_view piece) { return append(piece, false, false); }

Text& Text::append(std::string_view piece, bool bold, bool cut_long_words) {
  // The shaper wants valid UTF-8; a record value may be anything the user
  // pasted.
  if (piece.empty()) return *this;
  CHandle<gchar, g_free> valid(g_utf8_make_valid(piece.data(), gssize(piece.size())));
  const size_t begin = text_.size();
  size_t word = 0;  // characters of the current word so far
  for (const char* p = valid.get(); *p; ++p) {
    char c = *p;
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = c == '\n' ? c : ' ';
    if (c == ' ' || c == '\n') {
      word = 0;
    } else if (cut_long_words && (static_cast<unsigned char>(c) & 0xC0) != 0x80 &&
               ++word > kLongestWord) {
      // Cut: skip to the end of the word, with the ellipsis in its place.
      while (p[1] && !(static_cast<unsigned char>(p[1]) <= 0x20 || p[1] == 0x7f)) ++p;
      text_ += "…";
      word = 0;
      continue;
    }
    text_ += c;
  }
  if (bold && text_.size() > begin) {
    if (!bold_.empty() && bold_.back().end == begin)
      bold_.back().end = text_.size();  // one run for adjacent bold pieces
    else
      bold_.push_back({begin, text_.size()});
  }
  return *this;
}

Flow& Flow::paragraph(Text text, Style style) {
  blocks_.emplace_back(block::Paragraph{std::move(text), style});
  return *this;
}

Flow& Flow::space(double mm) {
  blocks_.emplace_back(block::Space{mm});
  return *this;
}

Flow& Flow::rule(double line_pt) {
  blocks_.emplace_back(block::Rule{line_pt});
  return *this;
}

Flow& Flow::table(Table table) {
  blocks_.emplace_back(std::move(table));
  return *this;
}

Flow& Flow::figure(Figure figure) {
  blocks_.emplace_back(std::move(figure));
  return *this;
}

Flow& Flow::keep_together(Flow group) {
  blocks_.emplace_back(block::Together{std::make_shared<const Flow>(std::move(group))});
  return *this;
}

}  // namespace quillory::print
