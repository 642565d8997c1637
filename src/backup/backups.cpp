// Backups: one zip file per backup (libzip), written beside its final name
// and renamed only after it was read back and checked.
#include "backup/backups.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "secrets/secrets.h"
#include "shell/log.h"
#include "shell/paths.h"
#include "util/c_handle.h"
#include "util/file_io.h"

namespace quillory {
namespace fs = std::filesystem;
namespace {

using ZipPtr = CHandle<zip_t, zip_discard>;
using ZipFilePtr = CHandle<zip_file_t, zip_fclose>;
using SqlitePtr = CHandle<sqlite3, sqlite3_close_v2>;

// Marks a zip as one of ours; a zip without it is a foreign file.
constexpr const char* kManifestName = "quillory-backup.json";
constexpr const char* kFormat = "quillory-backup";
constexpr int kFormatVersion = 1;
constexpr const char* kDatabaseEntry = "quillory.db";
constexpr const char* kKeyEntry = "email_key";
constexpr const char* kAttachmentsPrefix = "attachments/";
constexpr const char* kSuffix = ".qbk";
// Appended to the final name while a backup is being written. A name ending in ".qbk.part" does
// not match name_pattern, so an unfinished file is neither listed nor accepted by name.
constexpr const char* kPartSuffix = ".part";

// quillory-2026-03-12_14-05-09-manual.qbk, with -2, -3… when two backups
// are made within one second. The name alone is trusted for listing: it
// carries the time and the kind, and nothing else may be passed as a name.
const std::regex& name_pattern() {
  // Groups 1 to 6 are the date and time, 7 the kind, 8 the optional counter; info_from_name relies
  // on this numbering. The pattern admits no slash, so a matching name stays inside the backup
  // folder.
  static const std::regex re(
      R"(quillory-(\d{4})-(\d{2})-(\d{2})_(\d{2})-(\d{2})-(\d{2})-(auto|manual)(-\d{1,4})?\.qbk)");
  return re;
}

// One mutex for the whole process, not one per Backups object, because AutomaticBackups makes a
// fresh object for each pass. It is not recursive: code that holds it must call create_locked, as
// create would lock it again.
std::mutex& operation_mutex() {
  static std::mutex m;
  return m;
}

// Separate from the operation mutex, which is held for a whole backup: progress() can then be read
// while one is running.
std::mutex progress_mutex;
BackupProgress current_progress;

void set_progress(bool running, const std::string& stage, int64_t done) {
  std::lock_guard<std::mutex> lock(progress_mutex);
  current_progress.running = running;
  current_progress.stage = stage;
  current_progress.done = std::clamp<int64_t>(done, 0, 1000);
}

// Clears the progress when an operation ends, however it ends.
struct ProgressScope {
  // Declared after the lock in each operation, so it runs before the mutex is released and cannot
  // wipe the progress of the next operation.
  ~ProgressScope() { set_progress(false, "", 0); }
};

std::string local_time_text(std::chrono::system_clock::time_point t, const char* format) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, format, &tm);
  return buf;
}

// Nullopt for a name that is not a backup's. Time and kind come from the name, so copying a backup
// does not change them: "quillory-2026-03-12_14-05-09-auto.qbk" gives "2026-03-12 14:05:09". A
// size that cannot be read becomes 0.
std::optional<BackupInfo> info_from_name(const fs::path& file) {
  const std::string name = file.filename().string();
  std::smatch m;
  if (!std::regex_match(name, m, name_pattern())) return std::nullopt;
  BackupInfo info;
  info.name = name;
  info.created_at = m[1].str() + "-" + m[2].str() + "-" + m[3].str() + " " + m[4].str() + ":" +
                    m[5].str() + ":" + m[6].str();
  info.kind = m[7].str() == "auto" ? BackupKind::kAuto : BackupKind::kManual;
  std::error_code ec;
  info.size = int64_t(fs::file_size(file, ec));
  if (ec) info.size = 0;
  return info;
}

