// The settings record: one row, read with fallbacks for null or empty
// columns (the field table's rules), whatever the column order of the file.
#include "database/internal/store_helpers.h"

namespace quillory {

using namespace database::internal;

Settings SettingsStore::get_settings() const {
  return query_one<Settings>(db_, "SELECT * FROM settings LIMIT 1").value_or(Settings{});
}

int64_t SettingsStore::save_settings(const Settings& s) const {
  Connection conn = db_.get_connection();
  Transaction tx(conn);
  Settings row = s;
  {
    Statement find(conn, "SELECT id FROM settings LIMIT 1");
    row.id = find.step() ? find.opt_integer("id") : std::nullopt;
  }
  // The table never gets a second row: the first one is rewritten.
  const int64_t row_id = row.id ? (update_record(conn, "settings", row), *row.id)
                                : insert_record(conn, "settings", row);
  tx.commit();
  return row_id;
}

}  // namespace quillory
