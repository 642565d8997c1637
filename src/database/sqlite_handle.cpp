#include "database/sqlite_handle.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "database/internal/search_words.h"
#include "util/text.h"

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

namespace database::internal {

// An open connection with the statements prepared on it.
struct Handle {
  sqlite3* db = nullptr;
  StatementCache statements;
  std::chrono::steady_clock::time_point busy_since;

  ~Handle() {
    for (auto& [sql, entry] : statements) sqlite3_finalize(entry.stmt);
    sqlite3_close_v2(db);
  }
};

struct PoolCore {
  std::string path;
  std::mutex mutex;
  std::vector<std::unique_ptr<Handle>> idle;  // the last given back on top
};

}  // namespace database::internal

namespace {

using database::internal::Handle;
using database::internal::PoolCore;

// Idle connections kept per file: enough for the server's calls at once in
// a busy moment; a connection holds up to SQLite's page cache (2 MB) besides.
constexpr size_t kMaxIdleConnections = 8;
// Page cache a connection keeps while idle. A long list fills up to 2 MB per
// connection; kept in every idle connection that would be most of the idle
// program's memory, while the small reads of the next calls need little.
constexpr int kIdleCacheBytes = 256 * 1024;
// Statements kept per connection: every SQL text of the program fits.
constexpr size_t kMaxCachedStatements = 128;

// SQLite's own busy timeout sleeps a millisecond or more at a time, which
// is long beside an operation of a few tens of microseconds; this one
// starts at 20 µs and doubles up to half a millisecond, and gives up after
// the same total time.
int wait_while_busy(void* arg, int count) {
  auto* h = static_cast<Handle*>(arg);
  const auto now = std::chrono::steady_clock::now();
  if (count == 0)
    h->busy_since = now;
  else if (now - h->busy_since >= std::chrono::milliseconds(kBusyTimeoutMs))
    return 0;
  const int step_us = std::min(500, 20 << std::min(count, 5));
  std::this_thread::sleep_for(std::chrono::microseconds(step_us));
  return 1;
}

// ORDER BY name COLLATE RUSSIAN: names in alphabet order for a Russian
// reader («Ёлка» beside «Елка», after «Альфа»; case ignored). Byte order
// put every «Ё» and capital before the whole lower-case alphabet.
int compare_russian_collation(void*, int a_size, const void* a, int b_size, const void* b) {
  return compare_russian(std::string_view(static_cast<const char*>(a), a_size),
                         std::string_view(static_cast<const char*>(b), b_size));
}

std::unique_ptr<Handle> open_handle(const std::string& path) {
  auto h = std::make_unique<Handle>();
  const int rc =
      sqlite3_open_v2(path.c_str(), &h->db,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  // sqlite hands out a handle even on failure; the Handle closes it
  check_sqlite(rc, h->db);
  sqlite3_extended_result_codes(h->db, 1);
  sqlite3_busy_handler(h->db, wait_while_busy, h.get());
  check_sqlite(sqlite3_create_collation_v2(h->db, "RUSSIAN", SQLITE_UTF8, nullptr,
                                           compare_russian_collation, nullptr),
               h->db);
  database::internal::register_search_tokenizer(h->db);
  char* err = nullptr;
  const int pragmas = sqlite3_exec(h->db, "PRAGMA foreign_keys = ON; PRAGMA temp_store = MEMORY",
                                   nullptr, nullptr, &err);
  sqlite3_free(err);
  check_sqlite(pragmas, h->db);
  return h;
}

// Brings a connection back to the state of a fresh one: every statement
// reset, so that no read snapshot stays, and no transaction open. False
// when that did not work and the connection must be closed instead.
bool reset_for_reuse(Handle& h) {
  for (sqlite3_stmt* st = sqlite3_next_stmt(h.db, nullptr); st; st = sqlite3_next_stmt(h.db, st))
    if (sqlite3_stmt_busy(st)) sqlite3_reset(st);
  if (!sqlite3_get_autocommit(h.db)) sqlite3_exec(h.db, "ROLLBACK", nullptr, nullptr, nullptr);
  int cache_used = 0, highwater = 0;
  sqlite3_db_status(h.db, SQLITE_DBSTATUS_CACHE_USED, &cache_used, &highwater, 0);
  if (cache_used > kIdleCacheBytes) sqlite3_db_release_memory(h.db);
  return sqlite3_get_autocommit(h.db) != 0;
}

// The path a connection opens: absolute, so that opening does not walk the
// working directory again each time and a later change of it cannot lead
// to another file. Special names are left as they are.
std::string absolute_path(std::string path) {
  if (path.empty() || path == ":memory:" || path.rfind("file:", 0) == 0) return path;
  std::error_code ec;
  auto abs = std::filesystem::absolute(path, ec);
  return ec ? path : abs.lexically_normal().string();
}

}  // namespace

Connection::Connection(const std::string& path) : handle_(open_handle(path)) {}

Connection::Connection(std::unique_ptr<Handle> handle, std::weak_ptr<PoolCore> pool)
    : handle_(std::move(handle)), pool_(std::move(pool)) {}

Connection::Connection(Connection&&) noexcept = default;

Connection& Connection::operator=(Connection&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::move(other.handle_);
    pool_ = std::move(other.pool_);
  }
  return *this;
}

Connection::~Connection() { release(); }

void Connection::release() noexcept {
  if (!handle_) return;
  std::shared_ptr<PoolCore> pool = pool_.lock();
  pool_.reset();
  if (!pool || !reset_for_reuse(*handle_)) {
    handle_.reset();
    return;
  }
  std::unique_lock<std::mutex> lock(pool->mutex);
  if (pool->idle.size() < kMaxIdleConnections) {
    try {
      pool->idle.push_back(std::move(handle_));
      return;
    } catch (...) {
    }
  }
  lock.unlock();
  handle_.reset();
}

