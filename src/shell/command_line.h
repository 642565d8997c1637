#pragma once
// The program's command line: --help, --version and --data-dir DIR. Parsing
// only; main() acts on the result. A pure function, safe from any thread.
#include <filesystem>
#include <string>
#include <vector>

namespace quillory {

struct CommandLine {
  enum class Action { kRun, kHelp, kVersion, kRefuse };
  Action action = Action::kRun;
  // Where quillory.db and quillory.log live: --data-dir, else
  // QUILLORY_DATA_DIR, else the working directory ("").
  std::filesystem::path data_dir;
  // For kRefuse: what was wrong, one Russian sentence.
  std::string error;
};

// Reads the arguments after the program's name. An unknown option, a stray
// argument or --data-dir without a folder gives kRefuse; --help and
// --version win over everything after them. `env_data_dir` is
// QUILLORY_DATA_DIR's value (nullptr or empty when unset).
CommandLine parse_command_line(const std::vector<std::string>& args, const char* env_data_dir);

// The usage text printed by --help and, on standard error, after a refusal.
std::string usage_text();

}  // namespace quillory
