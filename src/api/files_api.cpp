// Moving files between the pages and the local disk: a file dropped on a
// page becomes a file in temp; a saved file opens in its usual application.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <stdexcept>

#include "api/exposed.h"
#include "bridge/ui_values.h"
#include "shell/paths.h"
#include "shell/process.h"
#include "util/encoding.h"
#include "util/file_io.h"
#include "util/text.h"

namespace quillory {
namespace {

std::string random_uuid_hex() {
  std::string b = random_bytes(16);
  b[6] = char((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = char((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return to_hex(b);
}

// Control characters never reach a stored file's name: a NUL would cut
// the name the system sees short of the path we answer with.
std::string without_control_characters(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) out.push_back(c);
  return out;
}

// Endings of files that the desktop's opener would run rather than show:
// launchers, scripts, programs and installers. A page can write any file
// into temp, so "open" must never mean "run".
bool is_launcher_or_program_name(const std::filesystem::path& path) {
  static const std::set<std::string> kRefused = {
      ".desktop", ".directory", ".sh",      ".bash",        ".zsh",         ".ksh",      ".csh",
      ".tcsh",    ".fish",      ".command", ".run",         ".bin",         ".appimage", ".py",
      ".pyw",     ".pyc",       ".pl",      ".rb",          ".php",         ".lua",      ".tcl",
      ".js",      ".mjs",       ".jar",     ".exe",         ".msi",         ".com",      ".bat",
      ".cmd",     ".ps1",       ".vbs",     ".vbe",         ".wsf",         ".wsh",      ".scr",
      ".pif",     ".lnk",       ".reg",     ".hta",         ".cpl",         ".msc",      ".deb",
      ".rpm",     ".snap",      ".flatpak", ".flatpakref",  ".flatpakrepo", ".apk",      ".service",
      ".app",     ".workflow",  ".scpt",    ".applescript", ".kdesktop"};
  return kRefused.count(ascii_lower(path.extension().string())) > 0;
}

// A program or launcher under an innocent name: the opener may look at the
// content as well as at the name.
bool looks_like_program(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string head(4096, '\0');
  in.read(head.data(), std::streamsize(head.size()));
  head.resize(size_t(in.gcount()));
  return head.rfind("#!", 0) == 0 ||
         head.rfind(
             "\x7f"
             "ELF",
             0) == 0 ||
         head.find("[Desktop Entry]") != std::string::npos;
}

// Why the file must not be handed to the opener; nullopt when it may.
std::optional<std::string> refusal_to_open(const std::filesystem::path& requested) {
  std::error_code ec;
  const auto real = std::filesystem::canonical(requested, ec);
  if (ec) return "Файл недоступен: " + ec.message();
  struct stat st {};
  if (::stat(real.c_str(), &st) != 0) return std::string("Файл недоступен");
  if (S_ISDIR(st.st_mode)) return std::string("Папки не открываются: укажите файл");
  if (!S_ISREG(st.st_mode)) return std::string("Открываются только обычные файлы");
  constexpr const char* kProgram =
      "Файл не открыт: программы, сценарии и ярлыки запуска из программы не открываются";
  if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0) return std::string(kProgram);
  if (is_launcher_or_program_name(requested) || is_launcher_or_program_name(real))
    return std::string(kProgram);
  if (looks_like_program(real)) return std::string(kProgram);
  return std::nullopt;
}

// Why no program will show the file: the desktop knows its type but no
// application for it (a ".sig" signature, a ".dwg" drawing on a computer
// without such a program). xdg-open would fail out of sight or hand the
// file to a web browser, and the user would see nothing happen. Nullopt
// when a program is known or the desktop cannot tell.
std::optional<std::string> no_application_for(const std::filesystem::path& path) {
  using namespace std::chrono_literals;
  if (find_program("xdg-mime").empty()) return std::nullopt;
  const CapturedRun type = run_captured({"xdg-mime", "query", "filetype", path.string()}, 5s, 4096);
  const std::string mime = std::string(trim_ascii(type.output));
  if (type.exit_status != 0 || mime.empty()) return std::nullopt;
  const CapturedRun app = run_captured({"xdg-mime", "query", "default", mime}, 5s, 4096);
  if (app.exit_status != 0 || !trim_ascii(app.output).empty()) return std::nullopt;
  const std::string ext = file_extension(path.filename().string());
  return "На этом компьютере нет программы, которая открывает такие файлы (" +
         (ext.empty() ? mime : ext + ", " + mime) +
         "). Сохраните файл и откройте его нужной программой или установите её.";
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

void add_files_api(Registry& registry, Database&) {
  registry.add({"process_base64_file",
                {{"base64_data", ParamKind::kText}, {"file_name", ParamKind::kText}},
                OnFailure::kResult},
               [](const Args& a) {
                 const auto data = a.text("base64_data");
                 const auto name = a.text("file_name");
                 if (!data) throw ConversionError("Не переданы данные файла");
                 if (!name) throw ConversionError("Не передано имя файла");
                 const std::string bytes = decode_base64_lenient(*data);
                 const auto temp = app_dir() / "temp";
                 std::filesystem::create_directories(temp);
                 const auto path =
                     temp / (random_uuid_hex() + file_extension(without_control_characters(*name)));
                 // A failed write (a full disk) leaves nothing behind to fill it further.
                 write_file_atomically(path, bytes);
                 return Json{{"success", true}, {"file_path", path.string()}, {"file_name", *name}};
               });

  registry.add({"open_file_with_default_app", {param::file_path}, OnFailure::kResult},
               [](const Args& a) {
                 const auto path = a.text("file_path");
                 std::error_code ec;
                 if (!path || path->empty() || !std::filesystem::exists(*path, ec))
                   return failure_result("Файл не найден на диске");
                 if (auto refusal = refusal_to_open(*path)) return failure_result(*refusal);
                 if (auto none = no_application_for(std::filesystem::absolute(*path)))
                   return failure_result(*none);
                 // An absolute path never starts with "-", so it cannot pass for an option.
                 // The opener may take its time (or never end, when it is the viewer
                 // itself); the page gets its answer at once.
                 start_detached({"xdg-open", std::filesystem::absolute(*path).string()});
                 return success_result();
               });
}

}  // namespace quillory