// Reads created_at back as local time. struct tm counts years from 1900 and months from 0, so
// 2026-03 becomes 126 and 2. tm_isdst = -1 lets mktime work out whether summer time applied.
std::chrono::system_clock::time_point time_of(const BackupInfo& info) {
  std::tm tm{};
  std::sscanf(info.created_at.c_str(), "%d-%d-%d %d:%d:%d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
              &tm.tm_hour, &tm.tm_min, &tm.tm_sec);
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

[[noreturn]] void zip_failure(const std::string& what, zip_error_t* error) {
  throw BackupError(what + ": " + zip_error_strerror(error));
}

// Best effort: a path that cannot be opened is passed over. A folder is synced on its own because
// a rename is recorded in the folder, not in the file.
void sync_path(const fs::path& path, bool directory) {
  const int fd = ::open(path.c_str(), (directory ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void remove_quietly(const fs::path& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

// A file or folder removed when this guard goes, unless released.
struct Leftover {
  // An empty path means nothing to remove; clearing it releases the guard. Otherwise the removal
  // also happens when an exception passes.
  fs::path path;
  ~Leftover() {
    if (!path.empty()) remove_quietly(path);
  }
};

// ---- reading a database copy ----

// Nullopt when the file is a sound database of ours; else why it is not.
std::optional<std::string> database_problem(const fs::path& file) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
  // SQLite may hand back a handle even when opening fails, so it gets its owner before rc is
  // looked at.
  SqlitePtr db(raw);
  if (rc != SQLITE_OK) return std::string("база данных не открывается");
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db.get(), "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK)
    return std::string("файл базы данных повреждён (") + sqlite3_errmsg(db.get()) + ")";
  std::string verdict;
  // A sound file yields one row, "ok"; a damaged one yields a row per problem. Nothing more is
  // added once 400 bytes are reached, which keeps the message short.
  while (sqlite3_step(st) == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(st, 0);
    if (text && verdict.size() < 400) verdict += std::string(reinterpret_cast<const char*>(text));
  }
  // sqlite3_finalize returns the error of the last step, so a check that broke off is told apart
  // from one that ran to its end.
  const int step_rc = sqlite3_finalize(st);
  if (step_rc != SQLITE_OK)
    return std::string("файл базы данных повреждён (") + sqlite3_errmsg(db.get()) + ")";
  if (verdict != "ok") return "проверка базы данных нашла ошибки (" + verdict + ")";
  // Ours: the tables every version of the program has.
  const char* sql =
      "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name IN ('companies', "
      "'settings', 'invoices', 'contracts')";
  int found = 0;
  if (sqlite3_prepare_v2(db.get(), sql, -1, &st, nullptr) == SQLITE_OK) {
    if (sqlite3_step(st) == SQLITE_ROW) found = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
  }
  if (found != 4) return std::string("в копии нет базы данных Quillory");
  return std::nullopt;
}

// ---- writing ----

struct Entry {
  std::string name;  // inside the zip
  fs::path source;
  int64_t size = 0;
};

// An absent folder gives an empty list, so a program without attachments can still be backed up.
// Names are relative to root, with forward slashes: root/12/a.pdf becomes "attachments/12/a.pdf".
std::vector<Entry> attachment_entries(const fs::path& root) {
  std::vector<Entry> out;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    // Only regular files: a link could pull in anything on the disk.
    if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
    const std::string rel = fs::relative(it->path(), root, ec).generic_string();
    if (ec || rel.empty()) continue;
    out.push_back({kAttachmentsPrefix + rel, it->path(), int64_t(it->file_size(ec))});
  }
  return out;
}

// Only registers the file: libzip reads it at zip_close, so each source, the database snapshot
// included, must stay in place until then. A successful zip_file_add takes over the source; after
// a failure it is still ours to free.
void add_file(zip_t* za, const Entry& e, bool compress) {
  zip_source_t* src = zip_source_file(za, e.source.c_str(), 0, -1);
  if (!src) zip_failure("Не удалось прочитать " + e.source.string(), zip_get_error(za));
  const zip_int64_t index = zip_file_add(za, e.name.c_str(), src, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    zip_source_free(src);
    zip_failure("Не удалось добавить в копию " + e.source.string(), zip_get_error(za));
  }
  // Attachments are mostly PDF, JPEG and office files, already compressed:
  // storing them spares minutes on gigabytes. The database packs well.
  zip_set_file_compression(za, zip_uint64_t(index), compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                           compress ? 1 : 0);
}

void zip_progress(zip_t*, double fraction, void*) {
  set_progress(true, "Запись резервной копии", 100 + int64_t(fraction * 800));
}

// ---- reading a backup ----

struct OpenedBackup {
  ZipPtr zip;
  Json manifest;
};

[[noreturn]] void refuse_damaged(const std::string& why) {
  throw BackupError("Резервная копия повреждена: " + why + ". Данные не изменены");
}
[[noreturn]] void refuse_foreign() {
  throw BackupError("Файл не является резервной копией Quillory. Данные не изменены");
}

// Opens the zip and judges it by its manifest alone; callers run check_listed_files next, before
// using any entry. No manifest, or one that does not parse or names another format, means a
// foreign file; a manifest whose bytes cannot be read means a damaged backup.
OpenedBackup open_backup(const fs::path& file) {
  int error_code = 0;
  OpenedBackup b;
  b.zip.reset(zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error_code));
  if (!b.zip) {
    // A zip cut short has lost its central directory, so libzip takes it
    // for no zip at all; its first bytes still say what it was.
    if (error_code == ZIP_ER_NOZIP) {
      char head[4] = {};
      std::ifstream in(file, std::ios::binary);
      in.read(head, sizeof head);
      if (in && std::string_view(head, 4) == std::string_view("PK\x03\x04", 4))
        refuse_damaged("архив обрезан или повреждён");
      refuse_foreign();
    }
    zip_error_t error;
    zip_error_init_with_code(&error, error_code);
    const std::string why = zip_error_strerror(&error);
    zip_error_fini(&error);
    refuse_damaged("архив не читается (" + why + ")");
  }
  zip_stat_t st;
  zip_stat_init(&st);
  // The size is tested before a buffer of that size is allocated: an entry above 64 MiB, or of
  // unknown size, is not taken for our manifest.
  if (zip_stat(b.zip.get(), kManifestName, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
      st.size > 64 * 1024 * 1024)
    refuse_foreign();
  ZipFilePtr f(zip_fopen(b.zip.get(), kManifestName, 0));
  if (!f) refuse_damaged("опись копии не читается");
  std::string text(size_t(st.size), '\0');
  if (zip_fread(f.get(), text.data(), st.size) != zip_int64_t(st.size))
    refuse_damaged("опись копии не читается");
  try {
    b.manifest = Json::parse(text);
  } catch (const std::exception&) {
    refuse_foreign();
  }
  if (!b.manifest.is_object() || b.manifest.value("format", "") != kFormat) refuse_foreign();
  if (b.manifest.value("version", 0) > kFormatVersion)
    throw BackupError("Резервная копия сделана более новой версией программы. Данные не изменены");
  if (!b.manifest.contains("files") || !b.manifest["files"].is_array())
    refuse_damaged("в описи нет списка файлов");
  return b;
}

// Every file the manifest lists is in the zip with its size, the database
// among them; names stay inside the zip's own tree.
void check_listed_files(const OpenedBackup& b) {
  bool has_database = false;
  for (const Json& f : b.manifest["files"]) {
    if (!f.is_object() || !f.contains("path") || !f["path"].is_string())
      refuse_damaged("неверная запись в описи");
    const std::string path = f["path"].get<std::string>();
    const fs::path p(path);
    if (p.is_absolute() || path.find("..") != std::string::npos)
      refuse_damaged("недопустимое имя файла " + path);
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(b.zip.get(), path.c_str(), 0, &st) != 0) refuse_damaged("нет файла " + path);
    // A missing size reads as -1 and is refused as a mismatch too.
    if (f.value("size", int64_t(-1)) != int64_t(st.size))
      refuse_damaged("размер файла " + path + " не совпадает с описью");
    if (path == kDatabaseEntry) has_database = true;
  }
  if (!has_database) refuse_damaged("нет файла базы данных");
}

// Writes one entry to `target` (mode 0600); a CRC mismatch or short read
// refuses the backup as damaged.
void extract(zip_t* za, const std::string& name, const fs::path& target) {
  ZipFilePtr f(zip_fopen(za, name.c_str(), 0));
  if (!f) refuse_damaged("не читается файл " + name);
  fs::create_directories(target.parent_path());
  // The mode counts only when the file is created; an existing one is truncated and keeps its
  // mode. create_locked uses this to unpack the database over its own snapshot.
  const int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) throw BackupError("Не удалось записать файл " + target.string());
  std::vector<char> buf(1 << 20);
  bool ok = true;
  for (;;) {
    // libzip compares the CRC when the entry's end is reached, so a mismatch shows as a negative
    // count after the data has already been written. The target is then left for the caller's
    // Leftover guard to remove.
    const zip_int64_t n = zip_fread(f.get(), buf.data(), buf.size());
    if (n < 0) {
      ::close(fd);
      refuse_damaged("файл " + name + " не читается (" +
                     zip_error_strerror(zip_file_get_error(f.get())) + ")");
    }
    if (n == 0) break;
    if (!write_all(fd, std::string_view(buf.data(), size_t(n)))) ok = false;
  }
  if (::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (!ok) throw BackupError("Не удалось записать файл " + target.string());
}

// A hidden neighbour in the same folder: "/data/quillory.db" with ".restore" gives
// "/data/.quillory.db.restore".
fs::path sibling(const fs::path& p, const std::string& suffix) {
  return p.parent_path() / ("." + p.filename().string() + suffix);
}

bool valid_name(const std::string& name) { return std::regex_match(name, name_pattern()); }

}  // namespace

Json BackupInfo::to_json() const {
  return Json{{"name", name},
              {"created_at", created_at},
              {"size", size},
              {"kind", kind == BackupKind::kAuto ? "auto" : "manual"}};
}

Json BackupProgress::to_json() const {
  return Json{{"running", running}, {"stage", stage}, {"done", done}, {"total", total}};
}

Backups::Backups(Database& db, BackupPlaces places) : db_(db), places_(std::move(places)) {}

BackupProgress Backups::progress() {
  std::lock_guard<std::mutex> lock(progress_mutex);
  return current_progress;
}

BackupInfo Backups::create(BackupKind kind, std::chrono::system_clock::time_point now) {
  std::lock_guard<std::mutex> lock(operation_mutex());
  ProgressScope scope;
  return create_locked(kind, now);
}

// Needs operation_mutex held by the caller. Writes to a ".part" file, reads that back and renames
// it only when the check passes. A failure up to then leaves the earlier backups alone, since
// pruning comes after the rename.
BackupInfo Backups::create_locked(BackupKind kind, std::chrono::system_clock::time_point now) {
  const fs::path& folder = places_.folder;
  std::error_code ec;
  if (!fs::exists(folder, ec)) {
    fs::create_directories(folder, ec);
    if (ec)
      throw BackupError("Не удалось создать папку резервных копий " + folder.string() + ": " +
                        ec.message());
    // Copies hold the key of the stored passwords: the folder is the owner's.
    ::chmod(folder.c_str(), 0700);
  }
  // Leftovers of a backup that was interrupted (a crash, a kill).
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    const std::string n = it->path().filename().string();
    // Searched for anywhere in the name, not just at its end, because the database snapshot ends
    // in ".qbk.part-db".
    if (n.find(std::string(kSuffix) + kPartSuffix) != std::string::npos) remove_quietly(it->path());
  }

  const std::string kind_text = kind == BackupKind::kAuto ? "auto" : "manual";
  const std::string stem =
      "quillory-" + local_time_text(now, "%Y-%m-%d_%H-%M-%S") + "-" + kind_text;
  std::string name = stem + kSuffix;
  // A second backup within one second gets "-2", the next "-3". The bound keeps the counter within
  // the four digits name_pattern allows.
  for (int n = 2; fs::exists(folder / name) && n < 10000; ++n)
    name = stem + "-" + std::to_string(n) + kSuffix;
  const fs::path final_path = folder / name;
  const fs::path part = folder / (name + kPartSuffix);
  const fs::path db_copy = folder / (name + kPartSuffix + "-db");
  Leftover part_guard{part}, db_guard{db_copy};

  // A consistent snapshot of the live database: VACUUM INTO reads inside
  // one read transaction, which in WAL mode blocks no writer.
  set_progress(true, "Копия базы данных", 0);
  {
    Connection conn(db_.db_path());
    // VACUUM INTO refuses a target that already holds data, so db_copy must not exist with
    // contents at this point.
    Statement st(conn, "VACUUM INTO ?");
    st.bind(1, db_copy.string());
    st.run();
  }
  set_progress(true, "Копия базы данных", 100);

  std::vector<Entry> entries;
  entries.push_back({kDatabaseEntry, db_copy, int64_t(fs::file_size(db_copy))});
  for (auto& e : attachment_entries(places_.attachments)) entries.push_back(std::move(e));
  if (fs::is_regular_file(places_.key_file, ec))
    entries.push_back({kKeyEntry, places_.key_file, int64_t(fs::file_size(places_.key_file))});

  Json manifest{{"format", kFormat},
                {"version", kFormatVersion},
                {"created_at", local_time_text(now, "%Y-%m-%d %H:%M:%S")},
                {"kind", kind_text},
                {"files", Json::array()}};
  for (const auto& e : entries) manifest["files"].push_back({{"path", e.name}, {"size", e.size}});
  // zip_source_buffer is called with 0 as its last argument and so keeps a pointer to this text
  // instead of taking it over: the string must outlive zip_close, and therefore stands outside the
  // block.
  const std::string manifest_text = manifest.dump(1);

  {
    int error_code = 0;
    ZipPtr za(zip_open(part.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error_code));
    if (!za) throw BackupError("Не удалось создать файл резервной копии в " + folder.string());
    zip_source_t* src = zip_source_buffer(za.get(), manifest_text.data(), manifest_text.size(), 0);
    if (!src || zip_file_add(za.get(), kManifestName, src, ZIP_FL_ENC_UTF_8) < 0) {
      if (src) zip_source_free(src);
      zip_failure("Не удалось записать опись копии", zip_get_error(za.get()));
    }
    for (const auto& e : entries) add_file(za.get(), e, e.name == kDatabaseEntry);
    zip_register_progress_callback_with_state(za.get(), 0.01, zip_progress, nullptr, nullptr);
    // The actual writing happens here, with zip_progress called along the way. On failure the
    // archive stays open, so its error can still be read and ZipPtr discards it.
    if (zip_close(za.get()) != 0)
      zip_failure("Не удалось записать резервную копию", zip_get_error(za.get()));
    (void)za.release();  // zip_close freed it
  }
  ::chmod(part.c_str(), 0600);

  // Read back before it gets its name: what is listed can be restored.
  set_progress(true, "Проверка копии", 900);
  {
    OpenedBackup b = open_backup(part);
    check_listed_files(b);
    // The snapshot has been read into the zip by now, so its file is reused for the unpacked copy:
    // what database_problem tests has gone through compression and back.
    extract(b.zip.get(), kDatabaseEntry, db_copy);
    if (auto problem = database_problem(db_copy)) refuse_damaged(*problem);
  }
  // Contents first, then the name: after a power cut the final name should not point to data that
  // never reached the disk. The folder sync then makes the rename itself last.
  sync_path(part, false);
  fs::rename(part, final_path);
  sync_path(folder, true);
  part_guard.path.clear();

  if (kind == BackupKind::kAuto) {
    std::vector<BackupInfo> autos;
    for (auto& b : list())
      if (b.kind == BackupKind::kAuto) autos.push_back(b);
    // list() is newest first, so the entries from index kKeptAutomaticBackups on are the oldest.
    // Manual backups are not in autos and are kept.
    for (size_t i = kKeptAutomaticBackups; i < autos.size(); ++i)
      remove_quietly(folder / autos[i].name);
  }
  log_info("Создана резервная копия " + final_path.string());
  auto info = info_from_name(final_path);
  return *info;
}

