// send_email and save_draft through the bridge against a real aiosmtpd: the
// message read back with Python's email package, the envelope, the server's
// refusals, certificate trust, header injection, and the stored rows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "mail/smtp_recorder.h"
#include "util/encoding.h"

namespace quillory {
namespace {

using testing::BridgeFixture;
using testing::SmtpRecorder;

const std::string kEmail = "petr@example.ru";
const std::string kPassword = "Пароль-петра-7";

// The two recorders live for the whole suite, while each test gets its own fixture object and so
// its own fx and account. Recorded messages therefore pile up on a recorder from test to test, and
// tests compare counts before and after a call or look at the last message.
class SendEmail : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tls = new SmtpRecorder(true, {{kEmail, kPassword}});
    plain = new SmtpRecorder(false, {{kEmail, kPassword}});
  }
  static void TearDownTestSuite() {
    delete tls;
    delete plain;
  }
  void SetUp() override {
    // SSL_CERT_FILE names the trusted certificates for OpenSSL's default store, here the
    // recorder's CA. It is set anew before each test because one of them removes it, and TearDown
    // clears it so that later suites do not trust the test CA.
    setenv("SSL_CERT_FILE", tls->ca_file().c_str(), 1);
    account_id = save_account({});
  }
  void TearDown() override { unsetenv("SSL_CERT_FILE"); }

  // Saves a new account built from working defaults, with `changes` replacing them key by key, and
  // returns its id. A failed save is reported with EXPECT, since ASSERT needs a function returning
  // void.
  int64_t save_account(const Json& changes) {
    Json data = {{"name", "Иванов, Пётр"},     {"email", kEmail},
                 {"imap_server", "127.0.0.1"}, {"smtp_server", "127.0.0.1"},
                 {"smtp_port", tls->port()},   {"username", ""},
                 {"password", kPassword},      {"use_tls", true}};
    for (const auto& [k, v] : changes.items()) data[k] = v;
    const Json r = fx.call("save_email_account", Json::array({data}));
    EXPECT_EQ(true, r["success"]) << r;
    return r["id"].get<int64_t>();
  }
  Json send(Json data) {
    if (!data.contains("account_id")) data["account_id"] = account_id;
    return fx.call("send_email", Json::array({data}));
  }
  std::string log() const { return testing::read_file(fx.log_path); }

  static SmtpRecorder* tls;
  static SmtpRecorder* plain;
  BridgeFixture fx;
  int64_t account_id = 0;
};
SmtpRecorder* SendEmail::tls = nullptr;
SmtpRecorder* SendEmail::plain = nullptr;

std::string b64(const std::string& bytes) { return encode_base64(bytes); }

