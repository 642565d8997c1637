// Connections are kept and reused between operations; these tests hold the
// rules that make that invisible: each operation sees committed data, a
// failed write leaves nothing open behind it, writers wait for each other
// instead of failing, and a Database only ever reaches its own file.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <thread>
#include <vector>

#include "database/database.h"
#include "database/sqlite_handle.h"
#include "support/test_support.h"

namespace quillory {
namespace {

using testing::TempDir;

std::vector<std::string> company_names(const Database& db) {
  std::vector<std::string> out;
  for (const Company& c : db.companies().list()) out.push_back(c.name);
  return out;
}

// Descriptors of this process open on `file` (or on its -wal/-shm files).
int open_descriptors_on(const std::filesystem::path& file) {
  int n = 0;
  const std::string target = std::filesystem::weakly_canonical(file).string();
  for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const auto link = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && link.rfind(target, 0) == 0) ++n;
  }
  return n;
}

Company company_named(const std::string& name) {
  Company c;
  c.name = name;
  return c;
}

// Several reads under one ReadTransaction see the file as it was at the
// first of them, a writer goes on meanwhile (the read holds no write lock,
// or the write would wait out the busy time and fail), and the connection
// leaves the transaction when it ends.
TEST(Connections, AReadTransactionKeepsOneSnapshotAndLetsWritersOn) {
  TempDir dir;
  Database db((dir / "quillory.db").string());
  db.companies().create(company_named("первая"));
  Connection conn = db.get_connection();
  auto count = [&conn] {
    Statement st(conn, "SELECT COUNT(*) FROM companies");
    EXPECT_TRUE(st.step());
    return st.integer_at(0);
  };
  {
    ReadTransaction snapshot(conn);
    EXPECT_EQ(1, count());
    db.companies().create(company_named("вторая"));
    EXPECT_EQ(1, count());
    EXPECT_EQ(0, sqlite3_get_autocommit(conn.raw()));
  }
  EXPECT_NE(0, sqlite3_get_autocommit(conn.raw()));
  EXPECT_EQ(2, count());
}

TEST(Connections, WritersOnEightThreadsNeverSeeALockedDatabase) {
  TempDir dir;
  // Two Database objects on one file: their connections really compete for
  // the write lock, as the program's and a maintenance script's would.
  Database first((dir / "quillory.db").string());
  Database second((dir / "quillory.db").string());
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      const Database& db = t % 2 ? first : second;
      for (int i = 0; i < 50; ++i) {
        try {
          const int64_t id =
              db.companies().create(company_named("К " + std::to_string(t * 100 + i)));
          Company c = company_named("Изменена " + std::to_string(t * 100 + i));
          c.id = id;
          EXPECT_TRUE(db.companies().update(c));
          EXPECT_TRUE(db.companies().get(id).has_value());
        } catch (const std::exception& e) {
          ++failures;
          ADD_FAILURE() << e.what();
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, failures.load());
  EXPECT_EQ(400, testing::count_rows(first, "companies"));
}

TEST(Connections, FailedWriteLeavesNoTransactionOnTheReusedConnection) {
  TempDir dir;
  Database db((dir / "quillory.db").string());
  struct {
    const char* what;
    void (*fail)(const Database&);
  } cases[] = {
      {"a constraint fails after a row was written",
       [](const Database& d) {
         Connection conn = d.get_connection();
         Transaction tx(conn);
         Statement(conn, "INSERT INTO companies (name) VALUES ('не сохранится')").run();
         Statement(conn, "INSERT INTO companies (name) VALUES (NULL)").run();
         tx.commit();
       }},
      {"the caller throws before commit",
       [](const Database& d) {
         Connection conn = d.get_connection();
         Transaction tx(conn);
         Statement(conn, "INSERT INTO companies (name) VALUES ('не сохранится')").run();
         throw std::runtime_error("сбой");
       }},
      {"a transaction begun by hand is never ended",
       [](const Database& d) {
         Connection conn = d.get_connection();
         conn.exec("BEGIN IMMEDIATE");
         conn.exec("INSERT INTO companies (name) VALUES ('не сохранится')");
         throw std::runtime_error("сбой");
       }},
      {"a read transaction begun by hand keeps its snapshot",
       [](const Database& d) {
         Connection conn = d.get_connection();
         conn.exec("BEGIN");
         Statement st(conn, "SELECT COUNT(*) AS n FROM companies");
         st.step();
         throw std::runtime_error("сбой");
       }},
  };
  for (const auto& c : cases) {
    EXPECT_ANY_THROW(c.fail(db)) << c.what;
    {
      Connection conn = db.get_connection();
      EXPECT_NE(0, sqlite3_get_autocommit(conn.raw())) << c.what;
    }
    // Another connection (another Database) writes at once; this thread's
    // next operation sees it.
    Database other((dir / "quillory.db").string());
    const std::string name = std::string("после: ") + c.what;
    other.companies().create(company_named(name));
    const auto names = company_names(db);
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), name)) << c.what;
    EXPECT_EQ(names.end(), std::find(names.begin(), names.end(), "не сохранится")) << c.what;
  }
}