// Goes by file names and opens no backup, so a damaged one is listed too. A folder that cannot be
// read gives an empty list.
std::vector<BackupInfo> Backups::list() const {
  std::vector<std::pair<BackupInfo, fs::file_time_type>> found;
  std::error_code ec;
  for (auto it = fs::directory_iterator(places_.folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    if (auto info = info_from_name(it->path()))
      found.emplace_back(std::move(*info), it->last_write_time(ec));
  }
  // Newest first. Two backups of one second (the state saved by a restore
  // and a manual one just before) are told apart by when they were written.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    // The fields are padded with zeros and run from year to second, so text order is time order.
    if (a.first.created_at != b.first.created_at) return a.first.created_at > b.first.created_at;
    return a.second > b.second;
  });
  std::vector<BackupInfo> out;
  for (auto& [info, time] : found) out.push_back(std::move(info));
  return out;
}

void Backups::check(const std::string& name) const {
  if (!valid_name(name)) throw BackupError("Нет резервной копии с именем «" + name + "»");
  const fs::path file = places_.folder / name;
  if (!fs::is_regular_file(file)) throw BackupError("Нет резервной копии с именем «" + name + "»");
  OpenedBackup b = open_backup(file);
  check_listed_files(b);
  const fs::path db_copy = places_.folder / (name + kPartSuffix + "-check");
  Leftover guard{db_copy};
  // Reading each entry to its end makes libzip compare its CRC.
  for (const Json& f : b.manifest["files"]) {
    const std::string path = f["path"].get<std::string>();
    if (path == kDatabaseEntry) {
      extract(b.zip.get(), path, db_copy);
    } else {
      ZipFilePtr zf(zip_fopen(b.zip.get(), path.c_str(), 0));
      if (!zf) refuse_damaged("не читается файл " + path);
      std::vector<char> buf(1 << 20);
      zip_int64_t n = 0;
      while ((n = zip_fread(zf.get(), buf.data(), buf.size())) > 0) {
      }
      if (n < 0) refuse_damaged("файл " + path + " не читается");
    }
  }
  if (auto problem = database_problem(db_copy)) refuse_damaged(*problem);
}

