#include "util/file_io.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;

size_t files_in(const fs::path& folder) {
  return size_t(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(FileIo, WritesAWholeFileAndReadsItBack) {
  testing::TempDir dir;
  const auto path = dir / "a.pdf";
  write_file_atomically(path, "первая");
  write_file_atomically(path, std::string(100000, 'x'));
  EXPECT_EQ(std::string(100000, 'x'), read_file(path));
  struct stat st {};
  ASSERT_EQ(0, ::stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ(1u, files_in(dir.path()));  // nothing beside it
  EXPECT_THROW(write_file_atomically(dir / "no" / "such" / "folder", "x"), FileError);
}

// A disk that fills up halfway: the call fails, nothing of the new file is
// left to hold the disk full, and a file of that name keeps what it had.
// The child process has a file size limit of 1000 bytes (EFBIG stands in for
// ENOSPC: write() stops short the same way).
TEST(FileIo, AFailedWriteLeavesNothingBehind) {
  testing::TempDir dir;
  const auto kept = dir / "kept.txt";
  write_file_atomically(kept, "как было");
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    int failures = 0;
    for (const auto& path : {dir / "new.pdf", kept}) {
      try {
        write_file_atomically(path, std::string(4 * 1024 * 1024, 'x'));
      } catch (const FileError&) {
        ++failures;
      }
    }
    ::_exit(failures);
  }
  int status = 0;
  ASSERT_EQ(pid, ::waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(2, WEXITSTATUS(status)) << "both writes must fail";
  EXPECT_FALSE(fs::exists(dir / "new.pdf"));
  EXPECT_EQ("как было", read_file(kept));
  EXPECT_EQ(1u, files_in(dir.path()));
}

}  // namespace
}  // namespace quillory
