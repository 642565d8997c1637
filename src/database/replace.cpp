// Replacing the content of the live database file, for restoring a backup
// while the program runs.
#include <sqlite3.h>

#include "database/database.h"

namespace quillory {

void Database::replace_contents_from(const std::string& source_path) {
  sqlite3* source = nullptr;
  const int rc = sqlite3_open_v2(source_path.c_str(), &source, SQLITE_OPEN_READONLY, nullptr);
  struct Closer {
    sqlite3* db;
    ~Closer() { sqlite3_close_v2(db); }
  } closer{source};
  check_sqlite(rc, source);

  Connection conn = get_connection();
  // A file copy under open connections would tear the WAL apart; the backup
  // API writes the pages through the destination's own pager, inside one
  // write transaction that waits for other writers like any other.
  sqlite3_backup* backup = sqlite3_backup_init(conn.raw(), "main", source, "main");
  if (!backup) check_sqlite(sqlite3_errcode(conn.raw()), conn.raw());
  // One step copies everything; the connection's busy handler has already
  // waited for other writers when it answers busy.
  const int step = sqlite3_backup_step(backup, -1);
  const int finished = sqlite3_backup_finish(backup);
  if (step != SQLITE_DONE) check_sqlite(step, conn.raw());
  check_sqlite(finished, conn.raw());
  // A backup made by an earlier version lacks the newer columns.
  init_db();
}

}  // namespace quillory
