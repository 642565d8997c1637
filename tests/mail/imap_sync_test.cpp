// sync_email_account through the bridge against a real Dovecot on loopback
// (IMAPS with a throwaway CA, and plain IMAP), on messages built here: what
// is stored, what the server is left with, and what a failing pass leaves.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <thread>

#include "database/sqlite_handle.h"
#include "mail/mail_servers.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::BridgeFixture;
using testing::MailServers;

// The Cyrillic bytes fall outside what an IMAP quoted string may hold, so logging in with this
// password needs the literal form as well.
const std::string kPassword = "Пароль-42";
// The mailboxes live as long as the suite, so each test that talks to Dovecot takes a login of its
// own; a shared one would bring in another test's messages.
const char* kUsers[] = {"u1@example.ru", "u2@example.ru", "u3@example.ru",
                        "u4@example.ru", "u5@example.ru", "u6@example.ru",
                        "u7@example.ru", "u8@example.ru", "u9@example.ru"};
// Must equal the uid in the static userdb of the generated dovecot.conf, otherwise Dovecot could
// not rename the files that put() writes.
constexpr uid_t kMailUid = 65534;

// An empty id leaves the Message-ID header out altogether. extra_headers is spliced in between
// Date and MIME-Version, so whatever it holds must end with its own CRLF.
std::string message(const std::string& id, const std::string& subject,
                    const std::string& extra_headers = "", const std::string& body = "текст\r\n") {
  std::string m = "From: Sender <sender@firma.ru>\r\nTo: u@example.ru\r\n";
  if (!id.empty()) m += "Message-ID: <" + id + ">\r\n";
  m += "Subject: " + subject + "\r\nDate: Tue, 15 Dec 2026 10:20:30 +0300\r\n" + extra_headers +
       "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + body;
  return m;
}

// Builds a text part plus one attachment per name, with bodies numbered from 1: names "a" and "b"
// give "file 1" and "file 2", so two attachments of the same name can still be told apart by
// content. Names land in the quoted filename unescaped, so a caller has to pass a backslash
// already doubled.
std::string with_attachments(const std::string& id, const std::vector<std::string>& names) {
  std::string m = "From: sender@firma.ru\r\nMessage-ID: <" + id +
                  ">\r\nSubject: files\r\nMIME-Version: 1.0\r\n"
                  "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
                  "--b\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nсм. вложения\r\n";
  int n = 0;
  for (const auto& name : names) {
    m += "--b\r\nContent-Type: application/octet-stream\r\n"
         "Content-Disposition: attachment; filename=\"" +
         name + "\"\r\n\r\nfile " + std::to_string(++n) + "\r\n";
  }
  return m + "--b--\r\n";
}

class ImapSync : public ::testing::Test {
 protected:
  // The servers start once for the whole suite, while fx is built anew for each test. Mailboxes
  // and Dovecot's logs therefore carry over from one test to the next.
  static void SetUpTestSuite() {
    std::map<std::string, std::string> users;
    for (const char* u : kUsers) users[u] = kPassword;
    servers = new MailServers(users, users);
  }
  static void TearDownTestSuite() {
    delete servers;
    servers = nullptr;
  }
  // The sync's TLS check finds the throwaway CA through this variable; without it the IMAPS passes
  // are refused, which the certificate test relies on.
  void SetUp() override { setenv("SSL_CERT_FILE", servers->ca_file().c_str(), 1); }
  void TearDown() override { unsetenv("SSL_CERT_FILE"); }