TEST(Connections, TwoDatabasesOnTwoFilesStayApart) {
  TempDir dir;
  Database a((dir / "a.db").string());
  Database b((dir / "b.db").string());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) {
        a.companies().create(company_named("A"));
        b.companies().create(company_named("B"));
        for (const auto& n : company_names(t % 2 ? a : b)) EXPECT_EQ(t % 2 ? "A" : "B", n);
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(80, testing::count_rows(a, "companies"));
  EXPECT_EQ(80, testing::count_rows(b, "companies"));
}

TEST(Connections, ANewDatabaseNeverGetsAConnectionOfADestroyedOne) {
  TempDir dir;
  // The same storage for every Database, so a new one stands where the
  // old one stood.
  std::optional<Database> db;
  for (int i = 0; i < 6; ++i) {
    const auto file = dir / ("f" + std::to_string(i) + ".db");
    db.emplace(file.string());
    db->companies().create(company_named("файл " + std::to_string(i)));
    EXPECT_EQ(std::vector<std::string>{"файл " + std::to_string(i)}, company_names(*db));
    db.reset();
    // Nothing stays open on the file of a Database that is gone, and its
    // last connection took the WAL file with it.
    EXPECT_EQ(0, open_descriptors_on(file)) << file;
    EXPECT_FALSE(std::filesystem::exists(file.string() + "-wal")) << file;
  }
}

TEST(Connections, AConnectionOutlivingItsDatabaseIsClosedNotKept) {
  TempDir dir;
  const auto file = dir / "quillory.db";
  std::optional<Database> db(std::in_place, file.string());
  std::optional<Connection> conn(db->get_connection());
  db.reset();
  conn->exec("INSERT INTO companies (name) VALUES ('после')");
  conn.reset();
  EXPECT_EQ(0, open_descriptors_on(file));
  EXPECT_EQ(1, testing::count_rows(Database(file.string()), "companies"));
}

TEST(Connections, AReusedStatementStartsWithNoBindingsAndFromTheFirstRow) {
  TempDir dir;
  Database db((dir / "quillory.db").string());
  const std::string insert = "INSERT INTO products (name, description) VALUES (?, ?)";
  const std::string select = "SELECT name, description FROM products ORDER BY id";
  {
    Connection conn = db.get_connection();
    Statement(conn, insert).bind(1, "первый").bind(2, "описание").run();
    // The same text again: a parameter left unbound is null, not the last value.
    Statement(conn, insert).bind(1, "второй").run();
    Statement outer(conn, select);
    ASSERT_TRUE(outer.step());
    // The same query while the first is still in its rows: each has its own
    // position.
    Statement inner(conn, select);
    ASSERT_TRUE(inner.step());
    ASSERT_TRUE(inner.step());
    EXPECT_EQ("второй", inner.text("name"));
    EXPECT_TRUE(inner.is_null("description"));
    EXPECT_EQ("первый", outer.text("name"));
  }
  for (int round = 0; round < 3; ++round) {
    Connection conn = db.get_connection();
    Statement st(conn, select);
    ASSERT_TRUE(st.step()) << round;
    EXPECT_EQ("первый", st.text("name")) << round;
    EXPECT_EQ("описание", st.text("description")) << round;
  }
}

TEST(Connections, AWriterWaitsForAnotherWritersLockAndThenSucceeds) {
  TempDir dir;
  Database db((dir / "quillory.db").string());
  Connection holder = db.get_connection();
  auto tx = std::make_unique<Transaction>(holder);
  holder.exec("INSERT INTO companies (name) VALUES ('первая')");
  std::thread writer([&db] { db.companies().create(company_named("вторая")); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  tx->commit();
  writer.join();
  EXPECT_EQ((std::vector<std::string>{"вторая", "первая"}), company_names(db));
}

}  // namespace
}  // namespace quillory
