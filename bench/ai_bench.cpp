// The AI functions' own cost, with the model service taken out: ai_chat
// through the bridge against a local fake that answers at once (counters
// p50_us and p99_us), and the peak memory that ai_process_invoice adds for
// a 20 MB image (counters peak_mb and peak_per_file, the peak over the
// file's size), the fake then running as a separate process so that only
// our side is counted.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>

#include "ai/http_client.h"
#include "support/fake_model_server.h"
#include "support/test_support.h"
#include "util/encoding.h"

namespace quillory {
namespace {

using Clock = std::chrono::steady_clock;

void BM_AiChatRoundTrip(benchmark::State& state, const char* provider) {
  testing::BridgeFixture fx;
  testing::FakeModelServer fake;
  fake.answer("/v1/chat/completions", testing::chat_reply("Готово"));
  setenv("OPENAI_BASE_URL", (fake.url() + "/v1").c_str(), 1);
  fx.call("save_settings", Json::array({Json{{"ai_provider", provider},
                                             {"ai_api_key", "sk-bench"},
                                             {"ai_endpoint_llama", fake.url()}}}));
  const Json args = Json::array({"Сколько будет два плюс два?"});
  std::vector<double> us;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const Json r = fx.call("ai_chat", args);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (r.value("success", false) != true) state.SkipWithError("ai_chat failed");
  }
  std::sort(us.begin(), us.end());
  if (!us.empty()) {
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
  }
}
// The same exchange without the bridge, the settings and the service: what
// one libcurl POST to the fake costs on its own.
void BM_PlainPost(benchmark::State& state) {
  testing::FakeModelServer fake;
  fake.answer("/v1/chat/completions", testing::chat_reply("Готово"));
  HttpRequest req;
  req.url = fake.url() + "/v1/chat/completions";
  req.headers = {"Content-Type: application/json"};
  req.body = R"({"model":"m","messages":[{"role":"user","content":"x"}]})";
  for (auto _ : state) {
    if (http_post(req).status != 200) state.SkipWithError("post failed");
  }
}
BENCHMARK(BM_PlainPost)->UseRealTime()->MinTime(1.0);

BENCHMARK_CAPTURE(BM_AiChatRoundTrip, llama, "llama")->UseRealTime()->MinTime(2.0);
BENCHMARK_CAPTURE(BM_AiChatRoundTrip, openai, "openai")->UseRealTime()->MinTime(2.0);

// A chat-completions fake in its own process: reads the whole request and
// answers one small object. It prints its port, then serves until killed.
constexpr const char* kFakeServer = R"PY(
import http.server, json, sys
class H(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        n = int(self.headers.get('Content-Length', 0))
        while n > 0:
            n -= len(self.rfile.read(min(n, 1 << 20)))
        body = json.dumps({"choices": [{"message": {"role": "assistant",
                           "content": "{\"invoice_number\": \"1\"}"}}]}).encode()
        self.send_response(200)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def log_message(self, *a):
        pass
s = http.server.HTTPServer(('127.0.0.1', 0), H)
print(s.server_address[1], flush=True)
s.serve_forever()
)PY";

long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line)) {
    if (line.rfind(prefix, 0) == 0) return std::stol(line.substr(prefix.size()));
  }
  return 0;
}

// Linux resets the peak (VmHWM) to the current resident size on "5".
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

void BM_InvoicePeakMemory(benchmark::State& state) {
  const size_t file_size = size_t(state.range(0)) << 20;
  testing::TempDir dir;
  const auto script = dir / "fake.py";
  testing::write_file(script, kFakeServer);
  int out[2];
  if (pipe(out) != 0) {
    state.SkipWithError("pipe");
    return;
  }
  const pid_t child = fork();
  if (child == 0) {
    dup2(out[1], 1);
    close(out[0]);
    execl("/usr/bin/python3", "python3", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  char buf[32] = {};
  const ssize_t n = read(out[0], buf, sizeof buf - 1);
  close(out[0]);
  const int port = n > 0 ? std::atoi(buf) : 0;
  if (port <= 0) {
    state.SkipWithError("the fake server did not start");
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    return;
  }
  {
    testing::BridgeFixture fx;
    setenv("OPENAI_BASE_URL", ("http://127.0.0.1:" + std::to_string(port) + "/v1").c_str(), 1);
    fx.call("save_settings", Json::array({Json{{"ai_provider", "openai"}, {"ai_api_key", "k"}}}));
    const auto path = dir / "scan.jpg";
    testing::write_file(path, random_bytes(file_size));
    const Json args = Json::array({path.string()});
    double peak_mb = 0;
    for (auto _ : state) {
      reset_peak();
      const long before = status_kb("VmRSS");
      const Json r = fx.registry->call("ai_process_invoice", args);
      peak_mb = std::max(peak_mb, (status_kb("VmHWM") - before) / 1024.0);
      if (r.value("success", false) != true) state.SkipWithError(r.dump().c_str());
    }
    state.counters["peak_mb"] = peak_mb;
    state.counters["peak_per_file"] = peak_mb / double(file_size >> 20);
  }
  kill(child, SIGTERM);
  waitpid(child, nullptr, 0);
}
BENCHMARK(BM_InvoicePeakMemory)
    ->Arg(20)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace quillory

BENCHMARK_MAIN();
