// The mail lists over a store of 100 000 messages in 3 accounts, linked to
// 5 000 counterparties, server side (query, JSON forms and text, without
// HTTP). The query plans are printed once, so a run shows which index each
// list walks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>

#include "database/sqlite_handle.h"
#include "support/test_support.h"

namespace quillory {
namespace {

using testing::BridgeFixture;

constexpr int kMessages = 100000;
constexpr int kAccounts = 3;
constexpr int kCompanies = 5000;
// Consecutive messages share a thread, which makes 20000 threads of five.
constexpr int kThreadSize = 5;

// Fills an empty store in one transaction, which spares a commit for each of more than 100000
// inserts. Messages refer to accounts 1 to 3 and companies 1 to 5000 by number, so both tables
// must be empty beforehand for those ids to match the rows inserted here.
void fill_mail(const Database& db) {
  Connection conn = db.get_connection();
  Transaction tx(conn);
  for (int a = 1; a <= kAccounts; ++a) {
    Statement st(conn, "INSERT INTO email_accounts (name, email) VALUES (?, ?)");
    st.bind_all("Ящик " + std::to_string(a), "box" + std::to_string(a) + "@example.ru").run();
  }
  for (int c = 1; c <= kCompanies; ++c) {
    Statement st(conn, "INSERT INTO companies (name, email) VALUES (?, ?)");
    st.bind_all("ООО «Контрагент " + std::to_string(c) + "»",
                "client" + std::to_string(c) + "@example.ru")
        .run();
  }
  // The fixed seed repeats the same sequence on each run. An rng() call added or removed in the
  // loop shifts the values of all later messages.
  std::mt19937 rng(12345);
  const std::string body(400, 'x');
  for (int i = 0; i < kMessages; ++i) {
    const int account = 1 + int(rng() % kAccounts);
    const int roll = int(rng() % 100);
    // Rolls 0 to 79 go to the inbox, 80 to 94 to sent and 95 to 99 to drafts. The draft test below
    // repeats the 95, so the two must change together.
    const char* folder = roll < 80 ? "inbox" : roll < 95 ? "sent" : "drafts";
    // Dates over three years in random order, so row order is not date order.
    const int day = int(rng() % 1095);
    char date[32];
    // Keeps every date valid without calendar rules: months come out as 1 to 12 and days as 1 to
    // 28. Day 400 gives 2022 + 1, then 35 / 31 = 1 for month 2, then 28 % 28 = 0 for day 1:
    // 2023-02-01. The fixed-width form makes text order equal date order.
    std::snprintf(date, sizeof date, "%04d-%02d-%02dT%02d:%02d:00", 2022 + day / 365,
                  1 + (day % 365) / 31, 1 + (day % 31) % 28, int(rng() % 24), int(rng() % 60));
    Statement st(conn,
                 "INSERT INTO emails (account_id, message_id, thread_id, subject, body_text, "
                 "from_name, from_email, date_sent, date_received, folder, is_read, status, "
                 "linked_company_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    const bool draft = roll >= 95;
    // About seven messages in ten are linked, which comes to some 14 for each counterparty.
    const std::optional<int64_t> company =
        rng() % 10 < 7 ? std::optional<int64_t>(1 + rng() % kCompanies) : std::nullopt;
    // The values follow the column list above one by one. Drafts get NULL for both dates, and
    // about one message in ten is unread.
    st.bind_all(int64_t(account), "m" + std::to_string(i) + "@example.ru",
                "thread-" + std::to_string(i / kThreadSize), "Письмо номер " + std::to_string(i),
                body, "Отправитель", "sender@example.ru",
                draft ? std::optional<std::string>() : std::optional<std::string>(date),
                draft ? std::optional<std::string>() : std::optional<std::string>(date), folder,
                int64_t(rng() % 10 != 0), draft ? "draft" : "received", company)
        .run();
  }
  tx.commit();
  // Gathers statistics on the filled tables, so the query planner chooses between indexes by real
  // row counts.
  conn.exec("ANALYZE");
}

// Only the plans are produced; the queries themselves do not run. The SQL is written out here and
// not taken from the exposed functions, so a changed list query must be copied over by hand.
// Output goes to stderr, apart from the results on stdout.
void print_plans(const Database& db) {
  const char* queries[] = {
      "SELECT e.*, c.name AS company_name FROM emails e LEFT JOIN companies c ON c.id = "
      "e.linked_company_id WHERE e.account_id = 1 AND e.folder = 'inbox' ORDER BY "
      "e.date_received DESC LIMIT 100",
      "SELECT * FROM emails WHERE linked_company_id = 42 ORDER BY date_received DESC LIMIT 50",
      "SELECT * FROM emails WHERE thread_id = 'thread-77' ORDER BY date_received",
      "SELECT COUNT(*) AS n FROM emails WHERE is_read = 0",
  };
  Connection conn = db.get_connection();
  for (const char* q : queries) {
    std::fprintf(stderr, "EXPLAIN QUERY PLAN %s\n", q);
    Statement st(conn, std::string("EXPLAIN QUERY PLAN ") + q);
    while (st.step()) std::fprintf(stderr, "  %s\n", st.text("detail").c_str());
  }
}

// The store is filled once, on the first call, and shared by all benchmarks here. It is never
// deleted, so no teardown runs at exit. The bus address is removed first, so that nothing the
// fixture starts can find the session bus through it.
BridgeFixture& mail_fixture() {
  static BridgeFixture* fx = [] {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto* f = new BridgeFixture;
    fill_mail(*f->db);
    print_plans(*f->db);
    return f;
  }();
  return *fx;
}

void BM_MailServerSide(benchmark::State& state, const char* function, Json args) {
  BridgeFixture& fx = mail_fixture();
  // Looked up once, outside the timing. The name must be a registered one, because the pointer is
  // dereferenced in the loop.
  const ExposedFunction* fn = fx.registry->find(function);
  size_t bytes = 0;
  for (auto _ : state) {
    const std::string text = fx.registry->call_text(*fn, args);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["answer_bytes"] = double(bytes);
}
BENCHMARK_CAPTURE(BM_MailServerSide, get_emails_inbox_100, "get_emails",
                  Json::array({1, "inbox", 100}))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MailServerSide, get_emails_by_company_50, "get_emails_by_company",
                  Json::array({42, 50}))
    ->Unit(benchmark::kMillisecond);
// Thread 77 holds messages 385 to 389, since 385 / 5 = 77.
BENCHMARK_CAPTURE(BM_MailServerSide, get_email_thread, "get_email_thread",
                  Json::array({"thread-77"}))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MailServerSide, get_unread_email_count, "get_unread_email_count",
                  Json::array())
    ->Unit(benchmark::kMillisecond);

// The plain SQLite query of the folder list, stepped to its end: with the
// walk of the date index, and forced onto the older (account, folder) index
// that leaves every row of the folder to be sorted.
void BM_RawFolderJoin(benchmark::State& state, const char* indexed_by) {
  // The hint is placed right after the alias e, where SQLite's grammar expects INDEXED BY; an
  // empty one leaves the choice to the planner. With the forced index, about 26700 inbox rows of
  // account 1 are sorted to return 100. SQLite refuses to prepare the query if the named index is
  // gone, so renaming it breaks this run.
  BridgeFixture& fx = mail_fixture();
  const std::string sql = std::string("SELECT e.*, c.name AS company_name FROM emails e ") +
                          indexed_by +
                          " LEFT JOIN companies c ON c.id = e.linked_company_id "
                          "WHERE e.account_id = 1 AND e.folder = 'inbox' "
                          "ORDER BY e.date_received DESC LIMIT 100";
  Connection conn = fx.db->get_connection();
  for (auto _ : state) {
    Statement st(conn, sql);
    int rows = 0;
    while (st.step()) ++rows;
    benchmark::DoNotOptimize(rows);
  }
}
BENCHMARK_CAPTURE(BM_RawFolderJoin, date_index_walk, "")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawFolderJoin, account_folder_index_and_sort, "INDEXED BY idx_emails_folder")
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillory

BENCHMARK_MAIN();
