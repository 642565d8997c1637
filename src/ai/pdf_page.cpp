// A PDF invoice becomes the picture of its first page for the image models,
// which cannot read PDF bytes. MuPDF renders it at 150 dpi.
#include <mupdf/fitz.h>

#include <string>

#include "ai/internal/providers.h"

namespace quillory::ai_internal {

// Works entirely in memory: the PDF bytes go in, PNG bytes come out, and each failure reaches the
// caller as ProviderError. The context is made anew for each call, so calls share no MuPDF state.
std::string render_pdf_first_page_png(const std::string& pdf_bytes) {
  fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
  if (!ctx) throw ProviderError("Не удалось подготовить чтение PDF");
  // MuPDF would print its warnings about damaged files to standard error.
  fz_set_warning_callback(ctx, [](void*, const char*) {}, nullptr);
  fz_set_error_callback(ctx, [](void*, const char*) {}, nullptr);
  std::string png;
  std::string error;
  fz_buffer* input = nullptr;
  fz_stream* stream = nullptr;
  fz_document* doc = nullptr;
  fz_page* page = nullptr;
  fz_pixmap* pix = nullptr;
  fz_buffer* out = nullptr;
  // fz_try rests on setjmp/longjmp, so a local changed inside the block could hold a stale value
  // after a jump. fz_var keeps these pointers readable in fz_always.
  fz_var(input);
  fz_var(stream);
  fz_var(doc);
  fz_var(page);
  fz_var(pix);
  fz_var(out);
  fz_try(ctx) {
    fz_register_document_handlers(ctx);
    input = fz_new_buffer_from_copied_data(
        ctx, reinterpret_cast<const unsigned char*>(pdf_bytes.data()), pdf_bytes.size());
    stream = fz_open_buffer(ctx, input);
    doc = fz_open_document_with_stream(ctx, "application/pdf", stream);
    if (fz_count_pages(ctx, doc) < 1) fz_throw(ctx, FZ_ERROR_GENERIC, "no pages");
    page = fz_load_page(ctx, doc, 0);
    // PDF units are 1/72 inch, so the scale is about 2.083: an A4 page of 595 x 842 points becomes
    // roughly 1240 x 1754 pixels. The final 0 asks for no alpha channel.
    pix = fz_new_pixmap_from_page(ctx, page, fz_scale(150 / 72.f, 150 / 72.f),
                                  fz_device_rgb(ctx), 0);
    out = fz_new_buffer_from_pixmap_as_png(ctx, pix, fz_default_color_params);
    unsigned char* data = nullptr;
    const size_t n = fz_buffer_storage(ctx, out, &data);
    png.assign(reinterpret_cast<const char*>(data), n);
  }
  // Runs on success and on failure alike. Pointers not reached before a throw are still null,
  // which the drop functions accept.
  fz_always(ctx) {
    fz_drop_buffer(ctx, out);
    fz_drop_pixmap(ctx, pix);
    fz_drop_page(ctx, page);
    fz_drop_document(ctx, doc);
    fz_drop_stream(ctx, stream);
    fz_drop_buffer(ctx, input);
  }
  // The message belongs to the context, so it is copied before the context is dropped.
  fz_catch(ctx) { error = fz_caught_message(ctx); }
  fz_drop_context(ctx);
  if (!error.empty() || png.empty()) {
    throw ProviderError("Не удалось прочитать PDF-файл счета: " +
                        (error.empty() ? std::string("нет страниц") : error));
  }
  return png;
}

}  // namespace quillory::ai_internal
