/*
 * Checks how log_format_line builds a line and how log_init, log_info and log_write put lines into
 * a file. The formatting tests need no file and work on the returned string. The file tests share
 * one process-wide logger, so each points it at a temporary path, writes, and then moves it to
 * /dev/null before reading the result back.
 */
#include "shell/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>
#include <thread>

#include "support/test_support.h"

namespace quillory {
namespace {

TEST(Log, LineFormat) {
  const std::string line = log_format_line(LogLevel::kError, "Ошибка get_company: нет");
  // regex_match must cover the whole string, so a trailing newline in the returned line would fail
  // here.
  EXPECT_TRUE(std::regex_match(
      line,
      std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - ERROR - Ошибка get_company: нет)")))
      << line;
  EXPECT_NE(std::string::npos, log_format_line(LogLevel::kInfo, "x").find(" - INFO - x"));
}

TEST(Log, ControlCharactersCannotForgeALine) {
  struct {
    const char* message;
    const char* written;
  } cases[] = {
      {"7\n2026-01-01 00:00:00,000 - INFO - вход", "7\\n2026-01-01 00:00:00,000 - INFO - вход"},
      {"a\r\nb", "a\\r\\nb"},
      {"таб\tконец", "таб\\tконец"},
      {"\x1b[31mкрасный", "\\x1b[31mкрасный"},
      {"del\x7f", "del\\x7f"},
      {"nel\xc2\x85ls\xe2\x80\xa8ps\xe2\x80\xa9", "nel\\u0085ls\\u2028ps\\u2029"},
      {"путь C:\\temp — «ок»", "путь C:\\temp — «ок»"},  // backslash and Cyrillic untouched
  };
  for (const auto& c : cases) {
    const std::string line = log_format_line(LogLevel::kError, c.message);
    // The date's hyphens have no spaces around them, so the first " - " is the one before the
    // level and the varying timestamp drops out of the comparison.
    EXPECT_EQ(std::string(" - ERROR - ") + c.written, line.substr(line.find(" - "))) << c.message;
  }
  // A NUL inside the message is escaped too, not cut.
  const std::string line = log_format_line(LogLevel::kInfo, std::string_view("a\0b", 3));
  EXPECT_NE(std::string::npos, line.find("a\\x00b")) << line;
}

TEST(Log, AppendsWholeLinesFromSeveralThreadsAndSkipsDebug) {
  testing::TempDir dir;
  const auto path = dir / "quillory.log";
  testing::write_file(path, "старая строка\n");
  log_init(path.string());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i)
        log_info("поток " + std::to_string(t) + " запись " + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  log_write(LogLevel::kDebug, "не пишется");
  log_init("/dev/null");

  const std::string text = testing::read_file(path);
  EXPECT_EQ(0u, text.find("старая строка\n"));
  EXPECT_EQ(std::string::npos, text.find("не пишется"));
  size_t lines = 0;
  std::regex shape(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - INFO - поток \d запись \d+)");
  std::istringstream in(text.substr(text.find('\n') + 1));
  for (std::string line; std::getline(in, line); ++lines)
    EXPECT_TRUE(std::regex_match(line, shape)) << line;
  // Four threads times 50 records. The old first line was cut off above, and a lost or split
  // record changes the count or breaks the shape.
  EXPECT_EQ(200u, lines);
}

// The log names counterparties and mail subjects: only its owner reads it,
// whether the file is new or was left readable by an earlier version.
TEST(Log, OnlyItsOwnerMayReadTheFile) {
  testing::TempDir dir;
  const auto fresh = dir / "new.log";
  const auto old = dir / "old.log";
  testing::write_file(old, "старая строка\n");
  ASSERT_EQ(0, ::chmod(old.c_str(), 0644));
  const mode_t umask_before = ::umask(0);  // nothing of the mode left to the umask
  for (const auto& path : {fresh, old}) {
    log_init(path.string());
    log_info("запись");
    log_init("/dev/null");
    struct stat st {};
    ASSERT_EQ(0, ::stat(path.c_str(), &st)) << path;
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(0600u, st.st_mode & 0777) << path;
    EXPECT_NE(std::string::npos, testing::read_file(path).find("INFO - запись")) << path;
  }
  ::umask(umask_before);
  EXPECT_EQ(0u, testing::read_file(old).find("старая строка\n"));
}

}  // namespace
}  // namespace quillory