  // A maildir the mail uid can write in (Dovecot renames files when it
  // flags them), with the messages in new/ (unseen) or cur/ (seen).
  static void put(const std::string& user, const std::string& base, const std::string& text,
                  bool seen = false) {
    const fs::path md = servers->maildir(user);
    for (const char* d : {"cur", "new", "tmp"}) fs::create_directories(md / d);
    // In a maildir the flags are part of the file name: ":2,S" marks a message seen, and a file in
    // new/ has no flags yet.
    servers->add_message(user, seen ? "cur/" + base + ":2,S" : "new/" + base, text);
    // Climbs from Maildir to the user's home and stops before the shared "home" directory, so
    // exactly two directories change owner here. FAIL() returns from the function, which is why
    // put() has to be void.
    for (fs::path p = md; p != md.parent_path().parent_path(); p = p.parent_path())
      if (chown(p.c_str(), kMailUid, kMailUid) != 0) FAIL() << p;
    // The file just written belongs to the user running the test until this loop hands the whole
    // tree over.
    for (const auto& e : fs::recursive_directory_iterator(md))
      if (chown(e.path().c_str(), kMailUid, kMailUid) != 0) FAIL() << e.path();
  }

  // Base name of each message file -> whether the server flags it \Seen.
  static std::map<std::string, bool> seen_flags(const std::string& user) {
    std::map<std::string, bool> out;
    for (const char* d : {"cur", "new"}) {
      const fs::path dir = servers->maildir(user) / d;
      if (!fs::exists(dir)) continue;
      for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        // For "1000.a:2,S" the colon is at 6, the base is "1000.a" and the flag search starts at
        // 9. Without a suffix, find gives npos: substr then keeps the whole name, and the check
        // for npos comes first so that colon + 3 is never used.
        const size_t colon = name.find(":2,");
        const std::string base = name.substr(0, colon);
        out[base] = colon != std::string::npos && name.find('S', colon + 3) != std::string::npos;
      }
    }
    return out;
  }

  // Saves the account through the bridge, as the page would, and returns its id. tls switches the
  // port and use_ssl together, because each Dovecot port speaks one of the two forms.
  int64_t account(const std::string& user, bool tls = true,
                  const std::string& password = kPassword) {
    const Json r =
        fx.call("save_email_account",
                Json::array({{{"name", "Ящик " + user},
                              {"email", user},
                              {"imap_server", "127.0.0.1"},
                              {"imap_port", tls ? servers->imaps_port() : servers->imap_port()},
                              {"smtp_server", "127.0.0.1"},
                              {"smtp_port", servers->smtp_port()},
                              {"password", password},
                              {"use_ssl", tls}}}));
    // EXPECT rather than ASSERT: the fatal form returns without a value and does not compile in a
    // function that returns one.
    EXPECT_EQ(true, r["success"]) << r.dump();
    return r["id"].get<int64_t>();
  }

  Json sync(int64_t id) { return fx.call("sync_email_account", Json::array({id})); }

  // Below this come one directory per account id and, inside it, one per email id.
  fs::path attachments_root() const { return fx.dir.path() / "app" / "attachments"; }

  static MailServers* servers;
  BridgeFixture fx;
};
MailServers* ImapSync::servers = nullptr;

