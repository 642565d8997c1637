// PDF through MuPDF. MuPDF reports failures with setjmp/longjmp (fz_try);
// this file is the one place that catches them, in guarded(), and turns
// them into exceptions. No C++ object with a destructor may live inside a
// guarded step: a longjmp would skip it. Each call has its own context, so
// calls on several threads share nothing.
#include <mupdf/fitz.h>

#include <stdexcept>
#include <string>

#include "ai/extract/extract.h"
#include "util/encoding.h"
#include "util/text.h"

namespace quillory::extract {
namespace {

constexpr int kPagesRead = 3;
constexpr float kDpi = 150.0f;
// A page larger than this at 150 dpi (about A0) is refused instead of
// rendered: a hostile page size would otherwise ask for gigabytes.
constexpr double kMaxPixels = 40e6;

// MuPDF prints warnings and errors to stderr by default; the console of
// the program is not the place for a damaged file's complaints.
void quiet(void*, const char*) {}

struct Context {
  fz_context* ctx = nullptr;
  fz_stream* stream = nullptr;
  fz_document* doc = nullptr;
  fz_page* page = nullptr;
  fz_stext_page* stext = nullptr;
  fz_buffer* buffer = nullptr;
  fz_pixmap* pixmap = nullptr;

  Context() {
    ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) throw std::runtime_error("Ошибка обработки PDF: не хватает памяти");
    fz_set_warning_callback(ctx, quiet, nullptr);
    fz_set_error_callback(ctx, quiet, nullptr);
  }
  ~Context() {
    drop_page();
    fz_drop_document(ctx, doc);
    fz_drop_stream(ctx, stream);
    fz_drop_context(ctx);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The per-page handles; MuPDF's drop functions never throw.
  void drop_page() {
    fz_drop_pixmap(ctx, pixmap);
    fz_drop_buffer(ctx, buffer);
    fz_drop_stext_page(ctx, stext);
    fz_drop_page(ctx, page);
    pixmap = nullptr;
    buffer = nullptr;
    stext = nullptr;
    page = nullptr;
  }

  // Runs a step of MuPDF calls; a MuPDF failure becomes a runtime_error
  // with the PDF failure text. `step` must hold no destructible objects.
  template <class Step>
  void guarded(Step&& step) {
    const char* volatile failure = nullptr;  // volatile: set after a longjmp
    fz_try(ctx) { step(); }
    fz_catch(ctx) { failure = fz_caught_message(ctx); }
    if (failure)
      throw std::runtime_error(std::string("Ошибка обработки PDF: ") +
                               const_cast<const char*>(failure));
  }

  std::string buffer_text() const {
    unsigned char* data = nullptr;
    const size_t n = fz_buffer_storage(ctx, buffer, &data);
    return std::string(reinterpret_cast<const char*>(data), n);
  }
};

// Opens the bytes (which must outlive the context: MuPDF reads them in
// place) and returns the page count; a document without pages is refused.
int open_pdf(Context& c, const std::string& pdf_bytes) {
  int pages = 0;
  c.guarded([&] {
    fz_register_document_handlers(c.ctx);
    c.stream = fz_open_memory(c.ctx, reinterpret_cast<const unsigned char*>(pdf_bytes.data()),
                              pdf_bytes.size());
    c.doc = fz_open_document_with_stream(c.ctx, "application/pdf", c.stream);
    pages = fz_count_pages(c.ctx, c.doc);
  });
  if (pages <= 0) throw std::runtime_error("Ошибка обработки PDF: в документе нет страниц");
  return pages;
}

// The first page of an open document as PNG bytes at 150 dpi.
std::string first_page_png(Context& c) {
  const fz_matrix scale = fz_scale(kDpi / 72.0f, kDpi / 72.0f);
  fz_rect bounds{};
  c.guarded([&] {
    c.page = fz_load_page(c.ctx, c.doc, 0);
    bounds = fz_bound_page(c.ctx, c.page);
  });
  const double width = double(bounds.x1 - bounds.x0) * kDpi / 72.0;
  const double height = double(bounds.y1 - bounds.y0) * kDpi / 72.0;
  if (!(width * height <= kMaxPixels))
    throw std::runtime_error("Ошибка обработки PDF: страница слишком велика для отрисовки");
  c.guarded([&] {
    c.pixmap = fz_new_pixmap_from_page(c.ctx, c.page, scale, fz_device_rgb(c.ctx), 0);
    c.buffer = fz_new_buffer_from_pixmap_as_png(c.ctx, c.pixmap, fz_default_color_params);
  });
  std::string png = c.buffer_text();
  c.drop_page();
  return png;
}

}  // namespace

std::string render_pdf_first_page_png(const std::string& pdf_bytes) {
  Context c;
  open_pdf(c, pdf_bytes);
  return first_page_png(c);
}

FileDescription describe_pdf(const std::string& pdf_bytes, const std::string& file_name) {
  Context c;
  const int pages = open_pdf(c, pdf_bytes);

  std::string text;
  for (int i = 0; i < pages && i < kPagesRead; ++i) {
    c.guarded([&] {
      c.page = fz_load_page(c.ctx, c.doc, i);
      c.stext = fz_new_stext_page_from_page(c.ctx, c.page, nullptr);
      c.buffer = fz_new_buffer_from_stext_page(c.ctx, c.stext);
    });
    const std::string page_text = c.buffer_text();
    c.drop_page();
    if (!trim_space(page_text).empty()) {
      text += page_text;
      text += '\n';
    }
  }
  const std::string_view trimmed = trim_space(text);
  if (!trimmed.empty()) return {"text", std::string(trimmed), file_name, "text/plain"};

  return {"image", encode_base64(first_page_png(c)), file_name, "image/png"};
}

}  // namespace quillory::extract
