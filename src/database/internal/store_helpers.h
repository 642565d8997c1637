#pragma once
// What every store shares: one write in its own transaction, one insert,
// one query into records, and the insert and update of a whole record from
// its field table. Private to the stores. Each call takes its connection
// from Database::get_connection(), the one place connections come from.
#include <optional>
#include <string>
#include <vector>

#include "database/database.h"
#include "database/internal/field_rows.h"

namespace quillory::database::internal {

// Runs one write in its own transaction; the number of rows it changed.
template <typename... Values>
int write(const Database& db, const std::string& sql, const Values&... values) {
  Connection conn = db.get_connection();
  Transaction tx(conn);
  Statement st(conn, sql);
  st.bind_all(values...);
  st.run();
  const int changed = conn.changes();
  tx.commit();
  return changed;
}

// Runs one insert in its own transaction; the new row's id.
template <typename... Values>
int64_t insert(const Database& db, const std::string& sql, const Values&... values) {
  Connection conn = db.get_connection();
  Transaction tx(conn);
  Statement st(conn, sql);
  st.bind_all(values...);
  st.run();
  const int64_t id = conn.last_insert_rowid();
  tx.commit();
  return id;
}

// The rows of a query as records, in the query's order.
template <typename Record, typename... Values>
std::vector<Record> query(const Database& db, const std::string& sql, const Values&... values) {
  Connection conn = db.get_connection();
  Statement st(conn, sql);
  st.bind_all(values...);
  std::vector<Record> out;
  const RowReader<Record> reader(st);
  while (st.step()) out.push_back(reader.read());
  return out;
}

// Calls `visit` with each row of a query as a record, in the query's order.
// One record is reused for every row, so a long list costs no allocation
// per row; `visit` must copy what it keeps.
template <typename Record, typename Visit, typename... Values>
void for_each_row(const Database& db, const std::string& sql, Visit&& visit,
                  const Values&... values) {
  Connection conn = db.get_connection();
  Statement st(conn, sql);
  st.bind_all(values...);
  const RowReader<Record> reader(st);
  Record record;
  while (st.step()) {
    reader.read_into(record);
    visit(static_cast<const Record&>(record));
  }
}

// The first row of a query as a record; nullopt when there is none.
template <typename Record, typename... Values>
std::optional<Record> query_one(const Database& db, const std::string& sql,
                                const Values&... values) {
  Connection conn = db.get_connection();
  Statement st(conn, sql);
  st.bind_all(values...);
  if (!st.step()) return std::nullopt;
  return RowReader<Record>(st).read();
}

// Inserts the record's written fields on an open connection; the new id.
template <typename Record>
int64_t insert_record(Connection& conn, const char* table, const Record& record) {
  Statement st(conn, insert_sql<Record>(table));
  bind_fields(st, record, Write::kInsert);
  st.run();
  return conn.last_insert_rowid();
}

// Rewrites the row with the record's id on an open connection; whether a
// row matched. A record without an id matches none.
template <typename Record>
bool update_record(Connection& conn, const char* table, const Record& record) {
  if (!record.id) return false;
  Statement st(conn, update_sql<Record>(table));
  const int bound = bind_fields(st, record, Write::kUpdate);
  st.bind(bound + 1, *record.id);
  st.run();
  return conn.changes() > 0;
}

// The same, each in its own connection and transaction.
template <typename Record>
int64_t insert_record(const Database& db, const char* table, const Record& record) {
  Connection conn = db.get_connection();
  Transaction tx(conn);
  const int64_t id = insert_record(conn, table, record);
  tx.commit();
  return id;
}

template <typename Record>
bool update_record(const Database& db, const char* table, const Record& record) {
  if (!record.id) return false;
  Connection conn = db.get_connection();
  Transaction tx(conn);
  const bool changed = update_record(conn, table, record);
  tx.commit();
  return changed;
}

}  // namespace quillory::database::internal
