#pragma once
// Backups of everything the user would lose with the disk: one file holding
// a consistent copy of the database, the received attachments and the key
// file that protects the stored passwords.
//
// A backup is written under a temporary name (".part"), checked (the copy's
// PRAGMA integrity_check, every listed file present with its size) and only
// then renamed into place, so a crash or kill at any moment leaves no file
// that is listed; leftovers of such a crash are removed by the next backup.
// Restoring checks the whole file before touching anything, refuses a
// damaged or foreign file with a Russian BackupError, makes an automatic
// backup of the current state, then replaces database, attachments and key.
// One backup or restore runs at a time in the process; the functions may be
// called from any thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/database.h"
#include "models/json.h"

namespace quillory {

// A refusal or failure of a backup operation, as a Russian sentence.
class BackupError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class BackupKind { kAuto, kManual };

struct BackupInfo {
  std::string name;        // the file name inside the backup folder
  std::string created_at;  // local time, "YYYY-MM-DD HH:MM:SS"
  int64_t size = 0;        // bytes
  BackupKind kind = BackupKind::kManual;
  Json to_json() const;  // {name, created_at, size, kind: "auto"|"manual"}
};

// What the running backup or restore has done so far; running false when
// none runs.
struct BackupProgress {
  bool running = false;
  std::string stage;  // Russian, for the page
  int64_t done = 0;   // per mille
  int64_t total = 1000;
  Json to_json() const;
};

// Where a backup takes its parts from and where backups are kept.
struct BackupPlaces {
  std::filesystem::path database;     // the live database file
  std::filesystem::path attachments;  // folder of received attachments (may be missing)
  std::filesystem::path key_file;     // key file of the stored passwords (may be missing)
  std::filesystem::path folder;       // the backup folder (created when missing)
};

// How many automatic backups are kept; manual ones stay until deleted.
inline constexpr size_t kKeptAutomaticBackups = 15;

class Backups {
 public:
  Backups(Database& db, BackupPlaces places);

  // Writes, checks and names a new backup; throws BackupError (nothing
  // left behind) on failure. An automatic backup also drops the oldest
  // automatic ones beyond kKeptAutomaticBackups.
  BackupInfo create(BackupKind kind,
                    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  // The backups in the folder, newest first; empty when there is no folder.
  std::vector<BackupInfo> list() const;

  // Replaces the current data with the backup's; see the header comment.
  void restore(const std::string& name);

  // Reads the whole backup and checks it as restore would; throws
  // BackupError naming what is wrong. Changes nothing.
  void check(const std::string& name) const;

  // False when no backup of that name exists.
  bool remove(const std::string& name);

  // An automatic backup when the newest backup of any kind is older than
  // 24 hours (or there is none); nullopt when none was due.
  std::optional<BackupInfo> create_if_due(
      std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

  // The state of the backup or restore running in this process.
  static BackupProgress progress();

 private:
  BackupInfo create_locked(BackupKind kind, std::chrono::system_clock::time_point now);
  Database& db_;
  BackupPlaces places_;
};

// The backup folder of a program whose database lives in `data_dir`: the
// folder the user chose (kept in a small file beside the database, so that
// restoring an older database does not move it), else data_dir/backups.
std::filesystem::path backup_folder(const std::filesystem::path& data_dir);
std::filesystem::path default_backup_folder(const std::filesystem::path& data_dir);

// Remembers `folder` (empty: back to the default). Throws BackupError when
// the folder is not absolute or cannot be created or written.
void set_backup_folder(const std::filesystem::path& data_dir, const std::string& folder);

// The places of the running program for the database `db`.
BackupPlaces program_backup_places(const Database& db);

// Automatic backups while the program runs: one check at start, then one
// an hour; a backup is made when the newest is older than 24 hours. The
// thread stops (waiting for a running backup) when this object goes.
class AutomaticBackups {
 public:
  explicit AutomaticBackups(Database& db);
  ~AutomaticBackups();
  AutomaticBackups(const AutomaticBackups&) = delete;
  AutomaticBackups& operator=(const AutomaticBackups&) = delete;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace quillory
