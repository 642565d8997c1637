// Moving files between the pages and the local disk: a file dropped on a
// page becomes a file in temp; a saved file opens in its usual application.
#include <openssl/rand.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "app/exposed.h"
#include "app/paths.h"
#include "app/process.h"
#include "app/ui_values.h"

namespace quillory {
namespace {

// 32 hex digits without dashes, used as the name of a file in temp, so that two dropped files of
// the same name stay apart.
std::string random_uuid_hex() {
  unsigned char b[16];
  if (RAND_bytes(b, sizeof b) != 1) throw std::runtime_error("Не удалось получить случайные байты");
  b[6] = (b[6] & 0x0f) | 0x40;  // version 4
  b[8] = (b[8] & 0x3f) | 0x80;  // RFC 4122 variant
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : b) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

// The last dot of the last path component counts, dot included: "docs/a.tar.gz" gives ".gz".
// Leading dots do not start an extension, so ".bashrc" and "..." give "". The result never holds a
// slash, so appending it to a generated name adds no folder.
std::string file_extension(const std::string& file_name) {
  const auto slash = file_name.find_last_of('/');
  const std::string last = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
  const auto first = last.find_first_not_of('.');
  if (first == std::string::npos) return "";
  const auto dot = last.find_last_of('.');
  return (dot == std::string::npos || dot < first) ? "" : last.substr(dot);
}

// Collects six bits per character in acc and writes three bytes after each fourth one. Padding is
// only counted here and compared at the end with the characters left over.
std::string decode_base64_lenient(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t acc = 0;
  size_t data_chars = 0;
  size_t pad = 0;
  for (unsigned char c : text) {
    if (c == '=') {
      ++pad;
      continue;
    }
    const int v = base64_value(c);
    if (v < 0) continue;  // line breaks and other noise are skipped
    if (pad) break;       // data after the padding ends the text
    acc = (acc << 6) | uint32_t(v);
    if (++data_chars % 4 == 0) {
      out.push_back(char((acc >> 16) & 0xff));
      out.push_back(char((acc >> 8) & 0xff));
      out.push_back(char(acc & 0xff));
      acc = 0;
    }
  }
  const size_t rest = data_chars % 4;
  // One leftover character holds six bits, too few for a byte, so it is refused whatever the
  // padding. Surplus "=" is accepted: "TWE==" decodes like "TWE=".
  if (rest == 1 || (rest == 2 && pad < 2) || (rest == 3 && pad < 1))
    throw std::runtime_error("Некорректные данные base64: неверное дополнение (padding)");
  if (rest == 2) out.push_back(char((acc >> 4) & 0xff));
  if (rest == 3) {
    out.push_back(char((acc >> 10) & 0xff));
    out.push_back(char((acc >> 2) & 0xff));
  }
  return out;
}

void bind_files_api(Registry& registry, Database&) {
  registry.bind("process_base64_file", [](const Args& a) {
    const auto data = to_text(a[0]);
    const auto name = to_text(a[1]);
    if (!data) throw ConversionError("Не переданы данные файла");
    if (!name) throw ConversionError("Не передано имя файла");
    // Decoding comes before the disk is touched, so bad base64 leaves no file behind.
    const std::string bytes = decode_base64_lenient(*data);
    const auto temp = app_dir() / "temp";
    std::filesystem::create_directories(temp);
    const auto path = temp / (random_uuid_hex() + file_extension(*name));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // Closing flushes the buffer, so the single test after it covers a failed open, write and
    // flush alike.
    out.close();
    if (!out) throw std::runtime_error("Не удалось записать файл " + path.string());
    return Json{{"success", true}, {"file_path", path.string()}, {"file_name", *name}};
  });

  // A missing file is an ordinary answer with success false, not an exception.
  registry.bind("open_file_with_default_app", [](const Args& a) {
    const auto path = to_text(a[0]);
    std::error_code ec;
    if (!path || path->empty() || !std::filesystem::exists(*path, ec))
      return Json{{"success", false}, {"error", "Файл не найден на диске"}};
    // An absolute path never starts with "-", so it cannot pass for an option.
    run_process({"xdg-open", std::filesystem::absolute(*path).string()});
    return Json{{"success", true}};
  });
}

}  // namespace quillory