bool Backups::remove(const std::string& name) {
  if (!valid_name(name)) return false;
  std::lock_guard<std::mutex> lock(operation_mutex());
  std::error_code ec;
  const bool removed = fs::remove(places_.folder / name, ec);
  if (removed) log_info("Удалена резервная копия " + name);
  return removed && !ec;
}

std::optional<BackupInfo> Backups::create_if_due(std::chrono::system_clock::time_point now) {
  std::lock_guard<std::mutex> lock(operation_mutex());
  const auto backups = list();
  // The newest backup of either kind counts: a manual one made at 10:00 holds off the automatic
  // one until 10:00 the next day. The lock spans this test and the writing, so two callers cannot
  // both find a backup due.
  if (!backups.empty() && now - time_of(backups.front()) < std::chrono::hours(24))
    return std::nullopt;
  ProgressScope scope;
  return create_locked(BackupKind::kAuto, now);
}

// Works in three steps: unpack and check beside the current data, save the current state as an
// automatic backup, then swap database, attachments and key in that order. A failure in the first
// two steps leaves the current data as it was.
void Backups::restore(const std::string& name) {
  if (!valid_name(name)) throw BackupError("Нет резервной копии с именем «" + name + "»");
  std::lock_guard<std::mutex> lock(operation_mutex());
  ProgressScope scope;
  const fs::path file = places_.folder / name;
  if (!fs::is_regular_file(file)) throw BackupError("Нет резервной копии с именем «" + name + "»");

  // Everything is unpacked beside its place (same file system, so the swap
  // is a rename) and checked before anything current is touched.
  set_progress(true, "Проверка копии", 0);
  const fs::path staged_db = sibling(places_.database, ".restore");
  const fs::path staged_attachments = sibling(places_.attachments, ".restore");
  const fs::path staged_key = sibling(places_.key_file, ".restore");
  // Files left from an interrupted restore would otherwise be moved in along with the restored
  // ones. The database and key need no clearing, since extract truncates them.
  remove_quietly(staged_attachments);
  Leftover db_guard{staged_db}, attachments_guard{staged_attachments}, key_guard{staged_key};
  bool has_key = false;
  {
    OpenedBackup b = open_backup(file);
    check_listed_files(b);
    const auto& files = b.manifest["files"];
    size_t done = 0;
    for (const Json& f : files) {
      const std::string path = f["path"].get<std::string>();
      if (path == kDatabaseEntry) {
        extract(b.zip.get(), path, staged_db);
      } else if (path == kKeyEntry) {
        extract(b.zip.get(), path, staged_key);
        has_key = true;
      } else if (path.rfind(kAttachmentsPrefix, 0) == 0) {
        extract(b.zip.get(), path,
                staged_attachments / fs::path(path.substr(std::string(kAttachmentsPrefix).size())));
      }
      set_progress(true, "Проверка копии",
                   int64_t(++done * 400 / std::max<size_t>(files.size(), 1)));
    }
    if (auto problem = database_problem(staged_db)) refuse_damaged(*problem);
  }

  // The current state stays recoverable whatever the restored one holds.
  set_progress(true, "Копия текущих данных", 400);
  try {
    // create_locked rather than create, as the mutex is already held. It also prunes old automatic
    // backups and may delete the very one being restored; its contents are already unpacked by
    // then, so the restore goes on.
    create_locked(BackupKind::kAuto, std::chrono::system_clock::now());
  } catch (const std::exception& e) {
    throw BackupError(std::string("Не удалось сохранить текущие данные перед восстановлением (") +
                      e.what() + "). Данные не изменены");
  }

  set_progress(true, "Восстановление", 900);
  db_.replace_contents_from(staged_db.string());

  const fs::path old_attachments = sibling(places_.attachments, ".replaced");
  remove_quietly(old_attachments);
  std::error_code ec;
  fs::create_directories(places_.attachments.parent_path(), ec);
  // The current folder is moved aside rather than merged, so files added after the backup
  // disappear with it. A backup without attachments leaves no attachments folder.
  if (fs::exists(places_.attachments)) fs::rename(places_.attachments, old_attachments);
  if (fs::exists(staged_attachments)) fs::rename(staged_attachments, places_.attachments);
  remove_quietly(old_attachments);
  // A backup without a key file had its key in the system's credential
  // store (or no stored password at all): the current key is kept then.
  if (has_key) {
    fs::create_directories(places_.key_file.parent_path(), ec);
    fs::rename(staged_key, places_.key_file);
    forget_protection_key();
  }
  log_info("Данные восстановлены из резервной копии " + name);
}

