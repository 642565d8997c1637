/*
 * Turns the argument list into one CommandLine in a single pass from left to right, and supplies
 * the usage text. The environment's folder is stored first, so a later --data-dir simply
 * overwrites it, and a repeated one overwrites the earlier. Help, version or the first bad
 * argument ends the pass at once.
 */
#include "shell/command_line.h"

namespace quillory {

std::string usage_text() {
  return "Использование: quillory [--data-dir КАТАЛОГ]\n"
         "Quillory — контрагенты, договоры, счета и почта небольшой организации.\n"
         "Открывает окно программы и работает, пока оно открыто.\n"
         "\n"
         "  --data-dir КАТАЛОГ  каталог базы quillory.db и журнала quillory.log\n"
         "                      (или переменная QUILLORY_DATA_DIR; по умолчанию —\n"
         "                      текущий рабочий каталог); создаётся, если его нет\n"
         "  --help              показать эту справку и выйти\n"
         "  --version           показать версию и выйти\n";
}

CommandLine parse_command_line(const std::vector<std::string>& args, const char* env_data_dir) {
  CommandLine cl;
  if (env_data_dir && *env_data_dir) cl.data_dir = env_data_dir;
  // Edits cl through the reference and returns a copy, so a folder already read stays in the
  // refused result.
  auto refuse = [&cl](std::string why) {
    cl.action = CommandLine::Action::kRefuse;
    cl.error = std::move(why);
    return cl;
  };
  const std::string kDataDir = "--data-dir";
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      cl.action = CommandLine::Action::kHelp;
      return cl;
    }
    if (a == "--version") {
      cl.action = CommandLine::Action::kVersion;
      return cl;
    }
    if (a == kDataDir) {
      // The next argument is taken whatever it looks like: "--data-dir --help" names a folder
      // called "--help".
      if (i + 1 >= args.size() || args[i + 1].empty())
        return refuse("после --data-dir нужно указать каталог");
      cl.data_dir = args[++i];
      continue;
    }
    if (a.rfind(kDataDir + "=", 0) == 0) {
      // The name has 10 characters, so for "--data-dir=/srv/q" substr(11) leaves "/srv/q".
      const std::string dir = a.substr(kDataDir.size() + 1);
      if (dir.empty()) return refuse("после --data-dir нужно указать каталог");
      cl.data_dir = dir;
      continue;
    }
    // "--data-dirx" ends up here too, matching neither form above.
    if (a.rfind("-", 0) == 0) return refuse("неизвестный параметр «" + a + "»");
    return refuse("лишний аргумент «" + a + "»");
  }
  return cl;
}

}  // namespace quillory
