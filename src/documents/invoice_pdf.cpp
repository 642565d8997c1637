// The invoice PDF. Pango shapes and wraps the texts, Cairo writes the PDF
// into memory; the small flow engine below places paragraphs and tables on
// A4 pages the way the paper invoice is laid out: tables grow row by row
// onto further pages with their header row repeated, and a paragraph or a
// row taller than what is left of a page continues on the next one.
#include "documents/invoice_pdf.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "documents/number_words.h"
#include "documents/russian_format.h"
#include "util/c_handle.h"

namespace quillory {
namespace {

// ---- units and page ------------------------------------------------------

constexpr double kMm = 72.0 / 25.4;  // PDF user units are points
constexpr double kPageWidth = 595.2756;
constexpr double kPageHeight = 841.8898;
constexpr double kMarginLeft = 20 * kMm;
constexpr double kMarginRight = 20 * kMm;
constexpr double kMarginTop = 15 * kMm;
constexpr double kMarginBottom = 15 * kMm;
constexpr double kFrameWidth = kPageWidth - kMarginLeft - kMarginRight;  // 170 mm
constexpr double kCellPadX = 3.0;
constexpr double kCellPadY = 3.0;
constexpr double kGridWidth = 0.5;
// The longest unbroken word printed whole (see esc below); about seven
// lines of the goods column.
constexpr size_t kMaxPrintedWord = 300;

enum class Align { kLeft, kCenter, kRight };

struct Style {
  double size;     // font size, pt
  double leading;  // baseline to baseline, pt
  Align align;
};
constexpr Style kBody{9, 11, Align::kLeft};      // "Cyr"
constexpr Style kTitle{12, 14, Align::kCenter};  // "CyrTitle"
constexpr Style kRight{9, 11, Align::kRight};    // "CyrRight"
constexpr Style kCenter{9, 11, Align::kCenter};  // "CyrCenter"

// ---- RAII for the C handles ------------------------------------------------

template <typename T>
using GObjectPtr = CHandle<T, g_object_unref>;
using FontDescriptionPtr = CHandle<PangoFontDescription, pango_font_description_free>;

void check_cairo(cairo_status_t status) {
  if (status != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error(std::string("Ошибка формирования PDF: ") +
                             cairo_status_to_string(status));
}

// ---- fonts -----------------------------------------------------------------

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

// The invoice font and its bold face are registered in a private
// fontconfig configuration of the map only, so the rest of the system's
// fonts neither interfere nor slow the lookups down. Pango objects must not
// be shared between threads, so every thread that renders gets its own map
// (see Typesetter::for_this_thread).
struct InvoiceFonts {
  GObjectPtr<PangoFontMap> map;
  std::string family;
};

InvoiceFonts make_fonts() {
  InvoiceFonts fonts;
  const std::string path = invoice_font_path();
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

// ---- texts -------------------------------------------------------------------

// A record value made safe for the paragraph markup: valid UTF-8, control
// characters other than line breaks as spaces, & < > as entities. So a name
// like ООО «Рога & Копыта» prints as typed instead of breaking the markup.
// An unbroken word longer than kMaxPrintedWord characters is cut there and
// ends in "…": no name on a payment invoice is that long, and Pango's line
// breaking of one word costs time in the square of its length (a 200 KB
// word took ten seconds, a 10 MB one never finished).
std::string esc(const std::string& value) {
  CHandle<gchar, g_free> valid(g_utf8_make_valid(value.c_str(), gssize(value.size())));
  std::string out;
  out.reserve(std::min<size_t>(value.size(), 64 * 1024) + 8);
  size_t word = 0;  // characters of the current word so far
  for (const char* p = valid.get(); *p; ++p) {
    char c = *p;
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = c == '\n' ? c : ' ';
    if (c == ' ' || c == '\n') {
      word = 0;
    } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80 && ++word > kMaxPrintedWord) {
      // Cut: skip to the end of the word, with the ellipsis in its place.
      while (p[1] && !(static_cast<unsigned char>(p[1]) <= 0x20 || p[1] == 0x7f)) ++p;
      out += "…";
      word = 0;
      continue;
    }
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// What the invoices of one renderer share: the font map, the Pango context,
// the two font sizes with their metrics. Built once per renderer and kept
// while the pool keeps the renderer.
struct Typesetter {
  InvoiceFonts fonts_map;
  GObjectPtr<PangoContext> context;
  FontDescriptionPtr fonts[2];  // 9 pt and 12 pt
  double baseline[2] = {0, 0};  // first baseline below the line top, per size

  explicit Typesetter(InvoiceFonts f)
      : fonts_map(std::move(f)), context(pango_font_map_create_context(fonts_map.map.get())) {
    if (!context) throw std::runtime_error("Не удалось создать контекст вёрстки PDF");
    // Positions exact to the point fraction: the PDF is scaled, not a screen.
    CHandle<cairo_font_options_t, cairo_font_options_destroy> options(cairo_font_options_create());
    cairo_font_options_set_hint_metrics(options.get(), CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options.get(), CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(context.get(), options.get());
    pango_context_set_round_glyph_positions(context.get(), FALSE);
    const Style sizes[2] = {kBody, kTitle};
    for (int i = 0; i < 2; ++i) {
      fonts[i].reset(pango_font_description_new());
      pango_font_description_set_family(fonts[i].get(), fonts_map.family.c_str());
      pango_font_description_set_size(fonts[i].get(), int(sizes[i].size * PANGO_SCALE));
      PangoFontMetrics* m = pango_context_get_metrics(context.get(), fonts[i].get(), nullptr);
      const double ascent = pango_font_metrics_get_ascent(m) / double(PANGO_SCALE);
      const double descent = pango_font_metrics_get_descent(m) / double(PANGO_SCALE);
      pango_font_metrics_unref(m);
      // The glyph box centred in the leading.
      baseline[i] = (sizes[i].leading - ascent - descent) / 2 + ascent;
    }
  }
  int index(const Style& s) const { return s.size > kBody.size ? 1 : 0; }
};

// One paragraph, shaped and wrapped to a width; drawn line by line so that
// it can be split between pages.
class TextBlock {
 public:
  TextBlock(const Typesetter& ts, const std::string& text, const Style& style, double width,
            bool is_markup, bool break_words = true)
      : style_(style), baseline_(ts.baseline[ts.index(style)]) {
    layout_.reset(pango_layout_new(ts.context.get()));
    PangoLayout* layout = layout_.get();
    pango_layout_set_font_description(layout, ts.fonts[ts.index(style)].get());
    pango_layout_set_width(layout, int(width * PANGO_SCALE));
    pango_layout_set_wrap(layout, break_words ? PANGO_WRAP_WORD_CHAR : PANGO_WRAP_WORD);
    pango_layout_set_alignment(layout, style.align == Align::kLeft     ? PANGO_ALIGN_LEFT
                                       : style.align == Align::kCenter ? PANGO_ALIGN_CENTER
                                                                       : PANGO_ALIGN_RIGHT);
    if (is_markup) {
      PangoAttrList* attrs = nullptr;
      char* plain = nullptr;
      GError* error = nullptr;
      if (!pango_parse_markup(text.c_str(), int(text.size()), 0, &attrs, &plain, nullptr, &error)) {
        std::string message = error ? error->message : "";
        if (error) g_error_free(error);
        throw std::runtime_error("Ошибка разметки текста счета: " + message);
      }
      pango_layout_set_text(layout, plain, -1);
      pango_layout_set_attributes(layout, attrs);
      pango_attr_list_unref(attrs);
      g_free(plain);
    } else {
      pango_layout_set_text(layout, text.c_str(), int(text.size()));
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
  double leading() const { return style_.leading; }
  double height() const { return lines() * style_.leading; }

  // Lines [from, to) with the top of line `from` at `top`.
  void draw(cairo_t* cr, double x, double top, int from, int to) const {
    for (int i = from; i < to; ++i) {
      cairo_move_to(cr, x + lines_[size_t(i)].x, top + (i - from) * style_.leading + baseline_);
      pango_cairo_show_layout_line(cr, lines_[size_t(i)].line);
    }
  }

 private:
  struct Line {
    PangoLayoutLine* line;  // owned by the layout
    double x;               // alignment offset
  };
  GObjectPtr<PangoLayout> layout_;
  Style style_;
  double baseline_;
  std::vector<Line> lines_;
};

enum class VAlign { kTop, kMiddle };

struct TableLayout {
  std::vector<double> widths_mm;
  bool grid = true;
  VAlign valign = VAlign::kTop;
  bool repeat_header = false;  // row 0 is a header repeated on every page
};

struct CellText {
  std::string text;
  Style style;
  bool is_markup = true;
  bool break_words = true;
};

// Cells are shared: the many equal cells of an invoice ("шт", "1.0", a
// repeated price) are shaped once per document.
using TableRow = std::vector<std::shared_ptr<const TextBlock>>;

// Places blocks on pages from the top margin down, opening a page when the
// next piece does not fit.
class PageFlow {
 public:
  explicit PageFlow(cairo_t* cr) : cr_(cr), y_(kMarginTop) {}

  void space(double mm) {
    if (fresh_) return;  // no gap at the top of a page
    const double h = mm * kMm;
    if (h > room()) {
      next_page();
      return;
    }
    y_ += h;
  }

  void paragraph(const TextBlock& block) {
    int from = 0;
    while (from < block.lines()) {
      int fit = int((room() + 1e-6) / block.leading());
      if (fit == 0 && !fresh_) {
        next_page();
        continue;
      }
      fit = std::max(fit, 1);
      const int to = std::min(block.lines(), from + fit);
      block.draw(cr_, kMarginLeft, y_, from, to);
      y_ += (to - from) * block.leading();
      fresh_ = false;
      from = to;
      if (from < block.lines()) next_page();
    }
  }

  void table(const TableLayout& table_def, const std::vector<TableRow>& rows) {
    std::vector<double> widths;
    double total = 0;
    for (double mm : table_def.widths_mm) {
      widths.push_back(mm * kMm);
      total += mm * kMm;
    }
    const double x0 = kMarginLeft + (kFrameWidth - total) / 2;  // tables sit centred
    const TableRow* header = table_def.repeat_header && !rows.empty() ? &rows[0] : nullptr;
    const size_t first_body = header ? 1 : 0;
    const double header_h = header ? row_height(*header) : 0.0;

    // The header goes with at least one line of the first row.
    if (header) {
      const double need = header_h + (rows.size() > 1 ? first_line_height(rows[1]) : 0.0);
      if (need > room() && !fresh_) next_page();
      draw_row(table_def, x0, widths, *header, full_range(*header));
    }
    bool body_on_page = false;
    for (size_t r = first_body; r < rows.size(); ++r) {
      const TableRow& row = rows[r];
      std::vector<int> next(row.size(), 0);
      while (true) {
        std::vector<std::pair<int, int>> range(row.size());
        double content = 0;
        for (size_t c = 0; c < row.size(); ++c) {
          range[c] = {next[c], row[c]->lines()};
          content = std::max(content, (row[c]->lines() - next[c]) * row[c]->leading());
        }
        const double h = content + 2 * kCellPadY;
        if (h <= room() + 1e-6) {
          draw_row(table_def, x0, widths, row, range);
          body_on_page = true;
          break;
        }
        if (body_on_page || (!header && !fresh_)) {
          // Another page rather than splitting a row that fits on one.
          if (h <= kPageHeight - kMarginTop - kMarginBottom - header_h) {
            next_page();
            if (header) draw_row(table_def, x0, widths, *header, full_range(*header));
            body_on_page = false;
            continue;
          }
        }
        // Taller than what is left: the lines that fit here, the rest on
        // the next page.
        const double avail = room() - 2 * kCellPadY;
        bool any = false;
        for (size_t c = 0; c < row.size(); ++c) {
          const int fit = std::max(0, int((avail + 1e-6) / row[c]->leading()));
          range[c].second = std::min(row[c]->lines(), next[c] + fit);
          any = any || range[c].second > next[c];
        }
        if (any) draw_row(table_def, x0, widths, row, range, room());
        for (size_t c = 0; c < row.size(); ++c) next[c] = range[c].second;
        next_page();
        if (header) draw_row(table_def, x0, widths, *header, full_range(*header));
        body_on_page = false;
      }
    }
  }

 private:
  double room() const { return kPageHeight - kMarginBottom - y_; }

  void next_page() {
    cairo_show_page(cr_);
    y_ = kMarginTop;
    fresh_ = true;
  }

  static double row_height(const TableRow& row) {
    double h = 0;
    for (const auto& cell : row) h = std::max(h, cell->height());
    return h + 2 * kCellPadY;
  }
  static double first_line_height(const TableRow& row) {
    double h = 0;
    for (const auto& cell : row) h = std::max(h, cell->leading());
    return h + 2 * kCellPadY;
  }
  static std::vector<std::pair<int, int>> full_range(const TableRow& row) {
    std::vector<std::pair<int, int>> r;
    for (const auto& cell : row) r.emplace_back(0, cell->lines());
    return r;
  }

  // Draws the given line ranges of a row at the current position; `height`
  // forces the row's height (a row cut at the page bottom).
  void draw_row(const TableLayout& table_def, double x0, const std::vector<double>& widths,
                const TableRow& row, const std::vector<std::pair<int, int>>& range,
                double height = -1) {
    double content = 0;
    for (size_t c = 0; c < row.size(); ++c)
      content = std::max(content, (range[c].second - range[c].first) * row[c]->leading());
    const double h = height >= 0 ? height : content + 2 * kCellPadY;
    double x = x0;
    for (size_t c = 0; c < row.size(); ++c) {
      const double cell_content = (range[c].second - range[c].first) * row[c]->leading();
      const double top =
          table_def.valign == VAlign::kMiddle ? y_ + (h - cell_content) / 2 : y_ + kCellPadY;
      row[c]->draw(cr_, x + kCellPadX, top, range[c].first, range[c].second);
      if (table_def.grid) cairo_rectangle(cr_, x, y_, widths[c], h);
      x += widths[c];
    }
    if (table_def.grid) {
      cairo_set_line_width(cr_, kGridWidth);
      cairo_stroke(cr_);
    }
    y_ += h;
    fresh_ = false;
  }

  cairo_t* cr_;
  double y_;
  bool fresh_ = true;
};

std::vector<TableRow> build_rows(const Typesetter& ts, const TableLayout& table_def,
                                 const std::vector<std::vector<CellText>>& cells) {
  std::vector<TableRow> rows;
  rows.reserve(cells.size());
  // Per column: equal texts of one column have the same style and width.
  std::vector<std::unordered_map<std::string, std::shared_ptr<const TextBlock>>> seen(
      table_def.widths_mm.size());
  for (const auto& texts : cells) {
    TableRow row;
    row.reserve(texts.size());
    for (size_t c = 0; c < texts.size(); ++c) {
      const CellText& t = texts[c];
      const std::string key = std::string(1, char('0' + int(t.style.align))) +
                              char('0' + int(t.is_markup)) + char('0' + int(t.break_words)) +
                              t.text;
      auto& slot = seen[c][key];
      if (!slot) {
        const double width = table_def.widths_mm[c] * kMm - 2 * kCellPadX;
        slot = std::make_shared<const TextBlock>(ts, t.text, t.style, width, t.is_markup,
                                                 t.break_words);
      }
      row.push_back(slot);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// The texts that are the same on every invoice, shaped once per renderer.
struct FixedTexts {
  TableRow lines_header;
  std::shared_ptr<const TextBlock> bank_label, recipient_label, terms;
};

constexpr const char* kTerms =
    "Оплата данного счета означает согласие Заказчика с условиями оказания услуг:\n"
    "1. Исполнитель обязуется оказать Заказчику услуги, а Заказчик обязуется их принять и "
    "оплатить.\n"
    "2. Сведения об оказываемых услугах содержатся в настоящем счете.\n"
    "3. Оплата услуг осуществляется Заказчиком путем безналичного перевода денежных средств "
    "на расчетный счет Исполнителя с обязательным указанием в платежном поручении "
    "реквизитов настоящего счета.\n"
    "4. Приемка оказанных услуг осуществляется путем подписания Заказчиком и Исполнителем "
    "акта об оказании услуг.";

const TableLayout kBankLayout{{135, 25}, true, VAlign::kMiddle, false};
const TableLayout kLinesLayout{{10, 80, 15, 15, 25, 25}, true, VAlign::kTop, true};
const TableLayout kSignLayout{{80, 80}, false, VAlign::kTop, false};

FixedTexts make_fixed_texts(const Typesetter& ts) {
  FixedTexts f;
  f.lines_header = build_rows(ts, kLinesLayout,
                              {{{"<b>№</b>", kCenter},
                                {"<b>Товары (работы, услуги)</b>", kBody},
                                {"<b>Кол-во</b>", kCenter},
                                {"<b>Ед.</b>", kCenter},
                                {"<b>Цена</b>", kRight},
                                {"<b>Сумма</b>", kRight}}})[0];
  const double label_width = kBankLayout.widths_mm[1] * kMm - 2 * kCellPadX;
  f.bank_label =
      std::make_shared<const TextBlock>(ts, "Банк получателя", kCenter, label_width, true);
  f.recipient_label =
      std::make_shared<const TextBlock>(ts, "Получатель", kCenter, label_width, true);
  f.terms = std::make_shared<const TextBlock>(ts, kTerms, kBody, kFrameWidth, true);
  return f;
}

// A typesetter with its fixed texts. Pango objects are never shared
// between threads, so one export uses one renderer at a time.
struct Renderer {
  Typesetter ts{make_fonts()};
  FixedTexts fixed = make_fixed_texts(ts);
};

// Renderers are lent out of a small pool rather than kept per thread: the
// bridge may have dozens of worker threads, and a renderer per thread that
// ever exported held megabytes of fonts each for the life of the program.
// Exports still run side by side: one beyond the kept ones gets a renderer
// of its own, dropped afterwards unless the pool has room for it.
class RendererPool {
 public:
  class Lease {
   public:
    Lease(RendererPool& pool, std::unique_ptr<Renderer> r) : pool_(pool), renderer_(std::move(r)) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_.give_back(std::move(renderer_)); }
    const Renderer& operator*() const { return *renderer_; }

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
  static RendererPool* pool = new RendererPool;  // outlives exports at exit
  return *pool;
}

cairo_status_t append_to_string(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

constexpr const char* kSignatureLine = " _______________";

std::string vat_line(const Invoice& invoice) {
  std::set<double> rates;
  for (const auto& item : invoice.items) rates.insert(item.vat_rate);
  if (rates.size() == 1 && *rates.begin() <= 0) return "Без налога (НДС) -";
  // VAT charged on top of the total is not "included" in it; half a kopeck
  // keeps the sums' floating-point noise from deciding.
  if (invoice.total_with_vat - invoice.total_amount >= 0.005)
    return "НДС: " + fmt_money(invoice.vat_amount);
  return "В том числе НДС: " + fmt_money(invoice.vat_amount);
}

void lay_out(cairo_t* cr, const Renderer& r, const Invoice& inv,
             const std::optional<Company>& company, const Settings& s) {
  const Typesetter& ts = r.ts;
  PageFlow flow(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  auto para = [&](const std::string& markup, const Style& style) {
    flow.paragraph(TextBlock(ts, markup, style, kFrameWidth, true));
  };
  auto block = [&](const std::string& markup, const TableLayout& table_def, size_t column) {
    return std::make_shared<const TextBlock>(
        ts, markup, kBody, table_def.widths_mm[column] * kMm - 2 * kCellPadX, true);
  };

  // Bank details of the own company; the bank's name as the user typed it
  // (legal form and town included), no line at all when there is none.
  const std::string bank = s.bank_name.empty() ? "" : esc(s.bank_name) + "\n";
  flow.table(kBankLayout,
             {{block(bank + "БИК " + esc(s.bank_bik) + "\nСч. № " + esc(s.bank_corr_account),
                     kBankLayout, 0),
               r.fixed.bank_label},
              {block("ИНН " + esc(s.company_inn) + " КПП " + esc(s.company_kpp) + "\nСч. № " +
                         esc(s.bank_settlement_account) + "\n" + esc(s.company_name),
                     kBankLayout, 0),
               r.fixed.recipient_label}});
  flow.space(10);
  para("<b>Счет на оплату № " + esc(inv.number) + " от " + esc(fmt_date(inv.date)) + "</b>",
       kTitle);
  flow.space(5);
  para("<b>Поставщик (Исполнитель)</b>: " + esc(s.company_name) + ", ИНН " + esc(s.company_inn) +
           ", КПП " + esc(s.company_kpp) + ", " + esc(s.company_address) +
           ", тел.: " + esc(s.company_phone),
       kBody);
  flow.space(5);
  const std::string buyer_name =
      !inv.buyer_name.empty() ? inv.buyer_name : (company ? company->name : "");
  const std::string buyer_address =
      !inv.buyer_address.empty() ? inv.buyer_address : (company ? company->legal_address : "");
  para("<b>Покупатель (Заказчик)</b>: " + esc(buyer_name) + ", ИНН " + esc(inv.buyer_inn) +
           ", КПП " + esc(inv.buyer_kpp) + ", " + esc(buyer_address),
       kBody);
  para("Основание: " + esc(inv.foundation), kBody);
  flow.space(5);

  // The lines, under the header row shaped once per renderer.
  std::vector<std::vector<CellText>> cells;
  cells.reserve(inv.items.size());
  int position = 0;
  for (const auto& item : inv.items) {
    // Plain texts need no markup parsing; only the name is a record value.
    cells.push_back({{std::to_string(++position), kCenter, false, false},
                     {esc(item.product_name), kBody},
                     {fmt_decimal(item.quantity), kCenter, false},
                     {item.unit.empty() ? std::string("---") : esc(item.unit), kCenter},
                     {fmt_money(item.price), kRight, false},
                     {fmt_money(item.amount), kRight, false}});
  }
  std::vector<TableRow> rows = build_rows(ts, kLinesLayout, cells);
  rows.insert(rows.begin(), r.fixed.lines_header);
  flow.table(kLinesLayout, rows);
  flow.space(5);

  para("Итого: " + fmt_money(inv.total_amount), kRight);
  para(vat_line(inv), kRight);
  para("Всего к оплате: " + fmt_money(inv.total_with_vat), kRight);
  flow.space(5);
  para("Всего наименований " + std::to_string(inv.items.size()) + ", на сумму " +
           fmt_money(inv.total_with_vat) + " руб.",
       kBody);
  para(esc(amount_in_words_ru(inv.total_with_vat)), kBody);
  flow.space(5);
  flow.paragraph(*r.fixed.terms);
  flow.space(15);
  const std::string accountant =
      s.company_accountant.empty() ? s.company_director : s.company_accountant;
  flow.table(kSignLayout,
             {{block("Руководитель " + esc(s.company_director) + kSignatureLine, kSignLayout, 0),
               block("Бухгалтер " + esc(accountant) + kSignatureLine, kSignLayout, 1)}});
}

}  // namespace

std::string invoice_font_path() {
  for (const char* path : kFontPaths) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path;
  }
  return "";
}

std::string render_invoice_pdf(const Invoice& invoice, const std::optional<Company>& company,
                               const Settings& settings) {
  const RendererPool::Lease lease = renderers().take();
  const Renderer& renderer = *lease;

  std::string pdf;
  pdf.reserve(size_t(64 * 1024 + invoice.items.size() * 256));
  CHandle<cairo_surface_t, cairo_surface_destroy> surface(
      cairo_pdf_surface_create_for_stream(append_to_string, &pdf, kPageWidth, kPageHeight));
  check_cairo(cairo_surface_status(surface.get()));
  const std::string title = "Счет на оплату № " + invoice.number;
  CHandle<gchar, g_free> valid_title(g_utf8_make_valid(title.c_str(), -1));
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, valid_title.get());
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Quillory");
  {
    CHandle<cairo_t, cairo_destroy> cr(cairo_create(surface.get()));
    check_cairo(cairo_status(cr.get()));
    lay_out(cr.get(), renderer, invoice, company, settings);
    cairo_show_page(cr.get());
    check_cairo(cairo_status(cr.get()));
  }
  cairo_surface_finish(surface.get());
  check_cairo(cairo_surface_status(surface.get()));
  return pdf;
}

}  // namespace quillory
