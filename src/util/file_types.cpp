#include "util/file_types.h"

#include <utility>

#include "util/text.h"

namespace quillory {

std::string mime_type_for_name(std::string_view name) {
  // What a Russian office sends by mail: a receiving program picks its
  // viewer by this type, and octet-stream leaves the user to guess. Plain
  // text, CSV and HTML are left out: a text/* part without a charset is
  // read as ASCII, and a file in cp1251 or UTF-8 would show as gibberish.
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {"pdf", "application/pdf"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"ppt", "application/vnd.ms-powerpoint"},
      {"pptx", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
      {"odt", "application/vnd.oasis.opendocument.text"},
      {"ods", "application/vnd.oasis.opendocument.spreadsheet"},
      {"rtf", "application/rtf"},
      {"xml", "application/xml"},
      {"json", "application/json"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"bmp", "image/bmp"},
      {"webp", "image/webp"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
      {"svg", "image/svg+xml"},
      {"heic", "image/heic"},
      {"zip", "application/zip"},
      {"rar", "application/vnd.rar"},
      {"7z", "application/x-7z-compressed"},
      {"gz", "application/gzip"},
      {"tar", "application/x-tar"},
      {"eml", "message/rfc822"},
      {"mp3", "audio/mpeg"},
      {"mp4", "video/mp4"},
      // Signatures and certificates that come with documents from ЭДО.
      {"sig", "application/pkcs7-signature"},
      {"p7s", "application/pkcs7-signature"},
      {"cer", "application/pkix-cert"},
  };
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot + 1 == name.size()) return "application/octet-stream";
  const std::string ext = ascii_lower(name.substr(dot + 1));
  for (const auto& [e, type] : kTypes)
    if (e == ext) return std::string(type);
  return "application/octet-stream";
}

}  // namespace quillory