// Five unseen messages and one seen message take the account through three passes: the unseen ones
// are stored, then the fallback picks up the seen one, then nothing is left to add.
TEST_F(ImapSync, UnseenMailIsStoredThenSeenAndLaterPassesFallBackWithoutDuplicates) {
  const std::string user = kUsers[0];
  put(user, "1000.a", message("first@firma.ru", "=?UTF-8?B?0J/QtdGA0LLQvtC1?="));
  put(user, "1001.b", message("", "no id"));
  put(user, "1002.c", message("", "no id either"));
  put(user, "1003.d", message("reply@firma.ru", "reply", "In-Reply-To: <first@firma.ru>\r\n"));
  // Two ids in References, the oldest first: the thread is named after root@x, not after the
  // nearer parent.
  put(user, "1004.e", message("ref@firma.ru", "ref", "References:  <root@x> <first@firma.ru>\r\n"));
  put(user, "0999.old", message("old@firma.ru", "seen before"), /*seen=*/true);
  const int64_t id = account(user);

  const Json first = sync(id);
  ASSERT_EQ(true, first["success"]) << first.dump();
  // Five of the six messages: 0999.old already carries the S flag and is left out while unseen
  // mail exists.
  EXPECT_EQ(5, first["new_count"]);
  for (const auto& [base, seen] : seen_flags(user)) EXPECT_TRUE(seen) << base;

  const auto stored = fx.db->mail().get_emails_by_account(id, "inbox", 100);
  ASSERT_EQ(5u, stored.size());
  std::map<std::string, Email> by_subject;
  // Subjects are unique in this test, so they can serve as keys. A subject that was decoded
  // wrongly shows up below as an empty Email from operator[], and the comparisons fail.
  for (const auto& e : stored) by_subject[e.subject] = e;
  EXPECT_EQ("first@firma.ru", by_subject["Первое"].message_id);
  EXPECT_EQ("first@firma.ru", by_subject["Первое"].thread_id);
  // With no References header, the thread comes from In-Reply-To.
  EXPECT_EQ("first@firma.ru", by_subject["reply"].thread_id);
  EXPECT_EQ("root@x", by_subject["ref"].thread_id);
  EXPECT_EQ("sender@firma.ru", by_subject["reply"].from_email);
  EXPECT_EQ("Sender", by_subject["reply"].from_name);
  EXPECT_EQ("[\"u@example.ru\"]", by_subject["reply"].to_emails);
  // The date is stored in ISO form with the sender's own offset kept, not converted to UTC.
  EXPECT_EQ("2026-12-15T10:20:30+03:00", by_subject["reply"].date_sent.value_or(""));
  // Messages without Message-ID are named by account and UID, and two of
  // them never collide.
  const std::string gen1 = by_subject["no id"].message_id,
                    gen2 = by_subject["no id either"].message_id;
  // rfind with position 0 can match at the very start alone, so this is a prefix test.
  EXPECT_EQ(0u, gen1.rfind("gen_" + std::to_string(id) + "_", 0)) << gen1;
  EXPECT_NE(gen1, gen2);
  // Every stored message has its folder, attachments or not.
  for (const auto& e : stored)
    EXPECT_TRUE(fs::is_directory(attachments_root() / std::to_string(id) / std::to_string(*e.id)));
  // Set by a pass that succeeds; the failing passes in the other tests leave it empty.
  EXPECT_TRUE(fx.db->mail().get_email_account(id)->last_sync_at.has_value());

  // No unseen mail: the last 50 are fetched again; only the one that was
  // seen before the first pass is new.
  EXPECT_EQ(1, sync(id)["new_count"]);
  // All six messages are stored by now, so fetching them again must add nothing.
  EXPECT_EQ(0, sync(id)["new_count"]);
  EXPECT_EQ(6u, fx.db->mail().get_emails_by_account(id, "inbox", 100).size());

  // The raw logs hold the client side of every session the shared Dovecot has served, the three
  // passes above among them.
  const std::string commands = servers->imap_commands();
  EXPECT_NE(std::string::npos, commands.find("BODY.PEEK[]"));
  EXPECT_EQ(std::string::npos, commands.find(" BODY[]")) << "BODY[] would flag unstored mail seen";
  // In IMAP, CLOSE silently removes messages marked \Deleted, just as EXPUNGE does openly, so
  // neither may be sent by a pass that is meant to leave the mailbox intact.
  EXPECT_EQ(std::string::npos, commands.find("CLOSE")) << commands;
  EXPECT_EQ(std::string::npos, commands.find("EXPUNGE")) << commands;

  const Json progress = fx.call("get_sync_progress", Json::array({id}));
  EXPECT_EQ(false, progress["running"]);
  // Compared with each other rather than with a number: a finished pass has to end with its
  // counter at the total.
  EXPECT_EQ(progress["done"], progress["total"]);
}