TEST_F(SendEmail, StructureWithAndWithoutHtmlAndAttachments) {
  // The explicit length is needed because the data starts with a zero byte, where a plain C string
  // would end. A line with a single dot is what ends a message in SMTP, so sent as it is it would
  // cut the transfer short.
  const std::string binary("\x00\x01\xff\r\n.\r\nконец", 16);
  const Json two_attachments =
      Json::array({{{"name", "report.pdf"}, {"data", b64(binary)}},
                   {{"name", "Счёт №5 от 01.02.pdf"}, {"data", b64("второй")}}});
  struct Case {
    const char* what;
    std::string html;
    Json attachments;
    std::vector<std::string> alternative;  // types inside the alternative
  };
  const Case cases[] = {
      {"text only", "", Json::array(), {"text/plain"}},
      {"text and html", "<p>Привет</p>", Json::array(), {"text/plain", "text/html"}},
      {"html and two attachments", "<p>Привет</p>", two_attachments, {"text/plain", "text/html"}},
      {"two attachments, no html", "", two_attachments, {"text/plain"}},
  };
  for (const auto& c : cases) {
    // The recorder keeps the messages of earlier cases and tests, so the count is taken first. One
    // more afterwards shows that back() is this case's message.
    const size_t before = tls->messages().size();
    const Json r = send({{"subject", "Счёт"},
                         {"to", {"client@example.com"}},
                         {"body", "Добрый день!\nСчёт во вложении."},
                         {"html", c.html},
                         {"attachments", c.attachments}});
    ASSERT_EQ(Json({{"success", true}}), r) << c.what;
    const auto messages = tls->messages();
    ASSERT_EQ(before + 1, messages.size()) << c.what;
    const Json parsed = testing::parse_with_python(messages.back().raw);
    EXPECT_TRUE(parsed["crlf_only"].get<bool>()) << c.what;
    EXPECT_FALSE(parsed["eight_bit"].get<bool>()) << c.what;
    const Json& top = parsed["tree"];
    // Attachments add one level: multipart/mixed whose part 0 is the alternative and whose parts 1
    // and 2 are the files. Without them the alternative is the top itself, even when it holds just
    // the plain text.
    const bool mixed = !c.attachments.empty();
    EXPECT_EQ(mixed ? "multipart/mixed" : "multipart/alternative", top["type"]) << c.what;
    const Json& alt = mixed ? top["parts"][0] : top;
    ASSERT_EQ("multipart/alternative", alt["type"]) << c.what;
    ASSERT_EQ(c.alternative.size(), alt["parts"].size()) << c.what << parsed;
    for (size_t i = 0; i < c.alternative.size(); ++i) {
      const Json& p = alt["parts"][i];
      EXPECT_EQ(c.alternative[i], p["type"]) << c.what;
      EXPECT_EQ("utf-8", p["charset"]) << c.what;
      EXPECT_EQ("base64", p["cte"]) << c.what;
    }
    EXPECT_EQ("Добрый день!\nСчёт во вложении.", alt["parts"][0]["text"]) << c.what;
    if (!c.html.empty()) {
      EXPECT_EQ(c.html, alt["parts"][1]["text"]) << c.what;
    }
    if (mixed) {
      ASSERT_EQ(3u, top["parts"].size()) << c.what;
      const Json& first = top["parts"][1];
      const Json& second = top["parts"][2];
      EXPECT_EQ("application/pdf", first["type"]) << "typed by its name, not octet-stream";
      EXPECT_EQ("base64", first["cte"]);
      EXPECT_EQ("attachment; filename=\"report.pdf\"", first["disposition"])
          << "ASCII names as they were";
      EXPECT_EQ(b64(binary), first["data"]);
      EXPECT_EQ("Счёт №5 от 01.02.pdf", second["filename"]);
      // Looked up in the raw message, since the parsed filename above does not show which way it
      // was encoded. In the pattern %E2%84%96 is the № sign, and the 5 right after it is a plain
      // digit of the name.
      EXPECT_NE(std::string::npos,
                messages.back().raw.find(
                    "attachment; filename*=utf-8''%D0%A1%D1%87%D1%91%D1%82%20%E2%84%965%20"))
          << "RFC 2231 for a name outside ASCII";
      EXPECT_EQ(b64("второй"), second["data"]);
    }
  }
}

