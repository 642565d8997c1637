/*
 * Works out locations from the environment afresh on each call, without checking that they exist;
 * a variable set to an empty string counts as unset.
 */
#include "shell/paths.h"

#include <cstdlib>
#include <string>

namespace quillory {
namespace {

const char* env(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

}  // namespace

std::filesystem::path resource_path(std::string_view relative_path) {
  const char* dir = env("QUILLORY_RESOURCE_DIR");
  std::filesystem::path base =
      dir ? std::filesystem::path(dir) : std::filesystem::path(QUILLORY_RESOURCE_DIR);
  return std::filesystem::absolute(base / std::string(relative_path));
}

std::filesystem::path app_dir() {
  if (const char* dir = env("QUILLORY_APP_DIR")) return std::filesystem::absolute(dir);
  if (const char* data = env("XDG_DATA_HOME")) return std::filesystem::path(data) / "quillory";
  if (const char* home = env("HOME"))
    return std::filesystem::path(home) / ".local" / "share" / "quillory";
  // Reached only when all three variables are unset or empty; made absolute so a later change of
  // working directory does not move a path already handed out.
  return std::filesystem::absolute(".quillory");
}

}  // namespace quillory
