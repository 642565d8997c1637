// Sending through send_email (the registry's call, without HTTP) to a local
// aiosmtpd with STARTTLS: one message with a 10 MB attachment (time, and the
// rise of peak resident memory over the resident memory before the call,
// against four times the attachment), and 100 small messages in a row.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "mail/smtp_recorder.h"
#include "util/encoding.h"

namespace quillory {
namespace {

using testing::BridgeFixture;
using testing::SmtpRecorder;

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
  return 0;
}

// Peak resident memory starts again from the current one.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Setup {
  SmtpRecorder server{true, {{"bench@example.ru", "bench-pass"}}};
  BridgeFixture fx;
  int64_t account_id = 0;
  Setup() {
    setenv("SSL_CERT_FILE", server.ca_file().c_str(), 1);
    const Json r = fx.call("save_email_account", Json::array({{{"name", "Замер"},
                                                               {"email", "bench@example.ru"},
                                                               {"smtp_server", "127.0.0.1"},
                                                               {"smtp_port", server.port()},
                                                               {"password", "bench-pass"},
                                                               {"use_tls", true}}}));
    account_id = r["id"].get<int64_t>();
  }
  // The argument list is moved into the call, as the server does with the
  // list it parsed from a request.
  Json send(Json data) const {
    Json args = Json::array();
    args.push_back(std::move(data));
    return fx.registry->call("send_email", std::move(args));
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

void BM_Send10MbAttachment(benchmark::State& state) {
  Setup& s = setup();
  constexpr size_t kSize = 10 * 1024 * 1024;
  std::string bytes(kSize, '\0');
  std::mt19937 rng(7);
  for (auto& c : bytes) c = static_cast<char>(rng());
  Json data = {{"account_id", s.account_id},
               {"subject", "Большое вложение"},
               {"to", {"client@example.com"}},
               {"body", "Во вложении архив."},
               {"attachments", {{{"name", "архив.bin"}, {"data", encode_base64(bytes)}}}}};
  std::string().swap(bytes);
  long rise_kb = 0;
  for (auto _ : state) {
    // The request as the server holds it once parsed; made before the
    // measurement starts.
    Json request = data;
    const long before = status_kb("VmRSS");
    reset_peak();
    const Json r = s.send(std::move(request));
    rise_kb = std::max(rise_kb, status_kb("VmHWM") - before);
    if (r["success"] != true) state.SkipWithError(r.dump().c_str());
  }
  state.counters["peak_rise_MB"] = double(rise_kb) / 1024;
  state.counters["goal_4x_MB"] = 4.0 * kSize / (1024 * 1024);
}
BENCHMARK(BM_Send10MbAttachment)->Unit(benchmark::kMillisecond)->Iterations(3);

// One small message per iteration; with 100 iterations a repetition is the
// row of 100, and the median is per message.
void BM_SendSmallMessage(benchmark::State& state) {
  Setup& s = setup();
  const Json data = {{"account_id", s.account_id},
                     {"subject", "Счёт на оплату"},
                     {"to", {"client@example.com"}},
                     {"cc", {"boss@example.com"}},
                     {"body", "Добрый день! Счёт во вложении."},
                     {"html", "<p>Добрый день! Счёт во вложении.</p>"}};
  for (auto _ : state) {
    const Json r = s.send(data);
    if (r["success"] != true) state.SkipWithError(r.dump().c_str());
  }
}
BENCHMARK(BM_SendSmallMessage)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(100)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace quillory

BENCHMARK_MAIN();
