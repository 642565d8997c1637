// The print engine's working side. Pango shapes and wraps the texts, Cairo
// writes the PDF into memory. A document is laid out in two passes: the
// flow places every block on pages as a list of drawing steps, then the
// pages are drawn, so that the number of pages is known to each page's
// footer before anything is written.
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "documents/print/document.h"
#include "util/c_handle.h"

namespace quillory::print {
namespace {

// ---- units -------------------------------------------------------------------

constexpr double kMm = 72.0 / 25.4;  // PDF user units are points
constexpr double kA4Short = 595.2756;
constexpr double kA4Long = 841.8898;
constexpr double kCellPadX = 3.0;
constexpr double kCellPadY = 3.0;
constexpr double kGridWidth = 0.5;

// The sheet and the frame inside the margins, in points.
struct Geometry {
  double width, height, left, right, top, bottom;
  double frame_width() const { return width - left - right; }
  explicit Geometry(const PageSetup& p)
      : width(p.orientation == Orientation::kPortrait ? kA4Short : kA4Long),
        height(p.orientation == Orientation::kPortrait ? kA4Long : kA4Short),
        left(p.margin_left_mm * kMm),
        right(p.margin_right_mm * kMm),
        top(p.margin_top_mm * kMm),
        bottom(p.margin_bottom_mm * kMm) {}
};

// ---- RAII for the C handles ----------------------------------------------------

template <typename T>
using GObjectPtr = CHandle<T, g_object_unref>;
using FontDescriptionPtr = CHandle<PangoFontDescription, pango_font_description_free>;

void check_cairo(cairo_status_t status) {
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("Ошибка формирования PDF: ") +
                             cairo_status_to_string(status));
}

// ---- fonts -----------------------------------------------------------------------

constexpr const char* kFontPaths[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
};

// The bold face of the same family lying beside the regular file
// (DejaVuSans.ttf -> DejaVuSans-Bold.ttf).
std::string bold_beside(const std::string& regular) {
  const std::string bold = regular.substr(0, regular.size() - 4) + "-Bold.ttf";
  std::error_code ec;
  return std::filesystem::is_regular_file(bold, ec) ? bold : "";
}

std::string family_of(const std::string& path) {
  int count = 0;
  FcPattern* pattern =
      FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &count);
  if (!pattern) return "";
  FcChar8* family = nullptr;
  std::string out;
  if (FcPatternGetString(pattern, FC_FAMILY, 0, &family) == FcResultMatch)
    out = reinterpret_cast<const char*>(family);
  FcPatternDestroy(pattern);
  return out;
}

struct Fonts {
  GObjectPtr<PangoFontMap> map;
  std::string family;
};

// The print font and its bold face are registered in a private fontconfig
// configuration of the map only, so the rest of the system's fonts neither
// interfere nor slow the lookups down.
Fonts make_fonts() {
  Fonts fonts;
  const std::string path = font_file();
  if (!path.empty()) {
    std::string family = family_of(path);
    FcConfig* config = FcConfigCreate();
    if (config && !family.empty() &&
        FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str()))) {
      const std::string bold = bold_beside(path);
      if (!bold.empty())
        FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(bold.c_str()));
      fonts.map.reset(pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT));
      if (fonts.map) {
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(fonts.map.get()), config);
        fonts.family = family;
      }
    }
    if (config) FcConfigDestroy(config);  // the map holds its own reference
  }
  if (!fonts.map) {
    fonts.map.reset(pango_cairo_font_map_new());
    fonts.family = "Helvetica";
  }
  pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(fonts.map.get()), 72.0);
  return fonts;
}

