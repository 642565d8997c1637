// The reference lists with 10,000 rows through the real bridge, and the
// protection of one secret.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

#include "bridge/json_text.h"
#include "database/sqlite_handle.h"
#include "secrets/secrets.h"
#include "support/test_support.h"

namespace quillory {
namespace {

using testing::BridgeFixture;

// No credential store in benchmarks: the key file in the fixture's directory.
void isolate() {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  unsetenv("XDG_RUNTIME_DIR");
  unsetenv("DISPLAY");
}

BridgeFixture& filled_fixture() {
  static BridgeFixture* fx = [] {
    isolate();
    auto* f = new BridgeFixture;
    testing::fill_reference_lists(*f->db, 10000);
    return f;
  }();
  return *fx;
}

double p50(const std::vector<double>& v) {
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  return s[s.size() / 2];
}

// A whole list of 10 000 rows through the bridge, as the page asks for it.
void BM_List10k(benchmark::State& state, const char* function) {
  BridgeFixture& fx = filled_fixture();
  for (auto _ : state) benchmark::DoNotOptimize(fx.call(function));
}
BENCHMARK_CAPTURE(BM_List10k, get_companies, "get_companies")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("p50", p50);
BENCHMARK_CAPTURE(BM_List10k, get_products, "get_products")
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->ComputeStatistics("p50", p50);

// The server's share of the same call: the query, the JSON forms and the
// JSON text, without HTTP and without the client's parsing.
void BM_List10kServerSide(benchmark::State& state, const char* function) {
  BridgeFixture& fx = filled_fixture();
  const ExposedFunction* fn = fx.registry->find(function);
  for (auto _ : state) benchmark::DoNotOptimize(fx.registry->call_text(*fn, Json::array()));
}
BENCHMARK_CAPTURE(BM_List10kServerSide, get_companies, "get_companies")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_List10kServerSide, get_products, "get_products")
    ->Unit(benchmark::kMillisecond);

void BM_EncryptPassword(benchmark::State& state) {
  filled_fixture();  // QUILLORY_APP_DIR into the fixture's directory
  for (auto _ : state) benchmark::DoNotOptimize(encrypt_password("пароль почты 123"));
}
BENCHMARK(BM_EncryptPassword)->Unit(benchmark::kMicrosecond);

void BM_DecryptPassword(benchmark::State& state) {
  filled_fixture();
  const std::string token = encrypt_password("пароль почты 123");
  for (auto _ : state) benchmark::DoNotOptimize(decrypt_password(token));
}
BENCHMARK(BM_DecryptPassword)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quillory

BENCHMARK_MAIN();
