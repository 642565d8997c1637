// Mail peers that misbehave on purpose, on loopback: an IMAP server that
// floods, trickles or quotes the password back, and an SMTP server that
// quotes it back. The inbox pass must end by itself, hold little memory and
// never let a password reach an answer or the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iostream>
#include <thread>

#include "database/database.h"
#include "mail/hostile_imap.h"
#include "mail/imap_sync.h"
#include "mail/mail_error.h"
#include "mail/smtp_recorder.h"
#include "util/encoding.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BridgeClient;
using testing::BridgeFixture;
using testing::HostileImap;
using testing::ImapMisbehaviour;
using testing::RunningProgram;
using testing::TempDir;

Json account_form(int imap_port, int smtp_port, const std::string& login,
                  const std::string& password) {
  return {{"name", "Ящик " + login},
          {"email", login},
          {"imap_server", "127.0.0.1"},
          {"imap_port", imap_port},
          {"smtp_server", "127.0.0.1"},
          {"smtp_port", smtp_port},
          {"password", password},
          {"use_ssl", false},
          {"use_tls", false}};
}

// The peak resident memory of a process, in MB, from /proc.
long peak_rss_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}

// The built program against a flooding server: the pass fails with a
// Russian text naming the cap, and the program's peak memory stays far
// below what an unbounded answer takes (gigabytes within seconds). The
// server floods for 20 s at most, long enough to show the difference.
TEST(HostileImapProgram, FloodedAnswersAreCappedAndMemoryStaysSmall) {
  struct {
    ImapMisbehaviour mode;
    const char* name;
    const char* error_part;
  } cases[] = {
      {ImapMisbehaviour::kSearchFlood, "SEARCH", "номеров писем"},
      {ImapMisbehaviour::kSizeFlood, "FETCH RFC822.SIZE", "ответов"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HostileImap server(c.mode, 500ms, 20s);
    TempDir work;
    RunningProgram program(work.path());
    BridgeClient client(program.port(), program.token());
    const Json saved = client.call(
        "save_email_account",
        Json::array({account_form(server.port(), 25, "flood@example.ru", "flood-pass")}));
    ASSERT_EQ(true, saved["success"]) << saved.dump();
    const auto started = std::chrono::steady_clock::now();
    const Json r = client.call("sync_email_account", Json::array({saved["id"]}));
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started)
            .count();
    const long peak = peak_rss_mb(program.pid());
    std::cout << "[ MEASURED ] " << c.name << " flood: peak resident memory " << peak
              << " MB, server sent " << server.bytes_sent() / (1 << 20) << " MB, pass ended after "
              << seconds << " s\n";
    EXPECT_EQ(false, r["success"]) << r.dump();
    const std::string error = r.value("error", "");
    EXPECT_EQ(0u, error.rfind("Ошибка IMAP: ", 0)) << error;
    EXPECT_NE(std::string::npos, error.find(c.error_part)) << error;
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 300) << "MB at the peak";
  }
}

// The pass as a function, with limits small enough for a test: the same
// code runs with a minute's allowance in the program.
class HostileImapPass : public ::testing::Test {
 protected:
  mail::SyncAccount account(int port) const {
    mail::SyncAccount a;
    a.account_id = account_id;
    a.imap_server = "127.0.0.1";
    a.imap_port = port;
    a.use_ssl = false;
    a.login = "slow@example.ru";
    a.password = "slow-pass";
    return a;
  }
  // The pass's error text, or "" when it succeeded.
  std::string run(int port, const mail::SyncLimits& limits) const {
    try {
      mail::sync_account(*fx.db, account(port), fx.dir.path() / "attachments", limits);
      return "";
    } catch (const std::exception& e) {
      return e.what();
    }
  }

  BridgeFixture fx;
  int64_t account_id =
      fx.call("save_email_account",
              Json::array({account_form(1, 25, "slow@example.ru", "slow-pass")}))["id"]
          .get<int64_t>();
};

