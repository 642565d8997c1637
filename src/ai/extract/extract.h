#pragma once
// A document turned into what a language model is shown: plain text, or one
// image. The kind is chosen by the file name's extension alone. Nothing here
// touches the network; every failure is thrown as std::runtime_error with a
// Russian message for the user. Safe from several threads.
#include <string>

namespace quillory::extract {

// A document prepared for a model. `type` is "image" (data: the image's
// bytes in standard base64) or "text" (data: the text, UTF-8).
struct FileDescription {
  std::string type;
  std::string data;
  std::string file_name;  // the last component of the path
  std::string mime_type;  // "text/plain" for text
};

// The lower-cased extension of the path's last component, from its last
// dot on: "" for a name without a dot, one whose only dot is the first
// character, or one ending in a dot.
std::string extension_of(const std::string& file_path);

// Pictures as themselves; a PDF as the text of its first three pages or,
// when they hold none, a PNG of its first page at 150 dpi; DOCX, DOC, RTF,
// TXT and HTML as text. Throws "Неподдерживаемый формат файла: {ext}" for
// any other extension.
FileDescription process_file_for_ai(const std::string& file_path);

// The text-document loaders, chosen by extension; each throws when the
// document holds no text.
std::string load_file_as_text(const std::string& file_path);
std::string load_docx(const std::string& file_path);
std::string load_doc(const std::string& file_path);
std::string load_rtf(const std::string& file_path);
std::string load_txt(const std::string& file_path);
std::string load_html(const std::string& file_path);

// The PDF procedure on bytes in memory: the text of the first three pages
// (blank ones add nothing), trimmed; else the first page as PNG. Throws
// "Ошибка обработки PDF: {text}" for anything MuPDF cannot read.
FileDescription describe_pdf(const std::string& pdf_bytes, const std::string& file_name);

// The first page of a PDF as PNG bytes at 150 dpi, whatever text it holds
// (the image models are shown invoices this way). Throws
// "Ошибка обработки PDF: {text}" like describe_pdf.
std::string render_pdf_first_page_png(const std::string& pdf_bytes);

// DOCX bytes to text: paragraphs in document order, table cells separated
// by tabs and rows by line breaks, tabs and line breaks inside paragraphs
// kept. Throws for a file that is not a DOCX.
std::string docx_to_text(const std::string& docx_bytes);

}  // namespace quillory::extract
