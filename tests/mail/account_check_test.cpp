// test_email_account against a real Dovecot and a real aiosmtpd on loopback:
// the whole chain through the bridge, each failing step, and what reached
// the servers when a certificate was refused.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "mail/mail_servers.h"

namespace quillory {
namespace {

using testing::BridgeFixture;
using testing::MailServers;

const std::string kUser = "alice@example.ru";
const std::string kPassword = "Пароль-alice-42";
// Logs in on IMAP, but the SMTP server knows another password for bob.
const std::string kBob = "bob@example.ru";
const std::string kBobPassword = "bob-imap-pass";

class AccountCheck : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    servers = new MailServers({{kUser, kPassword}, {kBob, kBobPassword}},
                              {{kUser, kPassword}, {kBob, "bob-smtp-other"}});
  }
  static void TearDownTestSuite() {
    delete servers;
    servers = nullptr;
  }
  void SetUp() override { setenv("SSL_CERT_FILE", servers->ca_file().c_str(), 1); }
  void TearDown() override { unsetenv("SSL_CERT_FILE"); }

  // An account that works against the test servers: IMAPS, SMTP with STARTTLS.
  static Json good_account() {
    return {{"name", "Почта"},
            {"email", kUser},
            {"imap_server", "127.0.0.1"},
            {"imap_port", servers->imaps_port()},
            {"smtp_server", "127.0.0.1"},
            {"smtp_port", std::to_string(servers->smtp_port())},
            {"username", kUser},
            {"password", kPassword},
            {"use_ssl", true},
            {"use_tls", true}};
  }

  // Runs the test and gives its answer with what each server logged meanwhile.
  struct Outcome {
    Json answer;
    std::string dovecot_log, smtp_log;
  };
  Outcome check(const Json& data) {
    const std::string dovecot_before = servers->dovecot_log();
    const std::string smtp_before = servers->smtp_log();
    Outcome o;
    o.answer = fx.call("test_email_account", Json::array({data}));
    // Dovecot writes its login lines a moment after the client is gone.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    o.dovecot_log = servers->dovecot_log().substr(dovecot_before.size());
    o.smtp_log = servers->smtp_log().substr(smtp_before.size());
    EXPECT_EQ(std::string::npos, o.answer.dump().find(kPassword)) << "the password in an answer";
    return o;
  }

  static MailServers* servers;
  BridgeFixture fx;
};
MailServers* AccountCheck::servers = nullptr;

TEST_F(AccountCheck, BothLegsPassAndLeaveFlaggedMailInPlace) {
  // A message another program flagged as deleted: CLOSE would expunge it.
  servers->add_message(kUser, "cur/1700000000.M1P1.test:2,T",
                       "From: a@b.ru\r\nSubject: deleted elsewhere\r\n\r\nbody\r\n");
  Outcome o = check(good_account());
  EXPECT_EQ(Json({{"success", true}}), o.answer);
  EXPECT_NE(std::string::npos, o.dovecot_log.find("Login: user=<" + kUser + ">")) << o.dovecot_log;
  EXPECT_NE(std::string::npos, o.smtp_log.find("ok")) << o.smtp_log;

  const std::string commands = servers->imap_commands();
  EXPECT_NE(std::string::npos, commands.find("SELECT INBOX")) << commands;
  EXPECT_NE(std::string::npos, commands.find("UNSELECT")) << commands;
  EXPECT_EQ(std::string::npos, commands.find("CLOSE")) << commands;
  EXPECT_NE(std::string::npos, commands.find("LOGOUT")) << commands;
  EXPECT_TRUE(std::filesystem::exists(servers->maildir(kUser) / "cur/1700000000.M1P1.test:2,T"));

  // Plain IMAP on its own port, and an empty user name that logs in with
  // the address as synchronisation does.
  Json plain = good_account();
  plain["use_ssl"] = false;
  plain["imap_port"] = servers->imap_port();
  plain["username"] = "";
  o = check(plain);
  EXPECT_EQ(Json({{"success", true}}), o.answer);
  EXPECT_NE(std::string::npos, o.dovecot_log.find("Login: user=<" + kUser + ">")) << o.dovecot_log;

  // Nothing of the test is stored, and the password is in no log line.
  EXPECT_EQ(0, testing::count_rows(*fx.db, "email_accounts"));
  EXPECT_EQ(std::string::npos, testing::read_file(fx.log_path).find(kPassword));
}