TEST_F(SendEmail, HeadersEnvelopeAndStoredCopy) {
  const int64_t unread = fx.call("get_unread_email_count").get<int64_t>();
  const Json r = send({{"subject", "Договор № 12 — подпись"},
                       {"to", Json::array()},
                       {"cc", {"b@example.com", "a@example.com", "b@example.com"}},
                       {"bcc", {"hidden@example.com"}},
                       {"body", "текст"}});
  ASSERT_EQ(Json({{"success", true}}), r);
  const auto sent = tls->messages().back();
  EXPECT_EQ(kEmail, sent.mail_from);
  EXPECT_EQ((std::vector<std::string>{"b@example.com", "a@example.com", "b@example.com",
                                      "hidden@example.com"}),
            sent.rcpt_tos)
      << "cc then bcc, in order, repeats kept";
  const Json parsed = testing::parse_with_python(sent.raw);
  const Json& h = parsed["headers"];
  EXPECT_EQ(Json::array({Json::array({"Иванов, Пётр", kEmail})}), h["From"]["addresses"])
      << "a display name with a comma stays one address: " << parsed["raw_head"];
  EXPECT_EQ("Договор № 12 — подпись", h["Subject"]["value"]);
  // With cc and bcc but no main recipient the To header is still written, with an empty value.
  // Fatal, because reading a missing key of a const Json is undefined.
  ASSERT_TRUE(h.contains("To")) << parsed["raw_head"];
  EXPECT_EQ("", h["To"]["value"]);
  EXPECT_EQ(3u, h["Cc"]["addresses"].size());
  EXPECT_FALSE(h.contains("Bcc"));
  // The hidden address is in the envelope checked above, which is how the copy is delivered; in
  // the message itself the other recipients would see it.
  EXPECT_EQ(std::string::npos, sent.raw.find("hidden@example.com"));
  EXPECT_TRUE(h["Date"]["parsed"].get<bool>());
  const std::string id = h["Message-ID"]["value"].get<std::string>();
  // The id ends with the domain of the sender's address: the @, the ten characters of the domain
  // and the closing bracket make 12.
  EXPECT_EQ("@example.ru>", id.substr(id.size() - 12)) << id;
  EXPECT_FALSE(h.contains("In-Reply-To"));
  EXPECT_FALSE(h.contains("References"));
  EXPECT_NE(std::string::npos, tls->log().find("AUTH PLAIN " + kEmail + " ok"))
      << "an empty user name logs in with the address: " << tls->log();
  EXPECT_NE(std::string::npos, tls->log().find("QUIT"));

  const Json list = fx.call("get_emails", Json::array({account_id, "sent"}));
  ASSERT_EQ(1u, list.size());
  const Json& copy = list[0];
  const std::string message_id = copy["message_id"].get<std::string>();
  EXPECT_EQ("sent_", message_id.substr(0, 5));
  EXPECT_EQ(message_id, copy["thread_id"]) << "a new message starts its own thread";
  EXPECT_EQ("[]", copy["to_emails"]);
  EXPECT_EQ("[\"b@example.com\", \"a@example.com\", \"b@example.com\"]", copy["cc_emails"]);
  EXPECT_EQ("sent", copy["status"]);
  EXPECT_EQ("Иванов, Пётр", copy["from_name"]);
  EXPECT_EQ(copy["date_sent"], copy["date_received"]);
  EXPECT_EQ('T', copy["date_sent"].get<std::string>()[10]);
  EXPECT_EQ(false, copy["is_read"]);
  EXPECT_EQ(unread + 1, fx.call("get_unread_email_count").get<int64_t>());

  // A reply keeps its thread in the store and names it on the wire, so the
  // client's program shows it in the same conversation.
  ASSERT_EQ(true, send({{"subject", "Re: вопрос"},
                        {"to", {"client@example.com"}},
                        {"thread_id", "T-1"},
                        {"in_reply_to", "<m1@example.com>"}})["success"]);
  const Json thread = fx.call("get_email_thread", Json::array({"T-1"}));
  ASSERT_EQ(1u, thread.size());
  EXPECT_EQ("<m1@example.com>", thread[0]["in_reply_to"]);
  // In-Reply-To is the answered id in angle brackets, added when missing. References starts with
  // the thread key if that is a message id, then gives the answered id, written once when both are
  // the same even if just one came with brackets. Keys such as T-1 or gen_1_7 are local and must
  // not reach the wire; when the answered id is such a key, both headers are absent.
  struct Case {
    const char* what;
    Json thread_id, in_reply_to;
    const char* in_reply_to_header;  // nullptr: no threading headers at all
    const char* references;
  } cases[] = {
      {"the thread named by the first message", "root@example.com", "m2@example.com",
       "<m2@example.com>", "<root@example.com> <m2@example.com>"},
      {"an answer to the first message", "m1@example.com", "<m1@example.com>", "<m1@example.com>",
       "<m1@example.com>"},
      {"a thread without a real id", "T-1", "m1@example.com", "<m1@example.com>",
       "<m1@example.com>"},
      {"no thread key", nullptr, "m1@example.com", "<m1@example.com>", "<m1@example.com>"},
      {"an answer to our own stored copy", "sent_1765814400.5", "sent_1765814400.5", nullptr,
       nullptr},
      {"a message without Message-ID", "gen_1_7", "gen_1_7", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    Json data = {{"subject", "Re: вопрос"}, {"to", {"client@example.com"}}};
    if (!c.thread_id.is_null()) data["thread_id"] = c.thread_id;
    data["in_reply_to"] = c.in_reply_to;
    ASSERT_EQ(true, send(data)["success"]) << c.what;
    const Json reply = testing::parse_with_python(tls->messages().back().raw);
    const Json& rh = reply["headers"];
    if (!c.in_reply_to_header) {
      EXPECT_FALSE(rh.contains("In-Reply-To")) << c.what;
      EXPECT_FALSE(rh.contains("References")) << c.what;
      continue;
    }
    ASSERT_TRUE(rh.contains("In-Reply-To")) << c.what << reply["raw_head"];
    EXPECT_EQ(c.in_reply_to_header, rh["In-Reply-To"]["value"]) << c.what;
    EXPECT_EQ(c.references, rh["References"]["value"]) << c.what;
  }
}

TEST_F(SendEmail, ServerRefusalsCarryTheServersWords) {
  // With an empty user name the login is the account's address, and the recorder was started with
  // kEmail as its one login, so this account fails at AUTH.
  const int64_t other = save_account({{"email", "nobody@example.ru"}, {"name", "Другой"}});
  struct Case {
    const char* what;
    int64_t account;
    Json to;
    const char* error_part;
  };
  // The first case pairs a good recipient with a refused one: the send fails as a whole and
  // nothing is recorded, so there is no delivery to part of the list. The expected texts are the
  // server's own reply codes and words, which must survive into the error.
  const Case cases[] = {
      {"recipient refused", account_id, {"ok@example.com", "refuse550@example.com"}, "550 5.1.1"},
      {"message refused",
       account_id,
       {"reject554@example.com"},
       "554 5.7.1 Message rejected as spam"},
      {"wrong password", other, {"ok@example.com"}, "535"},
  };
  for (const auto& c : cases) {
    const size_t before = tls->messages().size();
    const Json r = send({{"account_id", c.account}, {"subject", "x"}, {"to", c.to}});
    ASSERT_EQ(false, r["success"]) << c.what;
    const std::string error = r["error"].get<std::string>();
    EXPECT_NE(std::string::npos, error.find(c.error_part)) << c.what << ": " << error;
    EXPECT_NE(std::string::npos, log().find("Ошибка send_email: " + error)) << c.what;
    EXPECT_EQ(before, tls->messages().size()) << c.what;
  }
  EXPECT_EQ(0u, fx.call("get_emails", Json::array({account_id, "sent"})).size())
      << "nothing stored for a refused message";
  EXPECT_EQ(std::string::npos, log().find(kPassword));
}

TEST_F(SendEmail, UntrustedCertificateSendsNoCredentialsAndPlainSmtpWorks) {
  // Undoes SetUp, so the recorder's CA is no longer trusted and the TLS handshake must fail.
  unsetenv("SSL_CERT_FILE");
  const std::string log_before = tls->log();
  const Json r = send({{"to", {"ok@example.com"}}});
  ASSERT_EQ(false, r["success"]);
  EXPECT_NE(std::string::npos, r["error"].get<std::string>().find("Ошибка SMTP")) << r;
  EXPECT_EQ(log_before, tls->log()) << "no AUTH reached the server";

  // The same credentials with use_tls off and the other recorder's port; here the login goes over
  // an unencrypted connection, and no trusted CA is needed.
  const int64_t plain_id = save_account({{"smtp_port", plain->port()}, {"use_tls", false}});
  ASSERT_EQ(Json({{"success", true}}),
            send({{"account_id", plain_id}, {"to", {"ok@example.com"}}}));
  // An absolute count works because this is the one test that sends through `plain`; a second one
  // would have to count before and after instead.
  ASSERT_EQ(1u, plain->messages().size());
  EXPECT_NE(std::string::npos, plain->log().find("AUTH PLAIN " + kEmail + " ok"));
}

TEST_F(SendEmail, RefusedBeforeAnyConnection) {
  struct Case {
    const char* what;
    Json data;
    const char* error_part;
  };
  const Json ok_to = {"ok@example.com"};
  // The error_part names the field or rule that refused the request, so a case cannot pass because
  // of some other failure. A line break let through could start a header or an SMTP command of its
  // own. "YWJjZ" has five characters: base64 works in groups of four, and the one left over
  // carries 6 bits, less than a byte.
  const Case cases[] = {
      {"subject with CRLF", {{"subject", "Тема\r\nBcc: evil@example.com"}, {"to", ok_to}}, "тема"},
      {"subject with LF", {{"subject", "Тема\nX: y"}, {"to", ok_to}}, "тема"},
      {"address with LF", {{"to", {"ok@example.com\nBcc: evil@example.com"}}}, "получателя"},
      {"two addresses in one",
       {{"to", {"ok@example.com, evil@example.com"}}},
       "некорректный адрес"},
      {"angle brackets in cc",
       {{"to", ok_to}, {"cc", {"x <evil@example.com>"}}},
       "некорректный адрес"},
      {"bcc with CR", {{"to", ok_to}, {"bcc", {"a@example.com\rRCPT TO:<b@x.ru>"}}}, "получателя"},
      {"attachment name with CRLF",
       {{"to", ok_to}, {"attachments", {{{"name", "a.txt\r\nX: y"}, {"data", "YQ=="}}}}},
       "имя вложения"},
      {"attachment not base64",
       {{"to", ok_to}, {"attachments", {{{"name", "a.txt"}, {"data", "YWJjZ"}}}}},
       "base64"},
      {"to not a list", {{"to", "ok@example.com"}}, "списком"},
      {"address outside ASCII", {{"to", {"клиент@пример.рф"}}}, "вне ASCII"},
  };
  const std::string log_before = tls->log();
  for (const auto& c : cases) {
    const Json r = send(c.data);
    ASSERT_EQ(false, r["success"]) << c.what;
    EXPECT_NE(std::string::npos, r["error"].get<std::string>().find(c.error_part))
        << c.what << ": " << r;
  }
  // A display name with a line break, from a row the form would have let in.
  const int64_t bad_name = save_account({{"name", "Пётр\r\nBcc: evil@example.com"}});
  // Saving let the name through, since save_account expects success, so the check in send_email is
  // what stops it.
  const Json r = send({{"account_id", bad_name}, {"to", ok_to}});
  EXPECT_EQ(false, r["success"]);
  EXPECT_NE(std::string::npos, r["error"].get<std::string>().find("имя отправителя")) << r;
  EXPECT_EQ(log_before, tls->log()) << "no connection reached the server";
  EXPECT_EQ(0u, fx.call("get_emails", Json::array({account_id, "sent"})).size());
}

TEST_F(SendEmail, AccountAndPasswordChecksAnswerWithoutLogLine) {
  EXPECT_EQ(Json({{"success", false}, {"error", "Ящик не найден"}}),
            send({{"account_id", 999}, {"to", {"ok@example.com"}}}));
  // Written straight into the table, so the stored password is no valid token and decrypting fails
  // before the server is contacted.
  testing::exec_sql(*fx.db, "UPDATE email_accounts SET password_enc = 'не токен' WHERE id = " +
                                std::to_string(account_id));
  const std::string log_before = tls->log();
  EXPECT_EQ(Json({{"success", false}, {"error", "Не удалось расшифровать пароль"}}),
            send({{"to", {"ok@example.com"}}}));
  EXPECT_EQ(log_before, tls->log());
  // Unlike a refusal by the server, which is logged with this prefix, these two answers leave no
  // error line.
  EXPECT_EQ(std::string::npos, log().find("Ошибка send_email"));
}

TEST_F(SendEmail, DraftsAreCreatedAndUpdatedInPlace) {
  const Json created =
      fx.call("save_draft", Json::array({{{"account_id", account_id},
                                          {"subject", "Черновик"},
                                          {"to", {"a@example.com"}},
                                          {"bcc", {"hidden@example.com"}},
                                          {"body", "текст"},
                                          {"thread_id", "T"},
                                          {"attachments", {{{"name", "a"}, {"data", "YQ=="}}}}}}));
  ASSERT_EQ(true, created["success"]) << created;
  const int64_t id = created["id"].get<int64_t>();
  fx.call("update_email_status", Json::array({id, {{"is_starred", true}, {"is_read", true}}}));
  // «Черновики» shows when a draft was saved: the first saving dates it,
  // every later one moves the date on.
  const Json first = fx.call("get_email", Json::array({id}));
  ASSERT_TRUE(first["date_sent"].is_string()) << first;
  EXPECT_EQ('T', first["date_sent"].get<std::string>()[10]) << first["date_sent"];
  // Two savings may fall within one second, which would hide a moved date; the old value makes the
  // change certain to show.
  testing::exec_sql(*fx.db, "UPDATE emails SET date_sent = '2020-01-02T03:04:05' WHERE id = " +
                                std::to_string(id));

  // The second saving leaves out to, thread_id and attachments. It replaces the draft rather than
  // merging into it: the recipients become an empty list, the thread key an empty string, and both
  // flags go back to false. One cc entry is not an address at all, which a draft may hold.
  const Json updated =
      fx.call("save_draft", Json::array({{{"account_id", account_id},
                                          {"id", id},
                                          {"subject", "Черновик 2"},
                                          {"cc", {"c@example.com", "Клиент \"К\""}}}}));
  EXPECT_EQ(Json({{"success", true}}), updated);
  const Json drafts = fx.call("get_emails", Json::array({account_id, "drafts"}));
  ASSERT_EQ(1u, drafts.size()) << "the same row, not a second one";
  const Json& d = drafts[0];
  EXPECT_EQ(id, d["id"]);
  EXPECT_EQ("Черновик 2", d["subject"]);
  EXPECT_EQ("[]", d["to_emails"]);
  EXPECT_EQ("[\"c@example.com\", \"\\u041a\\u043b\\u0438\\u0435\\u043d\\u0442 \\\"\\u041a\\\"\"]",
            d["cc_emails"])
      << "the stored list is JSON with \\u escapes outside ASCII";
  EXPECT_EQ("draft", d["status"]);
  // ISO dates order as text, so the 2020 date set above sorts below "2021" and a present one above
  // it; no parsing is needed.
  EXPECT_GT(d["date_sent"].get<std::string>(), "2021") << "saving again dates it anew";
  EXPECT_EQ("", d["thread_id"]);
  EXPECT_EQ(false, d["is_starred"]);
  EXPECT_EQ(false, d["is_read"]);
  EXPECT_EQ(0, testing::count_rows(*fx.db, "email_attachments"));

  // An id without a row is a failure, not a request to create the draft: the answer has success
  // false and no error text.
  EXPECT_EQ(Json({{"success", false}}),
            fx.call("save_draft", Json::array({{{"account_id", account_id}, {"id", 99999}}})));
  // Without account_id the row refers to no account, so the database's foreign key check refuses
  // it. This failure, unlike the unknown id, returns an error text, and it is logged.
  const Json orphan = fx.call("save_draft", Json::array({{{"subject", "без ящика"}}}));
  EXPECT_EQ(false, orphan["success"]);
  EXPECT_NE(std::string::npos, orphan["error"].get<std::string>().find("FOREIGN KEY")) << orphan;
  EXPECT_NE(std::string::npos, log().find("Ошибка save_draft: "));
}

}  // namespace
}  // namespace quillory