TEST_F(ImapSync, AttachmentsLinksAndPlainImap) {
  const std::string user = kUsers[1];
  Company firm;
  firm.name = "ООО Ромашка";
  // The case differs from the From headers below, for the company and for the contact, so links
  // appear only if addresses are compared without regard to case.
  firm.email = "Office@Romashka.ru";
  const int64_t company_id = fx.db->companies().create(firm);
  Contact person;
  person.company_id = company_id;
  person.name = "Иван";
  person.email = "IVAN@romashka.ru";
  const int64_t contact_id = fx.db->contacts().create(person);

  // The names cover a duplicate, a path that climbs out of the folder and a Windows path. The last
  // is written with four backslashes in C++, two in the header, and means one once the quoted
  // string is read.
  std::string from_contact =
      with_attachments("att@romashka.ru", {"Счёт.pdf", "Счёт.pdf", "../x", "a\\\\b.txt"});
  from_contact.replace(from_contact.find("sender@firma.ru"), 15, "Иван <ivan@ROMASHKA.ru>");
  put(user, "2000.a", from_contact);
  put(user, "2001.b",
      "From: office@romashka.ru\r\nMessage-ID: <co@romashka.ru>\r\nSubject: c\r\n\r\nx\r\n");
  put(user, "2002.c",
      "From: stranger@nowhere.ru\r\nMessage-ID: <st@nowhere.ru>\r\nSubject: s\r\n\r\nx\r\n");
  // Plain IMAP on the other Dovecot port, so this test also covers a login without TLS.
  const int64_t id = account(user, /*tls=*/false);
  const Json r = sync(id);
  ASSERT_EQ(true, r["success"]) << r.dump();
  ASSERT_EQ(3, r["new_count"]);

  std::map<std::string, Email> by_id;
  for (const auto& e : fx.db->mail().get_emails_by_account(id, "inbox", 100))
    by_id[e.message_id] = e;
  // The reference stays valid through the by_id[...] calls below, since a std::map does not move
  // its elements when it inserts.
  const Email& a = by_id["att@romashka.ru"];
  // The sender's address equals the contact's, not the company's, and still both links are set.
  EXPECT_EQ(company_id, a.linked_company_id.value_or(0));
  EXPECT_EQ(contact_id, a.linked_contact_id.value_or(0));
  EXPECT_EQ(company_id, by_id["co@romashka.ru"].linked_company_id.value_or(0));
  // The reverse does not hold: mail from the company's own address gets the company and no
  // contact.
  EXPECT_FALSE(by_id["co@romashka.ru"].linked_contact_id.has_value());
  EXPECT_FALSE(by_id["st@nowhere.ru"].linked_company_id.has_value());

  EXPECT_EQ(4, a.attachments_count);
  const fs::path folder = attachments_root() / std::to_string(id) / std::to_string(*a.id);
  std::vector<std::string> names;
  for (const auto& att : fx.db->mail().get_attachments_by_email(*a.id)) {
    names.push_back(att.filename);
    // file_path is stored as a full path with forward slashes, and the name in it is the cleaned,
    // unique one.
    EXPECT_EQ(folder.generic_string() + "/" + att.filename, att.file_path);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(att.file_path)), att.size);
  }
  // The repeated name gets "_1" before its extension, and both path-like names shrink to their
  // last component, so each file stays inside the message's folder.
  EXPECT_EQ((std::vector<std::string>{"Счёт.pdf", "Счёт_1.pdf", "x", "b.txt"}), names);
  // The second attachment's text must be under the second name. Taking six characters leaves the
  // line ending out of the comparison.
  EXPECT_EQ("file 2", testing::read_file(folder / "Счёт_1.pdf").substr(0, 6));
}