fs::path default_backup_folder(const fs::path& data_dir) { return data_dir / "backups"; }

namespace {
fs::path folder_setting_file(const fs::path& data_dir) { return data_dir / "backup_folder.txt"; }
}  // namespace

// Falls back to the default when the setting is absent, empty or not an absolute path. Trailing
// line breaks are cut because set_backup_folder ends the file with one.
fs::path backup_folder(const fs::path& data_dir) {
  auto text = read_file_if_any(folder_setting_file(data_dir));
  if (text) {
    while (!text->empty() && (text->back() == '\n' || text->back() == ' ')) text->pop_back();
    if (!text->empty() && fs::path(*text).is_absolute()) return fs::path(*text);
  }
  return default_backup_folder(data_dir);
}

void set_backup_folder(const fs::path& data_dir, const std::string& folder) {
  std::string f = folder;
  while (!f.empty() && (f.back() == ' ' || f.back() == '\n')) f.pop_back();
  while (!f.empty() && f.front() == ' ') f.erase(f.begin());
  if (f.empty()) {
    remove_quietly(folder_setting_file(data_dir));
    return;
  }
  const fs::path p(f);
  if (!p.is_absolute())
    throw BackupError("Укажите полный путь к папке, например /media/usb/Quillory");
  std::error_code ec;
  fs::create_directories(p, ec);
  if (ec || !fs::is_directory(p))
    throw BackupError("Не удалось открыть папку " + f + (ec ? ": " + ec.message() : ""));
  // An existing read-only folder passes the tests above, so a real write is tried. The setting is
  // saved only after it succeeds; until then the former choice stays in force.
  const fs::path probe = p / ".quillory-write-test";
  try {
    write_file_atomically(probe, "1");
  } catch (const std::exception&) {
    throw BackupError("В папку " + f + " нельзя записывать");
  }
  remove_quietly(probe);
  write_file_atomically(folder_setting_file(data_dir), f + "\n", 0600);
}

