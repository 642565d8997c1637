#include "shell/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <mutex>

#include "util/c_handle.h"
#include "util/file_io.h"

namespace quillory {
namespace {

std::mutex g_mutex;
CHandle<std::FILE, std::fclose> g_file;

const char* level_name(LogLevel level) {
  switch (level) {
    case LogLevel::kDebug:
      return "DEBUG";
    case LogLevel::kInfo:
      return "INFO";
    case LogLevel::kWarning:
      return "WARNING";
    case LogLevel::kError:
      return "ERROR";
  }
  return "INFO";
}

// A message may carry text from a page or a mail server. Written as it
// is, a line break in it would start a line of its own that reads like a
// record of ours, so control characters are written as escapes instead:
// \n \r \t, other C0 controls and DEL as \xHH, and the Unicode line breaks
// (NEL, LINE and PARAGRAPH SEPARATOR) as \uHHHH. A backslash stays as it is.
void append_escaped(std::string& line, std::string_view message) {
  char hex[8];
  for (size_t i = 0; i < message.size(); ++i) {
    const auto c = static_cast<unsigned char>(message[i]);
    if (c == '\n') {
      line.append("\\n");
    } else if (c == '\r') {
      line.append("\\r");
    } else if (c == '\t') {
      line.append("\\t");
    } else if (c < 0x20 || c == 0x7f) {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      line.append(hex);
    } else if (c == 0xc2 && i + 1 < message.size() &&
               static_cast<unsigned char>(message[i + 1]) == 0x85) {
      line.append("\\u0085");
      ++i;
    } else if (c == 0xe2 && i + 2 < message.size() &&
               static_cast<unsigned char>(message[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(message[i + 2]) == 0xa8 ||
                static_cast<unsigned char>(message[i + 2]) == 0xa9)) {
      line.append(static_cast<unsigned char>(message[i + 2]) == 0xa8 ? "\\u2028" : "\\u2029");
      i += 2;
    } else {
      line.push_back(char(c));
    }
  }
}

}  // namespace

void log_init(const std::string& path) {
  // The log names counterparties, addresses and mail subjects: only its
  // owner may read it. A log left readable by an earlier version is
  // tightened the same way (a device such as /dev/null is left alone).
  UniqueFd fd = open_fd(path, O_WRONLY | O_APPEND | O_CREAT, S_IRUSR | S_IWUSR);
  struct stat st {};
  if (fd && ::fstat(fd.get(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0 &&
      st.st_uid == ::geteuid())
    ::fchmod(fd.get(), st.st_mode & 0700);  // a failure leaves the mode as it was
  std::FILE* file = fd ? ::fdopen(fd.get(), "a") : nullptr;
  if (file) fd.release();
  std::lock_guard<std::mutex> lock(g_mutex);
  g_file.reset(file);
}

std::string log_format_line(LogLevel level, std::string_view message) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t t = system_clock::to_time_t(now);
  const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm local{};
  localtime_r(&t, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  char millis[8];
  std::snprintf(millis, sizeof millis, ",%03d", int(ms));
  std::string line;
  line.reserve(40 + message.size());
  line.append(stamp).append(millis).append(" - ").append(level_name(level)).append(" - ");
  append_escaped(line, message);
  return line;
}

void log_write(LogLevel level, std::string_view message) {
  if (level < LogLevel::kInfo) return;
  std::string line = log_format_line(level, message);
  line.push_back('\n');
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_file) {
    std::fwrite(line.data(), 1, line.size(), g_file.get());
    std::fflush(g_file.get());
  }
  std::fwrite(line.data(), 1, line.size(), stderr);
}

}  // namespace quillory
