#pragma once
// Thin RAII layer over SQLite's C API. The C header stays in the .cpp; callers
// see connections, prepared statements and commit-or-rollback guards.
// Column values are read by column name, never by position: migrated tables
// may hold their columns in another order than new ones.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quillory {

// A failure reported by SQLite. what() is a Russian sentence followed by
// SQLite's own message, e.g. "Не заполнено обязательное поле (NOT NULL
// constraint failed: companies.name)".
class DatabaseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws DatabaseError when rc is not SQLITE_OK/ROW/DONE.
void check_sqlite(int rc, sqlite3* db);

namespace database::internal {
// A statement prepared once on a connection and kept there for the next
// statement with the same SQL text, with its result column names.
struct PreparedEntry {
  sqlite3_stmt* stmt = nullptr;
  std::vector<std::string> columns;
};
using StatementCache = std::unordered_map<std::string, PreparedEntry>;
struct Handle;
struct PoolCore;
}  // namespace database::internal

// One connection to the database file with foreign keys on, a busy handler
// that waits up to 10 s, and temporary tables and sorts kept in memory.
// Used by one thread at a time. A connection taken from a ConnectionPool goes
// back to it when destroyed, with no transaction left open and its statements
// reset, so the next operation starts from committed data; one whose pool is
// gone is closed. Statements made on it must be destroyed before it.
class Connection {
 public:
  // A connection of its own to `path`, closed when destroyed.
  explicit Connection(const std::string& path);
  Connection(Connection&&) noexcept;
  Connection& operator=(Connection&&) noexcept;
  ~Connection();

  void exec(const std::string& sql);
  int64_t last_insert_rowid() const;
  int changes() const;
  sqlite3* raw() const;

 private:
  friend class ConnectionPool;
  friend class Statement;
  Connection(std::unique_ptr<database::internal::Handle> handle,
             std::weak_ptr<database::internal::PoolCore> pool);
  void release() noexcept;

  std::unique_ptr<database::internal::Handle> handle_;
  std::weak_ptr<database::internal::PoolCore> pool_;
};

// Idle connections to one file, kept between operations so that an
// operation does not pay again for opening the file, loading the schema and
// creating the WAL files. A connection is out with one caller at a time; a
// few wait idle, more are closed when given back. Copies share the same
// idle connections, which are closed when the last copy goes. Safe from
// several threads.
class ConnectionPool {
 public:
  explicit ConnectionPool(std::string path);
  // An idle connection to the file, or a new one; throws DatabaseError when
  // the file cannot be opened.
  Connection acquire() const;

 private:
  std::shared_ptr<database::internal::PoolCore> core_;
};

// A prepared statement. Parameters are bound by position (1-based) and
// always bound, never spliced into the SQL text. The prepared form stays on
// the connection for the next statement with the same text: it is reset and
// its bindings cleared when this object is destroyed.
class Statement {
 public:
  Statement(Connection& conn, const std::string& sql);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, int64_t(value)); }
  Statement& bind(int index, bool value) { return bind(index, int64_t(value ? 1 : 0)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) {
    return bind(index, std::string_view(value));
  }
  Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const std::optional<int64_t>& value);
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind(int index, const std::optional<double>& value);

  // Binds every argument in order, starting at parameter 1.
  template <typename... Args>
  Statement& bind_all(const Args&... args) {
    int index = 0;
    (bind(++index, args), ...);
    return *this;
  }

  // Steps once; true when a row is ready to be read.
  bool step();
  // Steps until done (statements that return no rows).
  void run();

  bool is_null(std::string_view name) const;
  std::string text(std::string_view name) const;  // "" for NULL
  std::optional<std::string> opt_text(std::string_view name) const;
  int64_t integer(std::string_view name) const;  // 0 for NULL
  std::optional<int64_t> opt_integer(std::string_view name) const;
  double real(std::string_view name) const;  // 0.0 for NULL
  std::optional<double> opt_real(std::string_view name) const;

  // The position of a result column found by its name, for readers that
  // look each name up once per statement and then read row after row.
  // Throws for an unknown column.
  int column(std::string_view name) const;
  bool is_null_at(int column) const;
  std::string text_at(int column) const;  // "" for NULL
  // The same text without a copy; valid until the next step or reset.
  std::string_view text_view_at(int column) const;
  int64_t integer_at(int column) const;  // 0 for NULL
  double real_at(int column) const;      // 0.0 for NULL

 private:
  sqlite3* db_;
  database::internal::StatementCache* cache_;
  database::internal::StatementCache::node_type node_;  // out of the cache while in use
  sqlite3_stmt* stmt_;
};

// BEGIN IMMEDIATE on construction, so that a writer waits for the write lock
// up front instead of failing when it upgrades a read; rolls back in the
// destructor unless commit() was called. Never throws from the destructor.
class Transaction {
 public:
  explicit Transaction(Connection& conn);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void commit();

 private:
  Connection& conn_;
  bool done_ = false;
};

// One snapshot for several reads: BEGIN DEFERRED on construction, so no
// lock is taken until the first read and the write lock never is; ends the
// transaction in the destructor (COMMIT, or ROLLBACK should that fail),
// which never throws. Statements stepped inside must be gone by then.
class ReadTransaction {
 public:
  explicit ReadTransaction(Connection& conn);
  ReadTransaction(const ReadTransaction&) = delete;
  ReadTransaction& operator=(const ReadTransaction&) = delete;
  ~ReadTransaction();

 private:
  Connection& conn_;
};

}  // namespace quillory