sqlite3* Connection::raw() const { return handle_->db; }

void Connection::exec(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(raw(), sql.c_str(), nullptr, nullptr, &err);
  sqlite3_free(err);
  check_sqlite(rc, raw());
}

int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(raw()); }

int Connection::changes() const { return sqlite3_changes(raw()); }

ConnectionPool::ConnectionPool(std::string path) : core_(std::make_shared<PoolCore>()) {
  core_->path = absolute_path(std::move(path));
}

Connection ConnectionPool::acquire() const {
  {
    std::lock_guard<std::mutex> lock(core_->mutex);
    if (!core_->idle.empty()) {
      std::unique_ptr<Handle> h = std::move(core_->idle.back());
      core_->idle.pop_back();
      return Connection(std::move(h), core_);
    }
  }
  return Connection(open_handle(core_->path), core_);
}

Statement::Statement(Connection& conn, const std::string& sql)
    : db_(conn.raw()), cache_(&conn.handle_->statements), stmt_(nullptr) {
  node_ = cache_->extract(sql);
  if (node_.empty()) {
    sqlite3_stmt* raw = nullptr;
    check_sqlite(sqlite3_prepare_v3(db_, sql.c_str(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                                    &raw, nullptr),
                 db_);
    database::internal::PreparedEntry entry;
    entry.stmt = raw;
    const int n = sqlite3_column_count(raw);
    entry.columns.reserve(n);
    try {
      for (int i = 0; i < n; ++i) entry.columns.emplace_back(sqlite3_column_name(raw, i));
      // Not in the cache (or out with an enclosing statement of the same
      // text): made here, and offered to the cache when done.
      node_ = cache_->extract(cache_->try_emplace(sql, std::move(entry)).first);
    } catch (...) {
      sqlite3_finalize(raw);
      throw;
    }
  }
  stmt_ = node_.mapped().stmt;
}

Statement::~Statement() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
  // A nested statement with the same text may have gone back first.
  if (cache_->size() < kMaxCachedStatements && !cache_->contains(node_.key())) {
    cache_->insert(std::move(node_));
    return;
  }
  sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::nullptr_t) {
  check_sqlite(sqlite3_bind_null(stmt_, index), db_);
  return *this;
}

Statement& Statement::bind(int index, int64_t value) {
  check_sqlite(sqlite3_bind_int64(stmt_, index, value), db_);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  check_sqlite(sqlite3_bind_double(stmt_, index, value), db_);
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  check_sqlite(
      sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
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
  int rc = sqlite3_step(stmt_);
  check_sqlite(rc, db_);
  return rc == SQLITE_ROW;
}

void Statement::run() {
  while (step()) {
  }
}

int Statement::column(std::string_view name) const {
  const auto& columns = node_.mapped().columns;
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name) return int(i);
  throw DatabaseError("Ошибка базы данных (нет столбца " + std::string(name) + ")");
}

bool Statement::is_null_at(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::string Statement::text_at(int column) const { return std::string(text_view_at(column)); }

std::string_view Statement::text_view_at(int column) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (!p) return {};
  return std::string_view(p, size_t(sqlite3_column_bytes(stmt_, column)));
}

int64_t Statement::integer_at(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::real_at(int column) const { return sqlite3_column_double(stmt_, column); }

bool Statement::is_null(std::string_view name) const {
  return sqlite3_column_type(stmt_, column(name)) == SQLITE_NULL;
}

std::string Statement::text(std::string_view name) const {
  auto v = opt_text(name);
  return v ? std::move(*v) : std::string();
}

std::optional<std::string> Statement::opt_text(std::string_view name) const {
  const int i = column(name);
  if (sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  return std::string(p ? p : "", size_t(sqlite3_column_bytes(stmt_, i)));
}

int64_t Statement::integer(std::string_view name) const {
  return sqlite3_column_int64(stmt_, column(name));
}

std::optional<int64_t> Statement::opt_integer(std::string_view name) const {
  const int i = column(name);
  if (sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_int64(stmt_, i);
}

double Statement::real(std::string_view name) const {
  return sqlite3_column_double(stmt_, column(name));
}

std::optional<double> Statement::opt_real(std::string_view name) const {
  const int i = column(name);
  if (sqlite3_column_type(stmt_, i) == SQLITE_NULL) return std::nullopt;
  return sqlite3_column_double(stmt_, i);
}

// Through cached statements: these three run in every write.
Transaction::Transaction(Connection& conn) : conn_(conn) {
  Statement(conn_, "BEGIN IMMEDIATE").run();
}

Transaction::~Transaction() {
  if (done_) return;
  try {
    Statement(conn_, "ROLLBACK").run();
  } catch (...) {
    // The connection is rolled back (or closed) when it is given back.
  }
}

void Transaction::commit() {
  Statement(conn_, "COMMIT").run();
  done_ = true;
}

ReadTransaction::ReadTransaction(Connection& conn) : conn_(conn) {
  Statement(conn_, "BEGIN DEFERRED").run();
}

ReadTransaction::~ReadTransaction() {
  // A read has nothing to keep: COMMIT and ROLLBACK end it alike, and the
  // second is only a way out when the first fails.
  for (const char* end : {"COMMIT", "ROLLBACK"}) {
    try {
      Statement(conn_, end).run();
      return;
    } catch (...) {
      // The connection is rolled back (or closed) when it is given back.
    }
  }
}

}  // namespace quillory
