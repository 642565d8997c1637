// The bridge itself: round trip of a trivial exposed function over real HTTP
// on loopback, with one and with eight clients; the program's start to its
// first answered call; and its resident memory when idle.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "bridge/registry.h"
#include "bridge/server.h"
#include "shell/log.h"
#include "support/test_support.h"

using namespace quillory;
using Clock = std::chrono::steady_clock;

namespace {

struct Served {
  testing::TempDir dir;
  Registry registry;
  std::unique_ptr<BridgeServer> server;
  Served() {
    log_init("/dev/null");
    registry.add({"get_unread_email_count", {}, OnFailure::kZero},
                 [](const Args&) { return Json(0); });
    // An answer the size of an exported document (base64 of ~30 KB).
    registry.add(
        {"export_invoice_to_pdf", {{"invoice_id", ParamKind::kRowId, std::nullopt, "номер счета"}}},
        [](const Args&) {
          return Json{{"success", true}, {"data", std::string(40000, 'A')}, {"filename", "x.pdf"}};
        });
    std::filesystem::create_directories(dir / "html");
    server = std::make_unique<BridgeServer>(registry, dir / "html", "bench-token");
    server->start(0);
  }
};

Served& served() {
  static Served s;
  return s;
}

httplib::Headers headers() { return {{"X-Quillory-Token", "bench-token"}}; }

void BM_RoundTrip(benchmark::State& state, const char* function) {
  httplib::Client cli("127.0.0.1", served().server->port());
  cli.set_keep_alive(true);
  cli.set_tcp_nodelay(true);
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto r =
        cli.Post((std::string("/api/") + function).c_str(), headers(), "[]", "application/json");
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!r || r->status != 200) state.SkipWithError("call failed");
  }
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK_CAPTURE(BM_RoundTrip, trivial, "get_unread_email_count")
    ->Threads(1)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_RoundTrip, answer_40kb, "export_invoice_to_pdf")->UseRealTime();

// From starting the program to its first answered call, and its memory
// once it has settled.
void BM_StartToFirstAnswer(benchmark::State& state) {
  int64_t rss = 0;
  for (auto _ : state) {
    testing::TempDir dir;
    const auto t0 = Clock::now();
    testing::RunningProgram program(dir.path());
    httplib::Client cli("127.0.0.1", program.port());
    auto r = cli.Post("/api/process_base64_file", {{"X-Quillory-Token", program.token()}},
                      "[\"\", \"a.txt\"]", "application/json");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    if (!r || r->status != 200) state.SkipWithError("no answer");
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    rss = testing::resident_kb(program.pid(), "VmRSS");
    program.stop();
    state.ResumeTiming();
  }
  state.counters["idle_rss_MiB"] = double(rss) / 1024.0;
}
BENCHMARK(BM_StartToFirstAnswer)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
