// A backup of a filled database with attachments through the real bridge,
// while another caller keeps writing and reading: how long the backup takes
// and the longest a concurrent call waited. Sizes: QUILLORY_BENCH_DB_MB
// (default 50) of rows and QUILLORY_BENCH_ATTACH_MB (default 200) of
// attachments; the 500 and 2000 run the same code, given the disk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include "backup/backups.h"
#include "support/test_support.h"

namespace quillory {
namespace {
namespace fs = std::filesystem;
using testing::BridgeFixture;

long env_mb(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atol(v) : fallback;
}

BridgeFixture& filled() {
  static BridgeFixture* fx = [] {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    auto* f = new BridgeFixture;
    const long db_mb = env_mb("QUILLORY_BENCH_DB_MB", 50);
    const long attach_mb = env_mb("QUILLORY_BENCH_ATTACH_MB", 200);
    // Mail bodies are most of a real file: rows of ~2 KB of text.
    std::string body;
    for (int i = 0; i < 40; ++i) body += "Добрый день! Направляем счёт и акт за оказанные услуги. ";
    testing::exec_sql(*f->db, "INSERT INTO email_accounts (name, email) VALUES ('b', 'b@x.ru')");
    {
      Connection conn = f->db->get_connection();
      Transaction tx(conn);
      const long rows = db_mb * 1024 * 1024 / long(body.size() + 100);
      for (long i = 0; i < rows; ++i) {
        // Prepared once: the connection keeps it for the next row.
        Statement st(conn,
                     "INSERT INTO emails (account_id, subject, body_text, date_received) "
                     "VALUES (1, ?, ?, '2026-01-01 10:00:00')");
        st.bind(1, "Письмо " + std::to_string(i));
        st.bind(2, body + std::to_string(i));
        st.run();
      }
      tx.commit();
    }
    // Attachments as they come: already compressed bytes.
    std::mt19937_64 random(7);
    std::string chunk(4 << 20, '\0');
    for (size_t i = 0; i < chunk.size(); i += 8) {
      const uint64_t r = random();
      std::memcpy(chunk.data() + i, &r, 8);
    }
    const fs::path root = fs::path(std::getenv("QUILLORY_APP_DIR")) / "attachments";
    for (long i = 0; i < attach_mb / 4; ++i) {
      fs::create_directories(root / std::to_string(i));
      testing::write_file(root / std::to_string(i) / "scan.pdf", chunk);
    }
    return f;
  }();
  return *fx;
}

void BM_CreateBackupWhileCalled(benchmark::State& state) {
  BridgeFixture& fx = filled();
  double worst_ms = 0;
  for (auto _ : state) {
    std::atomic<bool> done{false};
    std::atomic<double> worst{0};
    std::thread caller([&] {
      while (!done) {
        const auto t0 = std::chrono::steady_clock::now();
        fx.call("create_company", Json::array({{{"name", "ООО «Пока копируем»"}}}));
        fx.call("get_unread_email_count");
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        if (ms > worst) worst = ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    });
    const Json made = fx.call("create_backup");
    done = true;
    caller.join();
    if (made["success"] != true) state.SkipWithError("backup failed");
    state.counters["backup_MB"] = double(made["size"].get<int64_t>()) / (1024 * 1024);
    fx.call("delete_backup", Json::array({made["name"]}));
    worst_ms = std::max(worst_ms, worst.load());
  }
  state.counters["worst_call_ms"] = worst_ms;
}
BENCHMARK(BM_CreateBackupWhileCalled)->Unit(benchmark::kSecond)->Iterations(2);

// The same calls for two seconds without a backup: the machine's own worst
// wait, to read the figure above against.
void BM_CallsWithoutBackup(benchmark::State& state) {
  BridgeFixture& fx = filled();
  double worst = 0;
  for (auto _ : state) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < end) {
      const auto t0 = std::chrono::steady_clock::now();
      fx.call("create_company", Json::array({{{"name", "ООО «Без копии»"}}}));
      fx.call("get_unread_email_count");
      worst = std::max(
          worst,
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  state.counters["worst_call_ms"] = worst;
}
BENCHMARK(BM_CallsWithoutBackup)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace quillory

BENCHMARK_MAIN();