// The font map, the Pango context and the font of each size asked for.
// Pango objects must not be used from two threads at once: a typesetter
// belongs to one renderer, which one render uses at a time.
class Typesetter {
 public:
  Typesetter() : fonts_(make_fonts()), context_(pango_font_map_create_context(fonts_.map.get())) {
    if (!context_) throw std::runtime_error("Не удалось создать контекст вёрстки PDF");
    // Positions exact to the point fraction: the PDF is scaled, not a screen.
    CHandle<cairo_font_options_t, cairo_font_options_destroy> options(cairo_font_options_create());
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context_.get(), options.get());
    pango_context_set_round_glyph_positions(context_.get(), FALSE);
  }

  PangoContext* context() const { return context_.get(); }

  const PangoFontDescription* font(double size) { return of_size(size).font.get(); }

  // The first baseline below a line's top: the glyph box centred in the
  // leading.
  double baseline(const Style& style) {
    const Size& s = of_size(style.size);
    return (style.leading - s.ascent - s.descent) / 2 + s.ascent;
  }

 private:
  struct Size {
    FontDescriptionPtr font;
    double ascent = 0, descent = 0;
  };

  const Size& of_size(double size) {
    Size& s = sizes_[size];
    if (!s.font) {
      s.font.reset(pango_font_description_new());
      pango_font_description_set_family(s.font.get(), fonts_.family.c_str());
      pango_font_description_set_size(s.font.get(), int(size * PANGO_SCALE));
      PangoFontMetrics* m = pango_context_get_metrics(context_.get(), s.font.get(), nullptr);
      s.ascent = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
      s.descent = pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
      pango_font_metrics_unref(m);
    }
    return s;
  }

  Fonts fonts_;
  GObjectPtr<PangoContext> context_;
  std::map<double, Size> sizes_;
};

// One text, shaped and wrapped to a width; drawn line by line so that it
// can be split between pages.
class TextBlock {
 public:
  TextBlock(Typesetter& ts, const Text& text, const Style& style, double width)
      : leading_(style.leading), baseline_(ts.baseline(style)) {
    layout_.reset(pango_layout_new(ts.context()));
    PangoLayout* layout = layout_.get();
    pango_layout_set_font_description(layout, ts.font(style.size));
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    pango_layout_set_wrap(
        layout, style.wrap == Wrap::kWordsThenCharacters ? PANGO_WRAP_WORD_CHAR : PANGO_WRAP_WORD);
    pango_layout_set_alignment(layout, style.align == Align::kLeft     ? PANGO_ALIGN_LEFT
                                       : style.align == Align::kCenter ? PANGO_ALIGN_CENTER
                                                                       : PANGO_ALIGN_RIGHT);
    pango_layout_set_text(layout, text.text().c_str(), int(text.text().size()));
    if (!text.bold_runs().empty()) {
      PangoAttrList* attrs = pango_attr_list_new();
      for (const Text::Run& run : text.bold_runs()) {
        PangoAttribute* bold = pango_attr_weight_new(PANGO_WEIGHT_BOLD);
        bold->start_index = guint(run.begin);
        bold->end_index = guint(run.end);
        pango_attr_list_insert(attrs, bold);  // the list owns it
      }
      pango_layout_set_attributes(layout, attrs);
      pango_attr_list_unref(attrs);
    }
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
      PangoRectangle logical;
      pango_layout_iter_get_line_extents(iter, nullptr, &logical);
      lines_.push_back(
          {pango_layout_iter_get_line_readonly(iter), logical.x / double(PANGO_SCALE)});
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
  }

  int lines() const { return int(lines_.size()); }
  double leading() const { return leading_; }
  double height() const { return lines() * leading_; }

  // Lines [from, to) with the top of line `from` at `top`.
  void draw(cairo_t* cr, double x, double top, int from, int to) const {
    for (int i = from; i < to; ++i) {
      cairo_move_to(cr, x + lines_[size_t(i)].x, top + (i - from) * leading_ + baseline_);
      pango_cairo_show_layout_line(cr, lines_[size_t(i)].line);
    }
  }

 private:
  struct Line {
    PangoLayoutLine* line;  // owned by the layout
    double x;               // alignment offset
  };
  GObjectPtr<PangoLayout> layout_;
  double leading_;
  double baseline_;
  std::vector<Line> lines_;
};

using Shaped = std::shared_ptr<const TextBlock>;

// A typesetter with the fixed texts of the forms already shaped.
struct Renderer {
  // Enough for the fixed texts of every form; a form that marks more keeps
  // shaping the rest per document rather than growing the renderer.
  static constexpr size_t kFixedKept = 64;
  Typesetter ts;
  std::unordered_map<std::string, Shaped> fixed;
};