BackupPlaces program_backup_places(const Database& db) {
  const fs::path database = fs::absolute(db.db_path());
  return BackupPlaces{database, app_dir() / "attachments", protection_key_file(),
                      backup_folder(database.parent_path())};
}

// ---- automatic backups ----

struct AutomaticBackups::State {
  explicit State(Database& d) : db(d) {}
  Database& db;
  std::mutex mutex;
  std::condition_variable wake;
  bool stopping = false;
  std::thread thread;
};

// The first pass runs at once, the next after a wait of up to an hour; create_if_due decides
// whether a backup is made.
AutomaticBackups::AutomaticBackups(Database& db) : state_(std::make_unique<State>(db)) {
  // A plain pointer is enough: the destructor joins the thread before state_ goes. The Database is
  // held by reference and has to outlive this object.
  State* s = state_.get();
  s->thread = std::thread([s] {
    std::unique_lock<std::mutex> lock(s->mutex);
    while (!s->stopping) {
      // Unlocked during the backup, so the destructor can set stopping without waiting for it. The
      // places are read anew on each pass, so a changed folder takes effect by the next one.
      lock.unlock();
      try {
        Backups(s->db, program_backup_places(s->db)).create_if_due();
      } catch (const std::exception& e) {
        log_error(std::string("Ошибка автоматической резервной копии: ") + e.what());
      }
      lock.lock();
      // The predicate is tested before sleeping, so a stop requested during the backup is not
      // missed.
      s->wake.wait_for(lock, std::chrono::hours(1), [s] { return s->stopping; });
    }
  });
}

AutomaticBackups::~AutomaticBackups() {
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
  // Waits for a backup in progress to finish; it is not cut short.
  state_->thread.join();
}

}  // namespace quillory