TEST_F(AccountCheck, EachFailingStepAnswersItsOwnText) {
  struct Case {
    const char* what;
    Json changes;
    const char* error_part;  // a piece of the expected error text
    bool imap_login_reached;
    bool smtp_reached;
  };
  const Case cases[] = {
      {"wrong IMAP password",
       {{"password", "неверный"}},
       "Ошибка IMAP: сервер не принял логин или пароль",
       true,
       false},
      {"wrong SMTP password",
       {{"username", kBob}, {"password", kBobPassword}},
       "Ошибка SMTP: сервер не принял логин или пароль",
       true,
       true},
      {"IMAP port closed",
       {{"imap_port", testing::free_port()}},
       "Ошибка IMAP: не удалось подключиться к серверу",
       false,
       false},
      {"bad host text",
       {{"imap_server", "127.0.0.1/INBOX?x"}},
       "недопустимое имя сервера",
       false,
       false},
      {"port out of range", {{"smtp_port", 70000}}, "недопустимый порт 70000", true, false},
      {"port not a number", {{"imap_port", "девятьсот"}}, "девятьсот", false, false},
  };
  for (const auto& c : cases) {
    Json data = good_account();
    for (const auto& [k, v] : c.changes.items()) data[k] = v;
    const Outcome o = check(data);
    ASSERT_EQ(false, o.answer["success"]) << c.what;
    const std::string error = o.answer["error"].get<std::string>();
    EXPECT_NE(std::string::npos, error.find(c.error_part)) << c.what << ": " << error;
    EXPECT_EQ(c.imap_login_reached, o.dovecot_log.find("imap-login:") != std::string::npos &&
                                        o.dovecot_log.find("no auth attempts") == std::string::npos)
        << c.what << "\n"
        << o.dovecot_log;
    EXPECT_EQ(c.smtp_reached, !o.smtp_log.empty()) << c.what << "\n" << o.smtp_log;
  }
  // The server's own words reach the user.
  Json wrong = good_account();
  wrong["password"] = "неверный";
  const std::string error = check(wrong).answer["error"].get<std::string>();
  EXPECT_NE(std::string::npos, error.find("AUTHENTICATIONFAILED")) << error;
  EXPECT_EQ(std::string::npos, testing::read_file(fx.log_path).find("Ошибка test_email_account"))
      << "the test writes no log line";
}

TEST_F(AccountCheck, CertificateFailuresSendNoCredentials) {
  struct Case {
    const char* what;
    Json changes;
    bool trust_test_ca;
    const char* error_part;
  };
  const Case cases[] = {
      {"IMAPS with an untrusted CA", Json::object(), false, "Ошибка IMAP"},
      {"IMAPS with a wrong host name", {{"imap_server", "localhost"}}, true, "localhost"},
      {"STARTTLS with an untrusted CA",
       {{"use_ssl", false}, {"imap_port", servers->imap_port()}},
       false,
       "Ошибка SMTP"},
      {"STARTTLS with a wrong host name",
       {{"use_ssl", false}, {"imap_port", servers->imap_port()}, {"smtp_server", "localhost"}},
       true,
       "Ошибка SMTP"},
  };
  for (const auto& c : cases) {
    if (!c.trust_test_ca) unsetenv("SSL_CERT_FILE");
    Json data = good_account();
    for (const auto& [k, v] : c.changes.items()) data[k] = v;
    const Outcome o = check(data);
    setenv("SSL_CERT_FILE", servers->ca_file().c_str(), 1);
    ASSERT_EQ(false, o.answer["success"]) << c.what;
    const std::string error = o.answer["error"].get<std::string>();
    EXPECT_NE(std::string::npos, error.find(c.error_part)) << c.what << ": " << error;
    EXPECT_NE(std::string::npos, error.find("сертификат сервера не прошёл проверку"))
        << c.what << ": " << error;
    EXPECT_NE(std::string::npos, error.find("certificate") == std::string::npos
                                     ? error.find("SSL")
                                     : error.find("certificate"))
        << c.what << ": " << error;
    // No credential crossed a refused TLS session: the IMAPS cases end
    // before any login, the STARTTLS cases before any AUTH.
    EXPECT_EQ(std::string::npos, o.smtp_log.find("AUTH")) << c.what << "\n" << o.smtp_log;
    if (std::string(c.error_part) != "Ошибка SMTP") {
      EXPECT_NE(std::string::npos, o.dovecot_log.find("no auth attempts")) << c.what << "\n"
                                                                           << o.dovecot_log;
      EXPECT_EQ(std::string::npos, o.dovecot_log.find("Login: user=")) << c.what;
    }
  }
}

}  // namespace
}  // namespace quillory