TEST_F(ImapSync, RefusedLoginsAndCertificatesEndThePassWithALogLine) {
  const std::string user = kUsers[2];
  put(user, "3000.a", message("x@y", "x"));
  // The account itself is saved without complaint; the wrong password comes to light when the pass
  // logs in.
  const int64_t wrong = account(user, true, "не тот пароль");
  const Json r = sync(wrong);
  EXPECT_EQ(false, r["success"]);
  EXPECT_NE(std::string::npos, r["error"].get<std::string>().find("Ошибка IMAP")) << r.dump();
  EXPECT_NE(std::string::npos,
            testing::read_file(fx.log_path).find("Ошибка sync_email_account: Ошибка IMAP"));
  EXPECT_FALSE(fx.db->mail().get_email_account(wrong)->last_sync_at.has_value());

  const int64_t good = account(user);
  // The wrong login above has already written to this log, so its length now marks where the lines
  // of the next pass begin.
  const std::string log_before = servers->dovecot_log();
  // Without the CA the server's certificate has no trusted issuer. The variable goes back right
  // after the pass, before any check.
  unsetenv("SSL_CERT_FILE");
  const Json untrusted = sync(good);
  setenv("SSL_CERT_FILE", servers->ca_file().c_str(), 1);
  EXPECT_EQ(false, untrusted["success"]);
  // Dovecot writes its log from other processes. Looking for a missing line too early would
  // succeed without proving anything.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const std::string log = servers->dovecot_log().substr(log_before.size());
  // Dovecot logs this text when a login succeeds, so its absence shows the session ended before
  // the password was accepted.
  EXPECT_EQ(std::string::npos, log.find("Login: user=")) << log;
  EXPECT_TRUE(seen_flags(user).begin()->second == false) << "nothing was fetched";

  // An unknown id comes back as an ordinary error reply and not as an exception.
  EXPECT_EQ("Ящик не найден", sync(99999)["error"]);
}

TEST_F(ImapSync, AFailedMessageLeavesNothingHalfStoredAndTheNextPassCompletes) {
  const std::string user = kUsers[3];
  // Files are named 4000.m to 4019.m and their Message-IDs m4000 to m4019, so the checks below can
  // get from a file to its id through the first four characters.
  for (int i = 0; i < 20; ++i) {
    const std::string n = std::to_string(4000 + i);
    // Message 10 carries the attachment the database will refuse.
    put(user, n + ".m",
        i == 9 ? with_attachments("m" + n, {"a.txt", "сбой.txt"})
               : with_attachments("m" + n, {"a.txt"}));
  }
  const int64_t id = account(user);
  {
    // The trigger is part of the database file, so the sync's own connection meets it too. The
    // inner scope closes this connection before the pass starts.
    Connection conn(fx.db->db_path());
    conn.exec(
        "CREATE TRIGGER refuse BEFORE INSERT ON email_attachments WHEN NEW.filename = 'сбой.txt' "
        "BEGIN SELECT RAISE(ABORT, 'сбой записи'); END");
  }
  const Json failed = sync(id);
  // One refused row fails the whole pass, and the database's own message reaches the caller.
  ASSERT_EQ(false, failed["success"]) << failed.dump();
  EXPECT_NE(std::string::npos, failed["error"].get<std::string>().find("сбой записи"));
  EXPECT_FALSE(fx.db->mail().get_email_account(id)->last_sync_at.has_value());

  const auto stored = fx.db->mail().get_emails_by_account(id, "inbox", 100);
  std::set<std::string> stored_ids;
  std::set<std::string> folders;
  for (const auto& e : stored) {
    stored_ids.insert(e.message_id);
    // Stored messages are complete: each has its single attachment both in the counter and as a
    // row.
    EXPECT_EQ(1, e.attachments_count) << e.message_id;
    EXPECT_EQ(1u, fx.db->mail().get_attachments_by_email(*e.id).size());
  }
  // m4009 carries two attachments, and the first is acceptable, so its refusal must also undo what
  // was written for the message before it.
  EXPECT_EQ(0u, stored_ids.count("m4009"));
  // Only stored messages have folders: the failed message's files are gone.
  for (const auto& e : fs::directory_iterator(attachments_root() / std::to_string(id)))
    folders.insert(e.path().filename().string());
  EXPECT_EQ(stored.size(), folders.size());
  // Stored means seen; not stored means still unseen.
  for (const auto& [base, seen] : seen_flags(user))
    EXPECT_EQ(stored_ids.count("m" + base.substr(0, 4)) == 1, seen) << base;
  // How many messages get through before or after the bad one is left open; the checks hold for
  // any number below 20.
  EXPECT_LT(stored.size(), 20u);

  {
    Connection conn(fx.db->db_path());
    conn.exec("DROP TRIGGER refuse");
  }
  const Json next = sync(id);
  ASSERT_EQ(true, next["success"]) << next.dump();
  // The second pass owes exactly the remainder: if the first kept 9, this one must report 11.
  EXPECT_EQ(static_cast<int64_t>(20 - stored.size()), next["new_count"]);
  EXPECT_EQ(20u, fx.db->mail().get_emails_by_account(id, "inbox", 100).size());
  for (const auto& [base, seen] : seen_flags(user)) EXPECT_TRUE(seen) << base;
}

