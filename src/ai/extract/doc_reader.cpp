// Word 97–2003 documents through the external program antiword: no
// library in Debian reads them, and antiword is small and packaged. No
// second reader is tried (see the README): catdoc, the only other packaged
// one, is also a program, reads fewer documents and adds nothing antiword
// misses.
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "ai/extract/extract.h"
#include "ai/extract/text_rules.h"
#include "shell/process.h"
#include "util/text.h"

namespace quillory::extract {
namespace {

constexpr std::chrono::seconds kTimeLimit{30};
constexpr size_t kMaxOutput = 64u << 20;

}  // namespace

std::string load_doc(const std::string& file_path) {
  // An absolute path never starts with "-", so the file's name cannot pass
  // for an option of antiword. The arguments go to the program as they are,
  // without a shell. "-m UTF-8.txt" makes antiword write UTF-8.
  const std::string path = std::filesystem::absolute(file_path).string();
  if (!find_program("antiword").empty()) {
    try {
      const CapturedRun run =
          run_captured({"antiword", "-m", "UTF-8.txt", path}, kTimeLimit, kMaxOutput);
      if (run.exit_status == 0 && !trim_space(run.output).empty()) return drop_bad_utf8(run.output);
    } catch (const std::runtime_error&) {
      // not started: the message below says what to install
    }
  }
  throw std::runtime_error(
      "Не удалось прочитать DOC файл. Для документов Word 97–2003 нужна программа antiword "
      "(пакет antiword: sudo apt install antiword); можно также сохранить документ в формате DOCX");
}

}  // namespace quillory::extract
