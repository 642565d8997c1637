// A backup killed (SIGKILL) at random moments: whatever was listed must be a
// whole backup that passes the check, and the database must be as it was.
// The child is a fork of this test making backups one after another; the
// parent kills it after a random delay within the time of a few backups.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "backup/backups.h"
#include "support/test_support.h"

namespace quillory {
namespace {
namespace fs = std::filesystem;
using testing::count_rows;
using testing::TempDir;

void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  testing::write_file(path, content);
}

int rounds() {
  const char* v = std::getenv("QUILLORY_CRASH_ROUNDS");
  return v && *v ? std::atoi(v) : 50;
}

std::string integrity(const Database& db) {
  Connection conn = db.get_connection();
  Statement st(conn, "PRAGMA integrity_check");
  return st.step() ? st.text("integrity_check") : "";
}

TEST(BackupCrashTest, AKilledBackupIsNeverListedAndTheDatabaseStaysWhole) {
  TempDir dir;
  Database db((dir / "quillory.db").string());
  testing::fill_reference_lists(db, 3000);  // a few megabytes of rows
  const BackupPlaces places{dir / "quillory.db", dir / "app" / "attachments",
                            dir / "app" / ".email_key", dir / "backups"};
  std::mt19937 random(20261216);
  std::string noise(1 << 20, '\0');
  for (auto& c : noise) c = char(random());
  for (int i = 0; i < 6; ++i)
    write_file(places.attachments / std::to_string(i) / "file.bin", noise);
  write_file(places.key_file, "a2V5LW9mLXRoZS10ZXN0LWtleS1vZi10aGlydHktdHdvIQ==");
  const int64_t companies = count_rows(db, "companies");

  Backups backups(db, places);
  const auto start = std::chrono::steady_clock::now();
  backups.remove(backups.create(BackupKind::kManual).name);
  const auto one = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count();

  const int n = rounds();
  int listed_total = 0;
  for (int round = 0; round < n; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Killed long before this ends; each backup gets its own name.
      Database child_db(db.db_path());
      Backups child_backups(child_db, places);
      for (int i = 0; i < 1000; ++i)
        child_backups.create(i % 2 ? BackupKind::kAuto : BackupKind::kManual);
      _exit(0);
    }
    std::uniform_int_distribution<int64_t> delay(0, one * 2);
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round;

    for (const auto& b : backups.list()) {
      EXPECT_NO_THROW(backups.check(b.name)) << "round " << round << ": " << b.name;
      backups.remove(b.name);
      ++listed_total;
    }
    ASSERT_EQ("ok", integrity(db)) << "round " << round;
    ASSERT_EQ(companies, count_rows(db, "companies")) << "round " << round;
  }
  // The next backup clears what the killed ones left behind.
  const BackupInfo last = backups.create(BackupKind::kManual);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(places.folder))
    left.push_back(e.path().filename().string());
  EXPECT_EQ(std::vector<std::string>{last.name}, left);
  std::cout << "[ MEASURED ] " << n << " kills, one backup " << one / 1000 << " ms, "
            << listed_total << " finished backups checked\n";
}

}  // namespace
}  // namespace quillory
