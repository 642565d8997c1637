#include "database/sqlite_handle.h"

#include <sqlite3.h>

namespace quillory {
namespace {

// How long a connection waits for another one's write lock. Calls come from
// several server threads; writes are short, so a few seconds never run out
// in practice, and a real deadlock still ends with an error.
constexpr int kBusyTimeoutMs = 10000;

std::string russian_reason(int extended_rc) {
  switch (extended_rc) {
    case SQLITE_CONSTRAINT_NOTNULL:
      return "Не заполнено обязательное поле";
    case SQLITE_CONSTRAINT_FOREIGNKEY:
      return "Связанная запись не найдена";
    case SQLITE_CONSTRAINT_UNIQUE:
    case SQLITE_CONSTRAINT_PRIMARYKEY:
      return "Такая запись уже существует";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "База данных занята";
    case SQLITE_READONLY:
      return "База данных открыта только для чтения";
    case SQLITE_FULL:
      return "Нет места на диске";
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return "Файл базы данных повреждён";
    case SQLITE_CANTOPEN:
      return "Не удалось открыть файл базы данных";
    default:
      return "Ошибка базы данных";
  }
}

}  // namespace

void check_sqlite(int rc, sqlite3* db) {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  int extended = db ? sqlite3_extended_errcode(db) : rc;
  if ((extended & 0xff) != (rc & 0xff)) extended = rc;
  const char* msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  std::string reason = russian_reason(extended);
  if (reason == "Ошибка базы данных") reason = russian_reason(rc & 0xff);
  throw DatabaseError(reason + " (" + msg + ")");
}

void Connection::Closer::operator()(sqlite3* db) const { sqlite3_close_v2(db); }

Connection::Connection(const std::string& path) {
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &raw,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  db_.reset(raw);  // sqlite hands out a handle even on failure; it must be closed
  check_sqlite(rc, raw);
  sqlite3_extended_result_codes(raw, 1);
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  exec("PRAGMA foreign_keys = ON");
}

void Connection::exec(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &err);
  sqlite3_free(err);
  check_sqlite(rc, db_.get());
}

int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_.get()); }

int Connection::changes() const { return sqlite3_changes(db_.get()); }

void Statement::Finalizer::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

Statement::Statement(Connection& conn, const std::string& sql) : db_(conn.raw()) {
  sqlite3_stmt* raw = nullptr;
  check_sqlite(sqlite3_prepare_v2(db_, sql.c_str(), int(sql.size()), &raw, nullptr), db_);
  stmt_.reset(raw);
  const int n = sqlite3_column_count(raw);
  columns_.reserve(n);
  for (int i = 0; i < n; ++i) columns_.emplace_back(sqlite3_column_name(raw, i));
}

Statement& Statement::bind(int index, std::nullptr_t) {
  check_sqlite(sqlite3_bind_null(stmt_.get(), index), db_);
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  check_sqlite(sqlite3_bind_int64(stmt_.get(), index, value), db_);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  check_sqlite(sqlite3_bind_double(stmt_.get(), index, value), db_);
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  check_sqlite(sqlite3_bind_text64(stmt_.get(), index, value.data(), value.size(),
                                   SQLITE_TRANSIENT, SQLITE_UTF8),
               db_);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<int64_t>& value) {
  return value ? bind(index, *value) : bind(index, nullptr);
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind(index, nullptr);
}

Statement& Statement::bind(int index, const std::optional<double>& value) {
  return value ? bind(index, *value) : bind(index, nullptr);
}

bool Statement::step() {
  int rc = sqlite3_step(stmt_.get());
  check_sqlite(rc, db_);
  return rc == SQLITE_ROW;
}

void Statement::run() {
  while (step()) {
  }
}

int Statement::column(std::string_view name) const {
  for (size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i] == name) return int(i);
  throw DatabaseError("Ошибка базы данных (нет столбца " + std::string(name) + ")");
}

bool Statement::is_null_at(int column) const {
  return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL;
}

std::string Statement::text_at(int column) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), column));
  if (!p) return std::string();
  return std::string(p, size_t(sqlite3_column_bytes(stmt_.get(), column)));
}

int64_t Statement::integer_at(int column) const {
  return sqlite3_column_int64(stmt_.get(), column);
}

double Statement::real_at(int column) const { return sqlite3_column_double(stmt_.get(), column); }

bool Statement::is_null(std::string_view name) const {
  return sqlite3_column_type(stmt_.get(), column(name)) == SQLITE_NULL;
}

std::string Statement::text(std::string_view name) const {
  auto v = opt_text(name);
  return v ? std::move(*v) : std::string();
}

std::optional<std::string> Statement::opt_text(std::string_view name) const {
  const int i = column(name);
  if (sqlite3_column_type(stmt_.get(), i) == SQLITE_NULL) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_.get(), i));
  return std::string(p ? p : "", size_t(sqlite3_column_bytes(stmt_.get(), i)));
}

int64_t Statement::integer(std::string_view name) const {
  return sqlite3_column_int64(stmt_.get(), column(name));
}

std::optional<int64_t> Statement::opt_integer(std::string_view name) const {
  const int i = column(name);
  if (sqlite3_column_type(stmt_.get(), i) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(stmt_.get(), i);
}

double Statement::real(std::string_view name) const {
  return sqlite3_column_double(stmt_.get(), column(name));
}

std::optional<double> Statement::opt_real(std::string_view name) const {
  const int i = column(name);
  if (sqlite3_column_type(stmt_.get(), i) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(stmt_.get(), i);
}

Transaction::Transaction(Connection& conn) : conn_(conn) { conn_.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (done_) return;
  sqlite3_exec(conn_.raw(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  conn_.exec("COMMIT");
  done_ = true;
}

}  // namespace quillory
