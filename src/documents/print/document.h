#pragma once
// The print engine's face: a print form (invoice, act, УПД …) describes its
// pages here as a flow of paragraphs, tables, figures and spaces, and
// render_pdf() turns that description into the PDF file's bytes. Forms hold
// no drawing code and no fonts: the engine owns shaping, page breaks,
// headers repeated on following pages and blocks kept together.
//
// A Document is plain data: build it on any thread, render it once or
// several times; nothing here touches Pango or Cairo.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quillory::print {

enum class Orientation { kPortrait, kLandscape };

// An A4 sheet; lengths in millimetres.
struct PageSetup {
  Orientation orientation = Orientation::kPortrait;
  double margin_left_mm = 20;
  double margin_right_mm = 20;
  double margin_top_mm = 15;
  double margin_bottom_mm = 15;
};

enum class Align { kLeft, kCenter, kRight };

enum class Wrap {
  kWordsThenCharacters,  // at spaces, and inside a word longer than the line
  kWords,                // at spaces only: a longer word runs past the edge
};

// How a paragraph or a table cell is set: the engine's one font family,
// regular with bold runs, at `size` points.
struct Style {
  double size = 9;      // font size, pt
  double leading = 11;  // baseline to baseline, pt
  Align align = Align::kLeft;
  Wrap wrap = Wrap::kWordsThenCharacters;
};

// A markup-free text of regular and bold pieces; record values go in as
// typed. Each piece is made printable on its own: broken UTF-8 and NUL
// bytes replaced by U+FFFD, control characters other than "\n" turned into
// spaces, and an unbroken word of more than kLongestWord characters cut
// there with "…" (no name on a business paper is that long, and wrapping
// one huge word costs the shaper time in the square of its length).
class Text {
 public:
  static constexpr size_t kLongestWord = 300;

  // A byte range of the text set in bold.
  struct Run {
    size_t begin, end;
  };

  Text() = default;
  Text(std::string_view piece) { add(piece); }    // NOLINT: one regular piece
  Text(const std::string& piece) { add(piece); }  // NOLINT
  Text(const char* piece) { add(piece); }         // NOLINT

  Text& add(std::string_view piece);
  Text& bold(std::string_view piece);
  // A piece the form made itself (a figure, a number) kept whole however
  // long its words are.
  Text& whole(std::string_view piece);
  // The same text on every document of the form (a table header, printed
  // terms): the engine shapes it once and keeps it for later documents.
  Text& fixed() {
    fixed_ = true;
    return *this;
  }

  const std::string& text() const { return text_; }
  const std::vector<Run>& bold_runs() const { return bold_; }
  bool is_fixed() const { return fixed_; }

 private:
  Text& append(std::string_view piece, bool bold, bool cut_long_words);

  std::string text_;
  std::vector<Run> bold_;
  bool fixed_ = false;
};

struct Column {
  double width_mm;
  Align align = Align::kLeft;
  Wrap wrap = Wrap::kWordsThenCharacters;
};

// A cell spanning `span` columns from its place in the row; alignment and
// wrapping are those of its first column.
struct Cell {
  Text text;
  int span = 1;
  Cell(Text t, int s = 1) : text(std::move(t)), span(s) {}  // NOLINT: a cell of one column
  Cell(const char* t) : text(t) {}                          // NOLINT
  Cell(std::string_view t) : text(t) {}                     // NOLINT
  Cell(const std::string& t) : text(t) {}                   // NOLINT
};

enum class VAlign { kTop, kMiddle };

// Rows grow onto the following pages; a row taller than what is left of a
// page moves whole to the next one when it fits there, otherwise its lines
// continue there. The first `header_rows` rows are printed again at the top
// of every page the table continues on. The table sits centred in the
// frame between the margins unless `align` says otherwise.
struct Table {
  std::vector<Column> columns;
  std::vector<std::vector<Cell>> rows;
  int header_rows = 0;
  Align align = Align::kCenter;
  bool grid = true;  // every cell boxed with a 0.5 pt line
  VAlign valign = VAlign::kTop;
  double size = 9;      // font size of every cell, pt
  double leading = 11;  // pt
};

// A rectangle of a figure, from the figure's top left corner, in mm:
// filled black or outlined with a line of `line_pt` points.
struct Shape {
  double x_mm, y_mm, width_mm, height_mm;
  bool filled = true;
  double line_pt = 0.5;
};

// A drawing that is never split: boxes, rules, the squares of a QR code.
// When it does not fit in what is left of the page it starts the next one;
// one taller than a whole page runs past the bottom margin.
// With `beside_next` the figure takes no height of its own: the next block
// is set beside it from the same top (a table aligned to the other side),
// and the flow goes on below the lower of the two.
struct Figure {
  double width_mm = 0;
  double height_mm = 0;
  Align align = Align::kLeft;  // within the frame
  std::vector<Shape> shapes;
  bool beside_next = false;
};

class Flow;

namespace block {
struct Paragraph {
  Text text;
  Style style;
};
struct Space {
  double mm;
};
struct Rule {
  double line_pt;
};
// Blocks kept on one page: moved whole to the next page when they do not
// fit on this one but fit on a page of their own.
struct Together {
  std::shared_ptr<const Flow> flow;
};
}  // namespace block

using Block =
    std::variant<block::Paragraph, block::Space, block::Rule, Table, Figure, block::Together>;

// Blocks placed one below another from the top of the frame. Paragraphs
// wider than the frame wrap; a paragraph taller than what is left of a page
// continues on the next one.
class Flow {
 public:
  Flow& paragraph(Text text, Style style = {});
  // A vertical gap; none at the top of a page, and one that does not fit
  // just ends the page.
  Flow& space(double mm);
  // A horizontal line across the frame at the current place; takes no height.
  Flow& rule(double line_pt = 0.5);
  Flow& table(Table table);
  Flow& figure(Figure figure);
  Flow& keep_together(Flow group);

  const std::vector<Block>& blocks() const { return blocks_; }

 private:
  std::vector<Block> blocks_;
};

// What a page footer hook gives back for page `page` of `pages` (from 1):
// the text set in the bottom margin, or an empty Text for none.
using PageFooter = std::function<Text(int page, int pages)>;

class Document : public Flow {
 public:
  explicit Document(PageSetup page = {}) : page_(page) {}

  Document& title(std::string title) {
    title_ = std::move(title);
    return *this;
  }
  // Called for every page once the number of pages is known, so that
  // «Страница N из M» can be printed.
  Document& page_footer(PageFooter footer, Style style = {}) {
    footer_ = std::move(footer);
    footer_style_ = style;
    return *this;
  }

  const PageSetup& page() const { return page_; }
  const std::string& title() const { return title_; }
  const PageFooter& footer() const { return footer_; }
  const Style& footer_style() const { return footer_style_; }

 private:
  PageSetup page_;
  std::string title_;  // the PDF's Title entry
  PageFooter footer_;
  Style footer_style_;
};

// The PDF file's bytes, at least one page. Throws std::runtime_error with a
// Russian message when Pango or Cairo fail; no partial document is returned.
// Safe from several threads at once: each call borrows a renderer (fonts,
// shaping context, the fixed texts already shaped) from a small pool, so no
// two threads share Pango objects and a call never waits for another.
std::string render_pdf(const Document& document);

// The font file the engine prints with: the first known path that exists,
// or "" when Pango's standard Helvetica is used.
std::string font_file();

}  // namespace quillory::print