// Both passes see the same 60 unseen messages and race to store them, so the duplicate check has
// to hold between threads as well as between passes.
TEST_F(ImapSync, TwoPassesAtOnceNeverStoreAMessageTwice) {
  const std::string user = kUsers[4];
  for (int i = 0; i < 60; ++i)
    put(user, std::to_string(5000 + i) + ".m", message("c" + std::to_string(i) + "@x", "c"));
  const int64_t id = account(user);
  // Each thread writes its own variable, and both are read after the joins.
  Json a, b;
  std::thread t1([&] { a = sync(id); });
  std::thread t2([&] { b = sync(id); });
  t1.join();
  t2.join();
  ASSERT_EQ(true, a["success"]) << a.dump();
  ASSERT_EQ(true, b["success"]) << b.dump();
  // How the two passes share the work depends on timing, so the sum alone is fixed. A message
  // stored by both would push it above 60.
  EXPECT_EQ(60, a["new_count"].get<int>() + b["new_count"].get<int>());
  EXPECT_EQ(60u, fx.db->mail().get_emails_by_account(id, "inbox", 1000).size());
}

// A scripted IMAP server on plain loopback that serves two messages; with
// `cut` it hangs up halfway through the second one's literal, as a server
// that crashes (or a connection that drops) mid-answer does. Without
// `literal_plus` it offers no LITERAL+ and answers a client's literal with a
// continuation request, as RFC 3501 servers must; a command is recorded with
// its literals written inline.
class ScriptedImap {
 public:
  ScriptedImap() {
    // Close-on-exec keeps child processes from inheriting the listener and holding the port open.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // The port in the address is 0, so the kernel picks one and getsockname reads it back.
    // Listening starts here, so a client that connects before serve() reaches accept waits in the
    // backlog instead of being refused.
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
        ::listen(listener_, 4) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("scripted server");
    port_ = ntohs(a.sin_port);
  }
  ~ScriptedImap() { ::close(listener_); }
  int port() const { return port_; }
  // Grows across all serve() calls. The serving thread appends without a lock, so read it after
  // that thread is joined.
  const std::vector<std::string>& commands() const { return commands_; }

