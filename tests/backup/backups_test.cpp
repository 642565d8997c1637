// Backups against real files: the live database in WAL mode, a folder of
// attachments, a key file, and zip files made by hand for the refusals.
#include "backup/backups.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <chrono>
#include <functional>

#include "support/test_support.h"

namespace quillory {
namespace {
namespace fs = std::filesystem;
using testing::add_company;
using testing::count_rows;
using testing::read_file;
using testing::TempDir;
using namespace std::chrono_literals;

// Writes a file, making its folders first.
void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  testing::write_file(path, content);
}

class BackupsTest : public ::testing::Test {
 protected:
  BackupsTest()
      : db((dir / "quillory.db").string()),
        places{dir / "quillory.db", dir / "app" / "attachments", dir / "app" / ".email_key",
               dir / "backups"},
        backups(db, places) {
    add_company(db, "ООО «Ромашка»");
    write_file(places.attachments / "acc1" / "msg1" / "счёт.pdf", "%PDF-1.4 первый");
    write_file(places.attachments / "acc1" / "msg2" / "акт.docx", std::string(300000, 'x'));
    write_file(places.key_file, "a2V5LW9mLXRoZS10ZXN0LWtleS1vZi10aGlydHktdHdvIQ==");
  }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& b : backups.list()) out.push_back(b.name);
    return out;
  }

  std::vector<std::string> folder_files() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(places.folder))
      out.push_back(e.path().filename().string());
    return out;
  }

  TempDir dir;
  Database db;
  BackupPlaces places;
  Backups backups;
};

