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

// One connection to the database file with foreign keys on and a busy
// timeout. Not shared between threads; one per operation.
class Connection {
 public:
  explicit Connection(const std::string& path);
  Connection(Connection&&) noexcept = default;
  Connection& operator=(Connection&&) noexcept = default;
  ~Connection() = default;

  void exec(const std::string& sql);
  int64_t last_insert_rowid() const;
  int changes() const;
  sqlite3* raw() const { return db_.get(); }

 private:
  struct Closer {
    void operator()(sqlite3* db) const;
  };
  std::unique_ptr<sqlite3, Closer> db_;
};

// A prepared statement. Parameters are bound by position (1-based) and
// always bound, never spliced into the SQL text.
class Statement {
 public:
  Statement(Connection& conn, const std::string& sql);

  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, int64_t value);
  Statement& bind(int index, int value) { return bind(index, int64_t(value)); }
  Statement& bind(int index, bool value) { return bind(index, int64_t(value ? 1 : 0)); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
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
  int64_t integer_at(int column) const;   // 0 for NULL
  double real_at(int column) const;       // 0.0 for NULL

 private:
  struct Finalizer {
    void operator()(sqlite3_stmt* stmt) const;
  };
  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
  std::vector<std::string> columns_;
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

}  // namespace quillory