  // Serves one connection in the background; join the thread after the pass.
  std::thread serve(bool cut, bool literal_plus = true) {
    return std::thread([this, cut, literal_plus] {
      // Takes a single connection and blocks until it comes, so a pass that never connects would
      // leave the join waiting.
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      const std::string m1 = message("one@x", "первое"), m2 = with_attachments("two@x", {"a.txt"});
      const std::string caps = literal_plus ? "IMAP4rev1 LITERAL+ UNSELECT" : "IMAP4rev1 UNSELECT";
      send(fd, "* OK [CAPABILITY " + caps + "] scripted\r\n");
      // Bytes received but not yet consumed; one recv may bring part of a line or several lines.
      std::string in;
      char buf[4096];
      // Appends what arrives and returns false once the client has hung up or the read fails,
      // which ends the loops below.
      const auto more = [&] {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) in.append(buf, static_cast<size_t>(n));
        return n > 0;
      };
      for (;;) {
        size_t eol = in.find("\r\n");
        if (eol == std::string::npos) {
          if (!more()) break;
          continue;
        }
        std::string line = in.substr(0, eol);
        in.erase(0, eol + 2);
        // A synchronizing literal: ask for it, then read it and the rest.
        while (!line.empty() && line.back() == '}' && line.find('{') != std::string::npos) {
          // The number stands after the last brace: a line ending in "{17}" gives 17, and stoul
          // stops at the closing brace.
          const size_t n = std::stoul(line.substr(line.rfind('{') + 1));
          send(fd, "+ go on\r\n");
          while (in.size() < n && more()) {
          }
          line += in.substr(0, n);
          in.erase(0, std::min(n, in.size()));
          // After the literal the same command goes on up to the next CRLF. That rest may end in
          // another literal, so the outer loop checks again.
          while ((eol = in.find("\r\n")) == std::string::npos && more()) {
          }
          if (eol == std::string::npos) break;
          line += in.substr(0, eol);
          in.erase(0, eol + 2);
        }
        const std::string tag = line.substr(0, line.find(' '));
        const std::string cmd = line.substr(tag.size() + 1);
        commands_.push_back(cmd);
        // A command with no branch below, such as LOGIN or UID STORE, gets the bare tagged OK.
        std::string out;
        if (cmd.rfind("CAPABILITY", 0) == 0) out = "* CAPABILITY " + caps + "\r\n";
        // The answer is the same whatever the criteria and whatever was flagged before, so a later
        // pass is offered both messages again and must recognise the stored one itself.
        if (cmd.rfind("UID SEARCH", 0) == 0) out = "* SEARCH 1 2\r\n";
        if (cmd.find("RFC822.SIZE") != std::string::npos)
          out = "* 1 FETCH (UID 1 RFC822.SIZE " + std::to_string(m1.size()) +
                ")\r\n* 2 FETCH (UID 2 RFC822.SIZE " + std::to_string(m2.size()) + ")\r\n";
        if (cmd.find("BODY.PEEK[]") != std::string::npos) {
          out = "* 1 FETCH (UID 1 BODY[] {" + std::to_string(m1.size()) + "}\r\n" + m1 + ")\r\n" +
                "* 2 FETCH (UID 2 BODY[] {" + std::to_string(m2.size()) + "}\r\n";
          // The literal has announced m2.size() bytes but half of them follow. Leaving the loop
          // closes the socket, so the client meets the end of the stream inside a message.
          if (cut) {
            send(fd, out + m2.substr(0, m2.size() / 2));
            break;
          }
          out += m2 + ")\r\n";
        }
        if (cmd == "LOGOUT") out = "* BYE scripted\r\n";
        send(fd, out + tag + " OK done\r\n");
        if (cmd == "LOGOUT") break;
      }
      ::close(fd);
    });
  }

 private:
  static void send(int fd, const std::string& text) {
    for (size_t at = 0; at < text.size();) {
      // One call may take part of the text, hence the loop. MSG_NOSIGNAL turns a write to a client
      // that has left into an error instead of a SIGPIPE that would kill the test program.
      const ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return;
      at += static_cast<size_t>(n);
    }
  }

  int listener_ = -1;
  int port_ = 0;
  std::vector<std::string> commands_;
};