// Renderers are lent out of a small pool rather than kept per thread: the
// bridge may have dozens of worker threads, and a renderer per thread that
// ever printed held megabytes of fonts each for the life of the program.
// Renders still run side by side: one beyond the kept ones gets a renderer
// of its own, dropped afterwards unless the pool has room for it.
class RendererPool {
 public:
  class Lease {
   public:
    Lease(RendererPool& pool, std::unique_ptr<Renderer> r) : pool_(pool), renderer_(std::move(r)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_.give_back(std::move(renderer_)); }
    Renderer& operator*() const { return *renderer_; }

   private:
    RendererPool& pool_;
    std::unique_ptr<Renderer> renderer_;
  };

  Lease take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        std::unique_ptr<Renderer> r = std::move(idle_.back());
        idle_.pop_back();
        return Lease(*this, std::move(r));
      }
    }
    return Lease(*this, std::make_unique<Renderer>());
  }

 private:
  void give_back(std::unique_ptr<Renderer> r) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (idle_.size() < kKept) idle_.push_back(std::move(r));
  }

  static constexpr size_t kKept = 2;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Renderer>> idle_;
};

RendererPool& renderers() {
  static RendererPool* pool = new RendererPool;  // outlives renders at exit
  return *pool;
}

// Shapes the texts of one document. Equal texts of equal style and width
// (the many "шт", "1.0" and repeated prices of a table) are shaped once;
// fixed texts come from, and go to, the renderer.
class Shaper {
 public:
  explicit Shaper(Renderer& r) : renderer_(r) {}

  const TextBlock& shape(const Text& text, const Style& style, double width) {
    std::string key(sizeof(double) * 3 + 2 + text.bold_runs().size() * sizeof(Text::Run), '\0');
    char* at = key.data();
    for (double v : {width, style.size, style.leading}) {
      std::memcpy(at, &v, sizeof v);
      at += sizeof v;
    }
    *at++ = char('0' + int(style.align));
    *at++ = char('0' + int(style.wrap));
    for (const Text::Run& run : text.bold_runs()) {
      std::memcpy(at, &run, sizeof run);
      at += sizeof run;
    }
    key += text.text();
    Shaped& slot = seen_[key];
    if (!slot && text.is_fixed()) {
      const auto kept = renderer_.fixed.find(key);
      if (kept != renderer_.fixed.end()) slot = kept->second;
    }
    if (!slot) {
      slot = std::make_shared<const TextBlock>(renderer_.ts, text, style, width);
      if (text.is_fixed() && renderer_.fixed.size() < Renderer::kFixedKept)
        renderer_.fixed.emplace(key, slot);
    }
    return *slot;
  }

 private:
  Renderer& renderer_;
  std::unordered_map<std::string, Shaped> seen_;
};

// ---- placing blocks on pages ---------------------------------------------------

// One drawing step of a page, replayed onto the PDF in order.
struct Step {
  enum class Kind { kText, kRectangle, kStroke, kFill, kLine } kind;
  double x = 0, y = 0, w = 0, h = 0;  // kText: x and the top of the first line
  const TextBlock* text = nullptr;
  int from = 0, to = 0;   // kText: the lines drawn
  double line_width = 0;  // kStroke, kLine
};
using Page = std::vector<Step>;

struct PlacedCell {
  const TextBlock* text;
  double x;      // of the box's left edge
  double width;  // of the box
};
using PlacedRow = std::vector<PlacedCell>;

// Places blocks on pages from the top margin down, opening a page when the
// next piece does not fit.
class PageFlow {
 public:
  PageFlow(const Geometry& g, Shaper& shaper) : g_(g), shaper_(shaper), y_(g.top) {
    pages_.emplace_back();
  }

  void place(const Flow& flow) {
    for (const Block& b : flow.blocks()) {
      const bool beside = floor_pending_;
      const double top = y_;
      const size_t page_no = pages_.size();
      std::visit([this](const auto& x) { put(x); }, b);
      // The block set beside a figure: the flow goes on below the lower of
      // the two, when both stayed on one page.
      if (beside && !std::holds_alternative<Figure>(b)) {
        if (pages_.size() == page_no && y_ < floor_ && top < floor_) y_ = floor_;
        floor_pending_ = false;
      }
    }
  }

