// The kind of a document by its extension, and the loaders of the text
// kinds that need no library of their own.
#include "ai/extract/extract.h"

#include <map>
#include <stdexcept>
#include <string>

#include "ai/extract/text_rules.h"
#include "util/encoding.h"
#include "util/file_io.h"
#include "util/text.h"

namespace quillory::extract {
namespace {

// Turns a file on disk into what a model is given, choosing the path by extension alone.
// process_file_for_ai encodes a picture as base64, hands a PDF's bytes to describe_pdf, and sends
// the text kinds through load_file_as_text to the loader for that extension. Each loader reads the
// file whole before converting it. The DOCX, RTF and HTML loaders here also reject a result of
// nothing but white space, so a blank document ends in an exception and not in an empty
// description.
std::string last_component(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Built on the first call and shared by later ones. The lookup below calls this twice, and its
// iterator may be compared with end() only because both calls return the same map.
const std::map<std::string, std::string>& image_types() {
  static const std::map<std::string, std::string> kTypes = {
      {".jpg", "image/jpeg"},  {".jpeg", "image/jpeg"}, {".png", "image/png"},
      {".gif", "image/gif"},   {".bmp", "image/bmp"},   {".webp", "image/webp"},
      {".tiff", "image/tiff"}, {".tif", "image/tiff"}};
  return kTypes;
}

// Keep this list in step with the branches of load_file_as_text: an extension added only there is
// refused before it gets that far.
bool is_text_kind(const std::string& ext) {
  return ext == ".docx" || ext == ".doc" || ext == ".rtf" || ext == ".txt" || ext == ".html" ||
         ext == ".htm";
}

}  // namespace

std::string extension_of(const std::string& file_path) {
  // The directories are cut off first, so a dot in one of them does not count: "v1.2/readme" gives
  // "", not ".2/readme".
  const std::string name = last_component(file_path);
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return "";
  std::string ext = name.substr(dot);
  for (auto& c : ext)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return ext;
}

FileDescription process_file_for_ai(const std::string& file_path) {
  const std::string ext = extension_of(file_path);
  const std::string name = last_component(file_path);
  if (const auto it = image_types().find(ext); it != image_types().end())
    return {"image", encode_base64(read_file(file_path)), name, it->second};
  if (ext == ".pdf") {
    std::string bytes;
    // Only the read is wrapped here. describe_pdf puts the same prefix on its own errors, so
    // calling it inside the try would double it.
    try {
      bytes = read_file(file_path);
    } catch (const std::exception& e) {
      throw std::runtime_error(std::string("Ошибка обработки PDF: ") + e.what());
    }
    return describe_pdf(bytes, name);
  }
  if (is_text_kind(ext)) return {"text", load_file_as_text(file_path), name, "text/plain"};
  throw std::runtime_error("Неподдерживаемый формат файла: " + ext);
}

std::string load_file_as_text(const std::string& file_path) {
  const std::string ext = extension_of(file_path);
  if (ext == ".docx") return load_docx(file_path);
  if (ext == ".doc") return load_doc(file_path);
  if (ext == ".rtf") return load_rtf(file_path);
  if (ext == ".txt") return load_txt(file_path);
  if (ext == ".html" || ext == ".htm") return load_html(file_path);
  throw std::runtime_error("Неподдерживаемый формат файла: " + ext);
}

std::string load_docx(const std::string& file_path) {
  std::string text = docx_to_text(read_file(file_path));
  if (trim_space(text).empty()) throw std::runtime_error("DOCX файл не содержит текста");
  return text;
}

std::string load_rtf(const std::string& file_path) {
  std::string text = rtf_to_text(drop_bad_utf8(read_file(file_path)));
  if (trim_space(text).empty()) throw std::runtime_error("RTF файл не содержит текста");
  return text;
}

std::string load_txt(const std::string& file_path) {
  auto text = decode_text_file(read_file(file_path));
  if (!text) throw std::runtime_error("Не удалось определить кодировку текстового файла");
  // The string lives inside the optional, so a plain return of *text would copy it.
  return std::move(*text);
}

std::string load_html(const std::string& file_path) {
  std::string text = html_to_text(read_file(file_path));
  if (trim_space(text).empty()) throw std::runtime_error("HTML файл не содержит текста");
  return text;
}

}  // namespace quillory::extract