TEST_F(BackupsTest, CreateWritesOneOwnerOnlyFileThatIsListed) {
  const BackupInfo made = backups.create(BackupKind::kManual);
  const auto listed = backups.list();
  ASSERT_EQ(1u, listed.size());
  EXPECT_EQ(made.name, listed[0].name);
  EXPECT_EQ(BackupKind::kManual, listed[0].kind);
  const fs::path file = places.folder / made.name;
  EXPECT_EQ(int64_t(fs::file_size(file)), made.size);
  EXPECT_EQ(made.size, listed[0].size);
  struct stat st {};
  ASSERT_EQ(0, ::stat(file.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777) << "the file holds the key of the stored passwords";
  // One file: no temporary copy of the database or half-written zip stays.
  EXPECT_EQ(std::vector<std::string>{made.name}, folder_files());
  EXPECT_NO_THROW(backups.check(made.name));
  const Json j = made.to_json();
  EXPECT_EQ("manual", j["kind"]);
  EXPECT_EQ(19u, j["created_at"].get<std::string>().size());
}

TEST_F(BackupsTest, RestoreBringsBackDatabaseAttachmentsAndKeyAndKeepsTheStateItReplaced) {
  const std::string key_before = read_file(places.key_file);
  const BackupInfo made =
      backups.create(BackupKind::kManual, std::chrono::system_clock::now() - 1h);

  // Everything changes after the backup: rows, attachments and the key.
  add_company(db, "ООО «Лютик»");
  fs::remove(places.attachments / "acc1" / "msg1" / "счёт.pdf");
  write_file(places.attachments / "acc2" / "new" / "новый.pdf", "новый");
  write_file(places.key_file, "другой ключ");
  // A connection that stays open across the restore sees the new content.
  Connection open_conn(db.db_path());

  backups.restore(made.name);

  EXPECT_EQ(1, count_rows(db, "companies"));
  {
    Statement st(open_conn, "SELECT name FROM companies");
    ASSERT_TRUE(st.step());
    EXPECT_EQ("ООО «Ромашка»", st.text("name"));
  }
  EXPECT_EQ("%PDF-1.4 первый", read_file(places.attachments / "acc1" / "msg1" / "счёт.pdf"));
  EXPECT_TRUE(std::string(300000, 'x') ==
              read_file(places.attachments / "acc1" / "msg2" / "акт.docx"));
  EXPECT_FALSE(fs::exists(places.attachments / "acc2"));
  EXPECT_EQ(key_before, read_file(places.key_file));
  struct stat st {};
  ASSERT_EQ(0, ::stat(places.key_file.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);

  // The replaced state was saved first as an automatic backup: restoring it
  // brings the later rows, files and key back.
  const auto listed = backups.list();
  ASSERT_EQ(2u, listed.size());
  EXPECT_EQ(BackupKind::kAuto, listed[0].kind);
  backups.restore(listed[0].name);
  EXPECT_EQ(2, count_rows(db, "companies"));
  EXPECT_EQ("новый", read_file(places.attachments / "acc2" / "new" / "новый.pdf"));
  EXPECT_FALSE(fs::exists(places.attachments / "acc1" / "msg1" / "счёт.pdf"));
  EXPECT_EQ("другой ключ", read_file(places.key_file));
  // Nothing of the unpacking stays beside the data.
  for (const auto& e : fs::directory_iterator(dir.path() / "app"))
    EXPECT_TRUE(e.path().filename() == "attachments" || e.path().filename() == ".email_key")
        << e.path();
}

// A zip file written entry by entry, for backups made wrong on purpose.
std::string make_zip(const std::vector<std::pair<std::string, std::string>>& entries,
                     const fs::path& at) {
  int err = 0;
  zip_t* za = zip_open(at.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  for (const auto& [name, data] : entries) {
    zip_source_t* src = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
  }
  zip_close(za);
  return read_file(at);
}

std::string manifest(const std::vector<std::pair<std::string, size_t>>& files) {
  Json m{{"format", "quillory-backup"}, {"version", 1}, {"files", Json::array()}};
  for (const auto& [path, size] : files) m["files"].push_back({{"path", path}, {"size", size}});
  return m.dump();
}

TEST_F(BackupsTest, RestoreRefusesDamagedOrForeignFilesAndChangesNothing) {
  const BackupInfo good = backups.create(BackupKind::kManual);
  const std::string good_bytes = read_file(places.folder / good.name);
  const std::string db_bytes = read_file(dir / "quillory.db");  // a sound database of ours
  const fs::path scratch = dir / "scratch.zip";

  struct Case {
    const char* what;
    std::function<std::string()> bytes;
    const char* message;
  } cases[] = {
      {"random bytes", [] { return std::string(5000, '\x5a'); }, "не является резервной копией"},
      {"an empty file", [] { return std::string(); }, "не является резервной копией"},
      {"a zip of someone else (a DOCX)",
       [&] {
         return make_zip({{"word/document.xml", "<w:document/>"}}, scratch);
       },
       "не является резервной копией"},
      {"the first half of a backup", [&] { return good_bytes.substr(0, good_bytes.size() / 2); },
       "повреждена"},
      {"a byte changed inside the backup",
       [&] {
         std::string b = good_bytes;
         b[b.size() / 3] ^= 0x55;
         return b;
       },
       "повреждена"},
      {"a listed file missing",
       [&] {
         return make_zip(
             {{"quillory-backup.json", manifest({{"quillory.db", 4}, {"attachments/a/b.pdf", 3}})},
              {"quillory.db", "SQLi"}},
             scratch);
       },
       "нет файла attachments/a/b.pdf"},
      {"a database that is no database",
       [&] {
         const std::string junk(8192, 'j');
         return make_zip({{"quillory-backup.json", manifest({{"quillory.db", junk.size()}})},
                          {"quillory.db", junk}},
                         scratch);
       },
       "повреждена"},
      {"a sound SQLite file of another program",
       [&] {
         const fs::path other = dir / "other.db";
         {
           Connection c(other.string());
           c.exec("CREATE TABLE notes (t TEXT); INSERT INTO notes VALUES ('x')");
         }
         const std::string o = read_file(other);
         return make_zip(
             {{"quillory-backup.json", manifest({{"quillory.db", o.size()}})}, {"quillory.db", o}},
             scratch);
       },
       "нет базы данных Quillory"},
      {"a path leaving the folder",
       [&] {
         return make_zip({{"quillory-backup.json",
                           manifest({{"quillory.db", db_bytes.size()}, {"../../evil", 1}})},
                          {"quillory.db", db_bytes},
                          {"../../evil", "x"}},
                         scratch);
       },
       "недопустимое имя"},
  };

  add_company(db, "ООО «После копии»");
  const std::string key = read_file(places.key_file);
  int n = 0;
  for (const auto& c : cases) {
    const std::string name = "quillory-2020-01-01_00-00-00-manual-" + std::to_string(++n) + ".qbk";
    write_file(places.folder / name, c.bytes());
    try {
      backups.restore(name);
      ADD_FAILURE() << c.what << ": restored";
    } catch (const BackupError& e) {
      EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message))
          << c.what << ": " << e.what();
      EXPECT_NE(std::string::npos, std::string(e.what()).find("Данные не изменены")) << c.what;
    }
    EXPECT_THROW(backups.check(name), BackupError) << c.what;
    EXPECT_EQ(2, count_rows(db, "companies")) << c.what;
    EXPECT_EQ(key, read_file(places.key_file)) << c.what;
    EXPECT_EQ("%PDF-1.4 первый", read_file(places.attachments / "acc1" / "msg1" / "счёт.pdf"))
        << c.what;
    // No automatic backup of the current state: nothing was about to change.
    for (const auto& b : backups.list()) EXPECT_EQ(BackupKind::kManual, b.kind) << c.what;
  }
}

TEST_F(BackupsTest, OnlyNamesOfBackupsInTheFolderAreTaken) {
  write_file(dir / "secret.txt", "x");
  const char* refused[] = {"../secret.txt",
                           "/etc/passwd",
                           "quillory.db",
                           "",
                           "quillory-2026-01-01_00-00-00-manual.qbk/../../secret.txt",
                           "quillory-2026-01-01_00-00-00-manual.qbk"};  // well formed, absent
  for (const char* name : refused) {
    EXPECT_THROW(backups.restore(name), BackupError) << name;
    EXPECT_FALSE(backups.remove(name)) << name;
  }
  EXPECT_TRUE(fs::exists(dir / "secret.txt"));
  const BackupInfo made = backups.create(BackupKind::kManual);
  EXPECT_TRUE(backups.remove(made.name));
  EXPECT_TRUE(backups.list().empty());
  EXPECT_FALSE(backups.remove(made.name));
}

TEST_F(BackupsTest, AutomaticBackupsAreDueAfterADayAndTheLastFifteenAreKept) {
  const auto t0 = std::chrono::system_clock::now() - 24h * 40;
  ASSERT_TRUE(backups.create_if_due(t0));
  EXPECT_FALSE(backups.create_if_due(t0 + 23h)) << "the newest is younger than a day";
  const BackupInfo manual = backups.create(BackupKind::kManual, t0 + 24h);
  EXPECT_FALSE(backups.create_if_due(t0 + 47h)) << "a manual backup counts as the newest";
  std::vector<std::string> autos{backups.list().back().name};
  for (int day = 2; day <= 17; ++day) {
    auto made = backups.create_if_due(t0 + 24h * day + 1h);
    ASSERT_TRUE(made) << day;
    autos.push_back(made->name);
  }
  // 17 automatic ones were made: the two oldest went, the manual one stayed.
  std::vector<std::string> expected(autos.rbegin(), autos.rbegin() + 15);
  expected.push_back(manual.name);
  EXPECT_EQ(expected, names());
}

TEST_F(BackupsTest, TheFolderSettingTakesOnlyAbsoluteWritableFolders) {
  EXPECT_EQ(dir / "backups", backup_folder(dir.path()));
  set_backup_folder(dir.path(), (dir / "usb" / "Копии").string());
  EXPECT_EQ(dir / "usb" / "Копии", backup_folder(dir.path()));
  EXPECT_TRUE(fs::is_directory(dir / "usb" / "Копии"));
  EXPECT_THROW(set_backup_folder(dir.path(), "relative/path"), BackupError);
  write_file(dir / "a-file", "x");
  EXPECT_THROW(set_backup_folder(dir.path(), (dir / "a-file").string()), BackupError);
  EXPECT_EQ(dir / "usb" / "Копии", backup_folder(dir.path())) << "a refused folder changes nothing";
  set_backup_folder(dir.path(), "  ");
  EXPECT_EQ(dir / "backups", backup_folder(dir.path()));
}

}  // namespace
}  // namespace quillory