  std::vector<Page>& pages() { return pages_; }
  size_t rows() const { return rows_; }

 private:
  void put(const block::Space& s) {
    if (fresh_) return;  // no gap at the top of a page
    const double h = s.mm * kMm;
    if (h > room()) {
      next_page();
      return;
    }
    y_ += h;
  }

  void put(const block::Paragraph& p) {
    const TextBlock& block = shaper_.shape(p.text, p.style, g_.frame_width());
    int from = 0;
    while (from < block.lines()) {
      int fit = int((room() + 1e-6) / block.leading());
      if (fit == 0 && !fresh_) {
        next_page();
        continue;
      }
      fit = std::max(fit, 1);
      const int to = std::min(block.lines(), from + fit);
      page().push_back({Step::Kind::kText, g_.left, y_, 0, 0, &block, from, to, 0});
      y_ += (to - from) * block.leading();
      fresh_ = false;
      from = to;
      if (from < block.lines()) next_page();
    }
  }

  void put(const block::Rule& r) {
    page().push_back(
        {Step::Kind::kLine, g_.left, y_, g_.frame_width(), 0, nullptr, 0, 0, r.line_pt});
  }

  void put(const Figure& f) {
    const double h = f.height_mm * kMm;
    if (h > room() && !fresh_) next_page();
    if (f.beside_next) {
      floor_ = y_ + h;
      floor_pending_ = true;
    }
    const double w = f.width_mm * kMm;
    const double x = g_.left + (f.align == Align::kLeft     ? 0
                                : f.align == Align::kCenter ? (g_.frame_width() - w) / 2
                                                            : g_.frame_width() - w);
    for (const Shape& s : f.shapes) {
      page().push_back({Step::Kind::kRectangle, x + s.x_mm * kMm, y_ + s.y_mm * kMm,
                        s.width_mm * kMm, s.height_mm * kMm, nullptr, 0, 0, 0});
      page().push_back({s.filled ? Step::Kind::kFill : Step::Kind::kStroke, 0, 0, 0, 0, nullptr, 0,
                        0, s.line_pt});
    }
    if (!f.beside_next) y_ += h;
    fresh_ = false;
  }

  void put(const block::Together& t) {
    const double h = height_of(*t.flow);
    if (!fresh_ && h > room() + 1e-6 && h <= g_.height - g_.top - g_.bottom) next_page();
    place(*t.flow);
  }

  void put(const Table& table) {
    std::vector<double> widths;
    double total = 0;
    for (const Column& c : table.columns) {
      widths.push_back(c.width_mm * kMm);
      total += c.width_mm * kMm;
    }
    const double x0 = g_.left + (table.align == Align::kLeft    ? 0
                                 : table.align == Align::kRight ? g_.frame_width() - total
                                                                : (g_.frame_width() - total) / 2);
    const std::vector<PlacedRow> rows = shape_rows(table, x0);
    rows_ += rows.size();
    const size_t header_rows = std::min(rows.size(), size_t(std::max(0, table.header_rows)));
    double header_h = 0;
    for (size_t r = 0; r < header_rows; ++r) header_h += row_height(rows[r]);
    auto draw_header = [&] {
      for (size_t r = 0; r < header_rows; ++r) draw_row(table, rows[r], full_range(rows[r]));
    };

    // The header goes with at least one line of the first row.
    if (header_rows) {
      const double need =
          header_h + (rows.size() > header_rows ? first_line_height(rows[header_rows]) : 0.0);
      if (need > room() && !fresh_) next_page();
      draw_header();
    }
    bool body_on_page = false;
    for (size_t r = header_rows; r < rows.size(); ++r) {
      const PlacedRow& row = rows[r];
      std::vector<int> next(row.size(), 0);
      while (true) {
        std::vector<std::pair<int, int>> range(row.size());
        double content = 0;
        for (size_t c = 0; c < row.size(); ++c) {
          range[c] = {next[c], row[c].text->lines()};
          content = std::max(content, (row[c].text->lines() - next[c]) * row[c].text->leading());
        }
        const double h = content + 2 * kCellPadY;
        if (h <= room() + 1e-6) {
          draw_row(table, row, range);
          body_on_page = true;
          break;
        }
        if (body_on_page || (!header_rows && !fresh_)) {
          // Another page rather than splitting a row that fits on one.
          if (h <= g_.height - g_.top - g_.bottom - header_h) {
            next_page();
            draw_header();
            body_on_page = false;
            continue;
          }
        }
        // Taller than what is left: the lines that fit here, the rest on
        // the next page.
        const double avail = room() - 2 * kCellPadY;
        bool any = false;
        for (size_t c = 0; c < row.size(); ++c) {
          const int fit = std::max(0, int((avail + 1e-6) / row[c].text->leading()));
          range[c].second = std::min(row[c].text->lines(), next[c] + fit);
          any = any || range[c].second > next[c];
        }
        if (any) draw_row(table, row, range, room());
        for (size_t c = 0; c < row.size(); ++c) next[c] = range[c].second;
        next_page();
        draw_header();
        body_on_page = false;
      }
    }
  }