// A server that answers a byte at a time, or floods lines that fetch
// nothing, never waits long enough for the per-wait limit: the pass's own
// deadline ends it. The servers would go on for two minutes.
TEST_F(HostileImapPass, TricklesAndUselessFloodsMeetThePassDeadline) {
  mail::SyncLimits limits;
  limits.allowance = 3s;
  for (const auto mode : {ImapMisbehaviour::kTrickle, ImapMisbehaviour::kExistsFlood}) {
    HostileImap server(mode, 200ms, 120s);
    const auto started = std::chrono::steady_clock::now();
    const std::string error = run(server.port(), limits);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(
        "Ошибка IMAP: сервер передаёт письма слишком медленно (меньше 10 КБ/с) или шлёт лишнее; "
        "проверка ящика прервана",
        error);
    // Ended by the deadline, not by the server giving up.
    EXPECT_LT(took, 60s);
    EXPECT_FALSE(fx.db->mail().get_email_account(account_id)->last_sync_at.has_value());
  }
  // The pass ran in this process: its peak stands for the program's.
  const long peak = peak_rss_mb(getpid());
  std::cout << "[ MEASURED ] trickle and EXISTS flood: peak resident memory " << peak << " MB\n";
  EXPECT_LT(peak, 300) << "MB at the peak";
}

// A second pass of the account does not queue behind a stuck one: it gives
// up after its wait with a message saying why, while the first goes on.
TEST_F(HostileImapPass, ASecondPassGivesUpInsteadOfQueueingBehindAStuckOne) {
  HostileImap server(ImapMisbehaviour::kTrickle, 200ms, 120s);
  mail::SyncLimits stuck;
  stuck.allowance = 8s;
  auto first = std::async(std::launch::async, [&] { return run(server.port(), stuck); });
  std::this_thread::sleep_for(1s);
  mail::SyncLimits waiting;
  waiting.lock_wait = 500ms;
  EXPECT_EQ("Ошибка IMAP: этот ящик уже проверяется; дождитесь окончания проверки и повторите",
            run(server.port(), waiting));
  EXPECT_EQ(std::future_status::timeout, first.wait_for(0s)) << "the first pass still runs";
  EXPECT_NE("", first.get());
}

// Servers that quote the password back in their refusal: the answer, the
// log (which standard error repeats line for line) and the page never see
// it; "***" stands in its place. Canaries for the inbox pass (our IMAP
// client), the account test (curl's IMAP) and sending (curl's SMTP, whose
// echo also carries the SASL PLAIN token in base64).
TEST(HostileEcho, PasswordsRepeatedByServersAreMasked) {
  const std::string canary = "Secret-PW-123";
  const std::string quoted_canary = "Se\"cr\\et-PW-456";
  HostileImap imap(ImapMisbehaviour::kEchoLogin);
  testing::SmtpRecorder smtp(false, {{"echo@example.ru", "other"}});
  BridgeFixture fx;
  for (const std::string& password : {canary, quoted_canary}) {
    SCOPED_TRACE(password);
    const Json saved =
        fx.call("save_email_account",
                Json::array({account_form(imap.port(), smtp.port(), "echo@example.ru", password)}));
    ASSERT_EQ(true, saved["success"]) << saved.dump();
    const std::string token =
        encode_base64(std::string(1, '\0') + "echo@example.ru" + std::string(1, '\0') + password);
    const Json answers[] = {
        fx.call("sync_email_account", Json::array({saved["id"]})),
        fx.call("test_email_account",
                Json::array({account_form(imap.port(), smtp.port(), "echo@example.ru", password)})),
        fx.call("send_email", Json::array({{{"account_id", saved["id"]},
                                            {"to", Json::array({"client@firma.ru"})},
                                            {"subject", "Счёт"},
                                            {"body", "текст"}}})),
    };
    for (const Json& r : answers) {
      const std::string error = r.value("error", "");
      EXPECT_EQ(false, r["success"]) << r.dump();
      EXPECT_NE(std::string::npos, error.find("***")) << error;
      for (const std::string& secret : {password, token, encode_base64(password)})
        EXPECT_EQ(std::string::npos, r.dump().find(secret)) << r.dump();
    }
    const std::string log = testing::read_file(fx.log_path);
    EXPECT_NE(std::string::npos, log.find("Ошибка sync_email_account")) << log;
    EXPECT_EQ(std::string::npos, log.find(password)) << log;
    EXPECT_EQ(std::string::npos, log.find(token)) << log;
  }
}

}  // namespace
}  // namespace quillory
