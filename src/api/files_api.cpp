// Moving files between the pages and the local disk: a file dropped on a
// page becomes a file in temp; a saved file opens in its usual application.
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "util/encoding.h"
#include "api/exposed.h"
#include "shell/paths.h"
#include "shell/process.h"
#include "bridge/ui_values.h"

namespace quillory {
namespace {

std::string random_uuid_hex() {
  std::string b = random_bytes(16);
  b[6] = char((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = char((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return to_hex(b);
}

}  // namespace

std::string file_extension(const std::string& file_name) {
  const auto slash = file_name.find_last_of('/');
  const std::string last = slash == std::string::npos ? file_name : file_name.substr(slash + 1);
  const auto first = last.find_first_not_of('.');
  if (first == std::string::npos) return "";
  const auto dot = last.find_last_of('.');
  return (dot == std::string::npos || dot < first) ? "" : last.substr(dot);
}

void bind_files_api(Registry& registry, Database&) {
  registry.bind("process_base64_file", [](const Args& a) {
    const auto data = a.text("base64_data");
    const auto name = a.text("file_name");
    if (!data) throw ConversionError("Не переданы данные файла");
    if (!name) throw ConversionError("Не передано имя файла");
    const std::string bytes = decode_base64_lenient(*data);
    const auto temp = app_dir() / "temp";
    std::filesystem::create_directories(temp);
    const auto path = temp / (random_uuid_hex() + file_extension(*name));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) throw std::runtime_error("Не удалось записать файл " + path.string());
    return Json{{"success", true}, {"file_path", path.string()}, {"file_name", *name}};
  });

  registry.bind("open_file_with_default_app", [](const Args& a) {
    const auto path = a.text("file_path");
    std::error_code ec;
    if (!path || path->empty() || !std::filesystem::exists(*path, ec))
      return failure_result("Файл не найден на диске");
    // An absolute path never starts with "-", so it cannot pass for an option.
    run_process({"xdg-open", std::filesystem::absolute(*path).string()});
    return success_result();
  });
}

}  // namespace quillory