  std::vector<PlacedRow> shape_rows(const Table& table, double x0 = 0) {
    std::vector<PlacedRow> rows;
    rows.reserve(table.rows.size());
    for (const auto& cells : table.rows) {
      PlacedRow row;
      row.reserve(cells.size());
      double x = x0;
      size_t column = 0;
      for (const Cell& cell : cells) {
        if (column >= table.columns.size()) break;  // cells beyond the columns are not printed
        const Column& first = table.columns[column];
        double width_mm = 0, width = 0;
        for (int s = 0; s < std::max(1, cell.span) && column < table.columns.size(); ++s) {
          width_mm += table.columns[column].width_mm;
          width += table.columns[column].width_mm * kMm;
          ++column;
        }
        const Style style{table.size, table.leading, first.align, first.wrap};
        row.push_back({&shaper_.shape(cell.text, style, width_mm * kMm - 2 * kCellPadX), x, width});
        x += width;
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  // The height of blocks set one below another without a page break.
  double height_of(const Flow& flow) {
    double h = 0;
    for (const Block& b : flow.blocks()) {
      if (const auto* p = std::get_if<block::Paragraph>(&b)) {
        h += shaper_.shape(p->text, p->style, g_.frame_width()).height();
      } else if (const auto* s = std::get_if<block::Space>(&b)) {
        h += s->mm * kMm;
      } else if (const auto* t = std::get_if<Table>(&b)) {
        for (const PlacedRow& row : shape_rows(*t)) h += row_height(row);
      } else if (const auto* f = std::get_if<Figure>(&b)) {
        h += f->height_mm * kMm;
      } else if (const auto* g = std::get_if<block::Together>(&b)) {
        h += height_of(*g->flow);
      }
    }
    return h;
  }

  double room() const { return g_.height - g_.bottom - y_; }
  Page& page() { return pages_.back(); }

  void next_page() {
    pages_.emplace_back();
    y_ = g_.top;
    fresh_ = true;
  }

  static double row_height(const PlacedRow& row) {
    double h = 0;
    for (const auto& cell : row) h = std::max(h, cell.text->height());
    return h + 2 * kCellPadY;
  }
  static double first_line_height(const PlacedRow& row) {
    double h = 0;
    for (const auto& cell : row) h = std::max(h, cell.text->leading());
    return h + 2 * kCellPadY;
  }
  static std::vector<std::pair<int, int>> full_range(const PlacedRow& row) {
    std::vector<std::pair<int, int>> r;
    for (const auto& cell : row) r.emplace_back(0, cell.text->lines());
    return r;
  }

  // Draws the given line ranges of a row at the current position; `height`
  // forces the row's height (a row cut at the page bottom).
  void draw_row(const Table& table, const PlacedRow& row,
                const std::vector<std::pair<int, int>>& range, double height = -1) {
    double content = 0;
    for (size_t c = 0; c < row.size(); ++c)
      content = std::max(content, (range[c].second - range[c].first) * row[c].text->leading());
    const double h = height >= 0 ? height : content + 2 * kCellPadY;
    for (size_t c = 0; c < row.size(); ++c) {
      const double cell_content = (range[c].second - range[c].first) * row[c].text->leading();
      const double top =
          table.valign == VAlign::kMiddle ? y_ + (h - cell_content) / 2 : y_ + kCellPadY;
      const double x = row[c].x;
      page().push_back({Step::Kind::kText, x + kCellPadX, top, 0, 0, row[c].text, range[c].first,
                        range[c].second, 0});
      if (table.grid)
        page().push_back({Step::Kind::kRectangle, x, y_, row[c].width, h, nullptr, 0, 0, 0});
    }
    if (table.grid) page().push_back({Step::Kind::kStroke, 0, 0, 0, 0, nullptr, 0, 0, kGridWidth});
    y_ += h;
    fresh_ = false;
  }

  const Geometry& g_;
  Shaper& shaper_;
  double y_;
  bool fresh_ = true;
  // A figure set beside the next block: where its bottom is.
  double floor_ = 0;
  bool floor_pending_ = false;
  size_t rows_ = 0;
  std::vector<Page> pages_;
};

void draw(cairo_t* cr, const Page& page) {
  for (const Step& s : page) {
    switch (s.kind) {
      case Step::Kind::kText:
        s.text->draw(cr, s.x, s.y, s.from, s.to);
        break;
      case Step::Kind::kRectangle:
        cairo_rectangle(cr, s.x, s.y, s.w, s.h);
        break;
      case Step::Kind::kStroke:
        cairo_set_line_width(cr, s.line_width);
        cairo_stroke(cr);
        break;
      case Step::Kind::kFill:
        cairo_fill(cr);
        break;
      case Step::Kind::kLine:
        cairo_new_path(cr);
        cairo_move_to(cr, s.x, s.y);
        cairo_line_to(cr, s.x + s.w, s.y);
        cairo_set_line_width(cr, s.line_width);
        cairo_stroke(cr);
        break;
    }
  }
}

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string font_file() {
  for (const char* path : kFontPaths) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return "";
}

std::string render_pdf(const Document& document) {
  const RendererPool::Lease lease = renderers().take();
  Renderer& renderer = *lease;
  const Geometry g(document.page());
  Shaper shaper(renderer);
  PageFlow flow(g, shaper);
  flow.place(document);
  std::vector<Page>& pages = flow.pages();

  // The footers last: only now is the number of pages known.
  if (document.footer()) {
    const int count = int(pages.size());
    const Style& style = document.footer_style();
    for (int i = 0; i < count; ++i) {
      const Text text = document.footer()(i + 1, count);
      if (text.text().empty()) continue;
      const TextBlock& block = shaper.shape(text, style, g.frame_width());
      // Centred in the bottom margin, below the frame the flow fills.
      const double top = g.height - g.bottom + (g.bottom - block.height()) / 2;
      pages[size_t(i)].push_back(
          {Step::Kind::kText, g.left, top, 0, 0, &block, 0, block.lines(), 0});
    }
  }

  std::string pdf;
  pdf.reserve(size_t(64 * 1024 + flow.rows() * 256));
  CHandle<cairo_surface_t, cairo_surface_destroy> surface(
      cairo_pdf_surface_create_for_stream(append_to_string, &pdf, g.width, g.height));
  check_cairo(cairo_surface_status(surface.get()));
  if (!document.title().empty()) {
    CHandle<gchar, g_free> title(g_utf8_make_valid(document.title().c_str(), -1));
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, title.get());
  }
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Quillory");
  {
    CHandle<cairo_t, cairo_destroy> cr(cairo_create(surface.get()));
    check_cairo(cairo_status(cr.get()));
    cairo_set_source_rgb(cr.get(), 0, 0, 0);
    for (const Page& page : pages) {
      draw(cr.get(), page);
      cairo_show_page(cr.get());
    }
    check_cairo(cairo_status(cr.get()));
  }
  cairo_surface_finish(surface.get());
  check_cairo(cairo_surface_status(surface.get()));
  return pdf;
}

}  // namespace quillory::print
