// The inbox pass through the bridge against a local Dovecot over IMAPS:
// 2 000 unseen messages of a realistic mix (about 77 MB: plain letters,
// HTML letters, a tenth with a PDF-sized attachment), then the pass over
// the 50 already-stored messages that follows when nothing is unseen.
// Reports messages per second and the process's peak memory (VmHWM).
// QUILLORY_SYNC_BENCH_MESSAGES=6000 runs the same mix on a bigger inbox.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "mail/mail_servers.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::BridgeFixture;
using testing::MailServers;

// QUILLORY_SYNC_BENCH_MESSAGES sets another inbox size, to see that peak
// memory does not grow with it.
int message_count() {
  const char* env = std::getenv("QUILLORY_SYNC_BENCH_MESSAGES");
  // atoi gives 0 for text that is not a number, so an unset, malformed, zero or negative value
  // falls back to 2000.
  return env && std::atoi(env) > 0 ? std::atoi(env) : 2000;
}
const std::string kUser = "bench@example.ru";
const std::string kPassword = "bench-pass";

// Scans the status file for the VmHWM line and parses the number after its six-character label;
// atol skips the padding and stops before the unit. Gives 0 if the line is not found. The mark
// covers the whole life of the process, so building the inbox counts towards it too.
long peak_rss_kb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

// The size counts base64 characters, not decoded bytes, and leaves out the line breaks added after
// each 76 characters. 320000 characters get 4210 breaks, 328420 bytes in all. A size divisible by
// 4 needs no padding, and none is written.
std::string base64_block(size_t bytes, std::mt19937& rng) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes; ++i) {
    out += a[rng() % 64];
    if (i % 76 == 75) out += "\r\n";
  }
  return out;
}

std::string letter(int i, std::mt19937& rng) {
  std::string head = "From: =?UTF-8?B?0JjQstCw0L0g0J/QtdGC0YDQvtCy?= <client" +
                     std::to_string(i % 300) + "@firma.ru>\r\nTo: " + kUser +
                     "\r\nSubject: =?UTF-8?B?0KHRh9GR0YIg4oSW?= " + std::to_string(i) +
                     "\r\nMessage-ID: <bench" + std::to_string(i) +
                     "@firma.ru>\r\nDate: Tue, 15 Dec 2026 10:20:30 +0300\r\nMIME-Version: 1.0\r\n";
  std::string text;
  for (int k = 0; k < 60; ++k) text += "Добрый день! Направляем счёт на оплату по договору.\r\n";
  // The last digit of the index picks the shape: 0 to 5 plain text, 6 to 8 text with HTML, 9 with
  // an attachment. 2000 messages give 1200, 600 and 200.
  const int kind = i % 10;
  if (kind < 6) return head + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text;
  if (kind < 9)
    return head +
           "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n--a\r\n"
           "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
           text + "--a\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<html><body><p>" + text +
           text + "</p></body></html>\r\n--a--\r\n";
  return head +
         "Content-Type: multipart/mixed; boundary=\"m\"\r\n\r\n--m\r\n"
         "Content-Type: text/plain; charset=utf-8\r\n\r\n" +
         text +
         "--m\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; "
         "filename*=utf-8''%D0%A1%D1%87%D1%91%D1%82.pdf\r\nContent-Transfer-Encoding: "
         "base64\r\n\r\n" +
         base64_block(320000, rng) + "\r\n--m--\r\n";
}

void BM_SyncPass(benchmark::State& state) {
  const int messages = message_count();
  for (auto _ : state) {
    state.PauseTiming();
    MailServers servers({{kUser, kPassword}}, {{kUser, kPassword}});
    // OpenSSL takes its default trusted certificates from this variable, so it has to be set
    // before the sync opens its TLS connection.
    setenv("SSL_CERT_FILE", servers.ca_file().c_str(), 1);
    const fs::path md = servers.maildir(kUser);
    // A fixed seed gives the same attachments on every run, which keeps results comparable.
    std::mt19937 rng(7);
    int64_t bytes = 0;
    for (int i = 0; i < messages; ++i) {
      const std::string text = letter(i, rng);
      bytes += static_cast<int64_t>(text.size());
      // The index appears in the name twice, so no two files collide; Maildir keeps unseen mail in
      // new/.
      char name[64];
      std::snprintf(name, sizeof name, "new/%010d.M%dP1.bench", 1700000000 + i, i);
      servers.add_message(kUser, name, text);
    }
    // Runs after the last message is written, so that every file changes owner. The iterator does
    // not yield its starting directory, hence the separate chown below.
    for (const auto& e : fs::recursive_directory_iterator(md.parent_path()))
      if (chown(e.path().c_str(), 65534, 65534) != 0) state.SkipWithError("chown");
    if (chown(md.parent_path().c_str(), 65534, 65534) != 0) state.SkipWithError("chown");
    BridgeFixture fx;
    const Json saved =
        fx.call("save_email_account", Json::array({{{"name", "Замер"},
                                                    {"email", kUser},
                                                    {"imap_server", "127.0.0.1"},
                                                    {"imap_port", servers.imaps_port()},
                                                    {"smtp_server", "127.0.0.1"},
                                                    {"password", kPassword},
                                                    {"use_ssl", true}}}));
    const int64_t id = saved["id"].get<int64_t>();
    state.ResumeTiming();

    // The benchmark's own time spans both calls, so separate clock readings are needed to tell the
    // first pass from the second.
    const auto t0 = std::chrono::steady_clock::now();
    const Json r = fx.call("sync_email_account", Json::array({id}));
    const auto t1 = std::chrono::steady_clock::now();
    const Json again = fx.call("sync_email_account", Json::array({id}));
    const auto t2 = std::chrono::steady_clock::now();

    state.PauseTiming();
    // Comparing the count with the inbox size rejects a pass that stored only part of the mail,
    // whose speed would mean nothing.
    if (r["success"] != true || r["new_count"] != messages || again["new_count"] != 0)
      state.SkipWithError(("проход не удался: " + r.dump() + again.dump()).c_str());
    const double pass_s = std::chrono::duration<double>(t1 - t0).count();
    state.counters["messages_per_s"] = messages / pass_s;
    state.counters["pass_s"] = pass_s;
    state.counters["inbox_MB"] = static_cast<double>(bytes) / 1e6;
    state.counters["fallback_50_ms"] = std::chrono::duration<double, std::milli>(t2 - t1).count();
    state.counters["peak_rss_MB"] = static_cast<double>(peak_rss_kb()) / 1024.0;
    unsetenv("SSL_CERT_FILE");
    state.ResumeTiming();
  }
}
// One iteration, because each builds new servers and a full inbox, and the peak memory mark would
// carry over from one to the next.
BENCHMARK(BM_SyncPass)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace quillory

BENCHMARK_MAIN();