TEST_F(ImapSync, AServerThatHangsUpMidMessageLeavesItUnstoredAndUnseen) {
  ScriptedImap server;
  const Json r = fx.call("save_email_account", Json::array({{{"name", "Обрыв"},
                                                             {"email", "cut@example.ru"},
                                                             {"imap_server", "127.0.0.1"},
                                                             {"imap_port", server.port()},
                                                             {"smtp_server", "127.0.0.1"},
                                                             {"password", "plain-pass"},
                                                             {"use_ssl", false}}}));
  const int64_t id = r["id"].get<int64_t>();

  // The server must run in its own thread, because sync() blocks until the conversation is over.
  std::thread cut = server.serve(/*cut=*/true);
  const Json failed = sync(id);
  cut.join();
  EXPECT_EQ(false, failed["success"]);
  EXPECT_EQ("Ошибка IMAP: сервер закрыл соединение посреди письма", failed["error"])
      << failed.dump();
  // The whole first message is kept; the cut one is not, not even in part.
  auto stored = fx.db->mail().get_emails_by_account(id, "inbox", 100);
  // Fatal on purpose of the next line, which reads stored[0].
  ASSERT_EQ(1u, stored.size());
  EXPECT_EQ("one@x", stored[0].message_id);
  EXPECT_EQ(1u, std::distance(fs::directory_iterator(attachments_root() / std::to_string(id)),
                              fs::directory_iterator{}));
  // The connection broke before any flags could be sent, so even the stored first message is still
  // unseen on the server.
  for (const auto& c : server.commands()) EXPECT_EQ(std::string::npos, c.find("STORE")) << c;
  EXPECT_FALSE(fx.db->mail().get_email_account(id)->last_sync_at.has_value());

  std::thread whole = server.serve(/*cut=*/false);
  const Json next = sync(id);
  whole.join();
  ASSERT_EQ(true, next["success"]) << next.dump();
  // Both messages are offered again; one@x is recognised as stored, and two@x is the new one.
  EXPECT_EQ(1, next["new_count"]);
  EXPECT_EQ(2u, fx.db->mail().get_emails_by_account(id, "inbox", 100).size());
  const auto& sent = server.commands();
  // The range includes UID 1, which the failed pass stored but could not flag, so this pass makes
  // up for it.
  EXPECT_NE(sent.end(),
            std::find(sent.begin(), sent.end(), "UID STORE 1:2 +FLAGS.SILENT (\\Seen)"));
  EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), "UNSELECT"));
  // The list spans both passes, so sent[0] is the first command of the failed one. The greeting
  // already lists the capabilities, and a plain ASCII password travels as a quoted string.
  EXPECT_EQ("LOGIN \"cut@example.ru\" \"plain-pass\"", sent[0]);
}

TEST_F(ImapSync, EightBitPasswordsGoAsLiteralsAndLineBreaksNeverLeave) {
  ScriptedImap server;
  const auto save = [&](const std::string& user, const std::string& password) {
    const Json r = fx.call("save_email_account", Json::array({{{"name", "Литерал " + user},
                                                               {"email", user},
                                                               {"imap_server", "127.0.0.1"},
                                                               {"imap_port", server.port()},
                                                               {"smtp_server", "127.0.0.1"},
                                                               {"password", password},
                                                               {"use_ssl", false}}}));
    EXPECT_EQ(true, r["success"]) << r.dump();
    return r["id"].get<int64_t>();
  };
  // No LITERAL+: each literal waits for the server's go-ahead.
  const int64_t cyrillic = save("lit@example.ru", "Пароль \"42\"");
  std::thread t = server.serve(/*cut=*/false, /*literal_plus=*/false);
  const Json ok = sync(cyrillic);
  t.join();
  ASSERT_EQ(true, ok["success"]) << ok.dump();
  EXPECT_EQ(2, ok["new_count"]);
  ASSERT_FALSE(server.commands().empty());
  // 17 counts bytes, not characters: six Cyrillic letters take 12, the space 1, and 42 with its
  // two quotes 4. Inside a literal the quotes need no escaping.
  EXPECT_EQ("LOGIN \"lit@example.ru\" {17}Пароль \"42\"", server.commands()[0]);

  // A line break would end the command early and let the rest pass as a
  // command of its own: refused before anything is sent.
  const int64_t broken = save("crlf@example.ru", "pass\r\nQ9 DELETE INBOX");
  // The first pass has left its commands in the same list; this marks where the next one's begin.
  const size_t before = server.commands().size();
  std::thread t2 = server.serve(/*cut=*/false);
  const Json refused = sync(broken);
  t2.join();
  EXPECT_EQ(
      "Ошибка IMAP: логин или пароль содержит недопустимый символ (перевод строки или нулевой "
      "байт)",
      refused["error"])
      << refused.dump();
  const std::vector<std::string> sent(server.commands().begin() + static_cast<long>(before),
                                      server.commands().end());
  // The client does connect and read the greeting, then finds the password unusable and takes its
  // leave.
  EXPECT_EQ(std::vector<std::string>{"LOGOUT"}, sent) << "no LOGIN, no smuggled command";
}

}  // namespace
}  // namespace quillory
