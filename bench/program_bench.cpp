// The real program with a real database file, called over loopback as the
// pages call it, beside a plain SQLite client reading the same rows in the
// same run:
//   - a trivial call (get_settings) with one client and with eight;
//   - get_companies and get_products of 10 000 rows, and the same query read
//     by a plain SQLite client into JSON text (the ratio is what counts);
//   - export_invoice_to_pdf of a 10-line invoice;
//   - the program's resident memory when idle after a run of large answers.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

#include "database/database.h"
#include "database/sqlite_handle.h"
#include "shell/log.h"
#include "support/test_support.h"

namespace quillory {
namespace {

using Clock = std::chrono::steady_clock;
using testing::RunningProgram;
using testing::TempDir;

constexpr int kRows = 10000;

void fill(const Database& db) {
  testing::fill_reference_lists(db, kRows);
  Connection conn = db.get_connection();
  Transaction tx(conn);
  conn.exec(
      "INSERT INTO settings (company_name, company_inn, company_kpp, company_address, "
      "company_director, company_accountant, bank_name, bank_bik, bank_corr_account, "
      "bank_settlement_account) VALUES ('ООО «Ромашка»', '7700000001', '770001001', "
      "'г. Москва, ул. Ленина, д. 1', 'Сидоров С. С.', 'Кузнецова К. К.', 'ПАО Сбербанк', "
      "'044525225', '30101810400000000225', '40702810900000000002')");
  conn.exec(
      "INSERT INTO invoices (company_id, number, date, buyer_name, buyer_inn, foundation, "
      "total_amount, vat_amount, total_with_vat) VALUES (1, 'СЧ-2026-015', '2026-03-03', "
      "'ООО «Покупатель»', '7701234567', 'Договор Д-2026-001', 15005.0, 2500.83, 15005.0)");
  for (int i = 1; i <= 10; ++i)
    Statement(conn,
              "INSERT INTO invoice_items (invoice_id, product_name, quantity, unit, price, "
              "amount, vat_rate) VALUES (1, ?, 1, 'шт.', 1500.5, 1500.5, 20)")
        .bind(1, "Услуга по договору, этап " + std::to_string(i))
        .run();
  tx.commit();
}

struct Program {
  TempDir dir;
  std::unique_ptr<RunningProgram> program;
  Program() {
    log_init("/dev/null");
    fill(Database((dir / "quillory.db").string()));
    program = std::make_unique<RunningProgram>(
        dir.path(), std::map<std::string, std::string>{{"DBUS_SESSION_BUS_ADDRESS", ""}});
  }
  httplib::Client client() const {
    httplib::Client cli("127.0.0.1", program->port());
    cli.set_keep_alive(true);
    cli.set_tcp_nodelay(true);
    cli.set_read_timeout(60, 0);
    return cli;
  }
  httplib::Headers headers() const { return {{"X-Quillory-Token", program->token()}}; }
};

Program& program() {
  // Destroyed at exit, which stops the program it started.
  static Program p;
  return p;
}

double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(double(v.size()) * q))];
}

// One call through the program, timed per call; fails the run on a non-200.
void call_loop(benchmark::State& state, const std::string& function, const std::string& args) {
  Program& p = program();
  httplib::Client cli = p.client();
  const std::string path = "/api/" + function;
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto r = cli.Post(path.c_str(), p.headers(), args, "application/json");
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!r || r->status != 200) {
      state.SkipWithError("call failed");
      break;
    }
    benchmark::DoNotOptimize(r->body.data());
  }
  state.counters["p50_us"] = percentile(us, 0.5);
  state.counters["p99_us"] = percentile(us, 0.99);
  state.SetItemsProcessed(state.iterations());
}

void BM_ProgramTrivialCall(benchmark::State& state) { call_loop(state, "get_settings", "[]"); }
BENCHMARK(BM_ProgramTrivialCall)->Threads(1)->Threads(8)->UseRealTime();

void BM_ProgramList10k(benchmark::State& state, const char* function) {
  call_loop(state, function, "[]");
}
BENCHMARK_CAPTURE(BM_ProgramList10k, get_companies, "get_companies")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ProgramList10k, get_products, "get_products")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// What a plain client of the same file does for the same list: the query,
// every column of every row into a JSON object, the JSON text.
void BM_RawSqliteList10k(benchmark::State& state, const char* sql) {
  Program& p = program();
  sqlite3* db = nullptr;
  sqlite3_open_v2((p.dir / "quillory.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  for (auto _ : state) {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &st, nullptr);
    nlohmann::ordered_json rows = nlohmann::ordered_json::array();
    const int n = sqlite3_column_count(st);
    while (sqlite3_step(st) == SQLITE_ROW) {
      nlohmann::ordered_json row = nlohmann::ordered_json::object();
      for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(st, i);
        switch (sqlite3_column_type(st, i)) {
          case SQLITE_INTEGER:
            row[name] = sqlite3_column_int64(st, i);
            break;
          case SQLITE_FLOAT:
            row[name] = sqlite3_column_double(st, i);
            break;
          case SQLITE_NULL:
            row[name] = nullptr;
            break;
          default:
            row[name] = std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)),
                                    size_t(sqlite3_column_bytes(st, i)));
        }
      }
      rows.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    benchmark::DoNotOptimize(rows.dump());
  }
  sqlite3_close(db);
}
BENCHMARK_CAPTURE(BM_RawSqliteList10k, companies, "SELECT * FROM companies ORDER BY name")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RawSqliteList10k, products,
                  "SELECT id, name, unit, price, vat_rate, description, "
                  "is_according_to_contract, periodicity_type, created_at FROM products "
                  "ORDER BY name")
    ->Unit(benchmark::kMillisecond);

void BM_ProgramExportInvoicePdf10Lines(benchmark::State& state) {
  call_loop(state, "export_invoice_to_pdf", "[1]");
}
BENCHMARK(BM_ProgramExportInvoicePdf10Lines)->Unit(benchmark::kMillisecond)->UseRealTime();

// Forty large answers from eight clients at once, then the memory the idle
// program keeps.
void BM_ProgramIdleMemoryAfterUse(benchmark::State& state) {
  Program& p = program();
  for (auto _ : state) {
    std::vector<std::thread> clients;
    for (int t = 0; t < 8; ++t)
      clients.emplace_back([&p] {
        httplib::Client cli = p.client();
        for (int i = 0; i < 5; ++i)
          cli.Post("/api/get_companies", p.headers(), "[]", "application/json");
      });
    for (auto& c : clients) c.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  state.counters["idle_rss_MiB"] = double(testing::resident_kb(p.program->pid(), "VmRSS")) / 1024.0;
}
BENCHMARK(BM_ProgramIdleMemoryAfterUse)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillory

BENCHMARK_MAIN();
