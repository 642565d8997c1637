// The program killed with SIGKILL at a random moment of an inbox pass over
// 500 unseen messages, then started again for a second pass: the database
// passes its integrity check, every message is stored exactly once, and
// every attachment row has its file. Before that second pass a user writes
// five drafts, which take the ids the killed pass had given to messages it
// never committed: no attachment file or folder may be left without its
// message. QUILLORY_CRASH_ROUNDS sets the number of rounds (a few by
// default; run 100 by hand).
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include "database/sqlite_handle.h"
#include "mail/mail_servers.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::BridgeClient;
using testing::MailServers;
using testing::RunningProgram;
using testing::TempDir;

const std::string kUser = "crash@example.ru";
const std::string kPassword = "crash-pass";
constexpr int kPerRound = 500;

std::string letter(int n) {
  std::string m = "From: client@firma.ru\r\nSubject: письмо " + std::to_string(n) + "\r\n";
  // A tenth carry no Message-ID and are named by their UID.
  if (n % 10 != 3) m += "Message-ID: <crash" + std::to_string(n) + "@firma.ru>\r\n";
  if (n % 3 != 0) return m + "Content-Type: text/plain; charset=utf-8\r\n\r\nтекст\r\n";
  return m +
         "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
         "--b\r\nContent-Type: text/plain\r\n\r\nсм. вложения\r\n"
         "--b\r\nContent-Disposition: attachment; filename=\"Счёт.pdf\"\r\n\r\n" +
         std::string(20000, 'p') +
         "\r\n--b\r\nContent-Disposition: attachment; "
         "filename=\"Счёт.pdf\"\r\n\r\nвторой\r\n--b--\r\n";
}

TEST(SyncCrash, KilledPassesLoseNothingAndStoreNothingTwice) {
  const char* env_rounds = std::getenv("QUILLORY_CRASH_ROUNDS");
  const int rounds = env_rounds ? std::atoi(env_rounds) : 3;
  MailServers servers({{kUser, kPassword}}, {{kUser, kPassword}});
  TempDir work;
  const fs::path md = servers.maildir(kUser);
  const std::map<std::string, std::string> env = {{"SSL_CERT_FILE", servers.ca_file().string()}};
  std::mt19937 rng(20261215);
  int64_t account_id = 0;
  int added = 0;

  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (const char* d : {"cur", "new", "tmp"}) fs::create_directories(md / d);
    for (int i = 0; i < kPerRound; ++i, ++added) {
      char name[64];
      std::snprintf(name, sizeof name, "new/%010d.M%dP1.crash", 1700000000 + added, added);
      servers.add_message(kUser, name, letter(added));
    }
    for (fs::path p = md; p != md.parent_path().parent_path(); p = p.parent_path())
      ASSERT_EQ(0, chown(p.c_str(), 65534, 65534));
    for (const auto& e : fs::recursive_directory_iterator(md))
      ASSERT_EQ(0, chown(e.path().c_str(), 65534, 65534));

    {
      RunningProgram program(work.path(), env);
      BridgeClient client(program.port(), program.token());
      if (account_id == 0) {
        const Json saved =
            client.call("save_email_account", Json::array({{{"name", "Сбой"},
                                                            {"email", kUser},
                                                            {"imap_server", "127.0.0.1"},
                                                            {"imap_port", servers.imaps_port()},
                                                            {"smtp_server", "127.0.0.1"},
                                                            {"password", kPassword}}}));
        account_id = saved["id"].get<int64_t>();
      }
      std::thread pass([&] {
        try {
          client.request("POST", "/api/sync_email_account", Json::array({account_id}).dump());
        } catch (...) {
          // The program died under the request: that is the point.
        }
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(50 + rng() % 1500));
      kill(program.pid(), SIGKILL);
      pass.join();
    }
    {
      RunningProgram program(work.path(), env);
      BridgeClient client(program.port(), program.token());
      for (int i = 0; i < 5; ++i) {
        const Json draft =
            client.call("save_draft", Json::array({{{"account_id", account_id},
                                                    {"to", Json::array({"client@firma.ru"})},
                                                    {"subject", "Черновик " + std::to_string(i)},
                                                    {"body", "текст"}}}));
        ASSERT_EQ(true, draft["success"]) << draft.dump();
      }
      const Json r = client.call("sync_email_account", Json::array({account_id}));
      ASSERT_EQ(true, r["success"]) << r.dump();
    }

    Connection conn((work.path() / "quillory.db").string());
    {
      Statement st(conn, "PRAGMA integrity_check");
      ASSERT_TRUE(st.step());
      EXPECT_EQ("ok", st.text("integrity_check"));
    }
    {
      Statement st(conn,
                   "SELECT COUNT(*) AS n, COUNT(DISTINCT message_id) AS d FROM emails "
                   "WHERE status = 'received'");
      ASSERT_TRUE(st.step());
      EXPECT_EQ(added, st.integer("n")) << "every message stored";
      EXPECT_EQ(added, st.integer("d")) << "none stored twice";
    }
    {
      Statement st(conn,
                   "SELECT e.id, e.attachments_count, "
                   "(SELECT COUNT(*) FROM email_attachments a WHERE a.email_id = e.id) AS rows_n "
                   "FROM emails e");
      int64_t bad = 0;
      while (st.step())
        if (st.integer("attachments_count") != st.integer("rows_n")) ++bad;
      EXPECT_EQ(0, bad) << "messages whose attachment rows do not match their count";
    }
    {
      Statement st(conn, "SELECT file_path, size FROM email_attachments");
      int64_t missing = 0;
      while (st.step()) {
        std::error_code ec;
        if (static_cast<int64_t>(fs::file_size(st.text("file_path"), ec)) != st.integer("size") ||
            ec)
          ++missing;
      }
      EXPECT_EQ(0, missing) << "attachment rows without their file";
    }
    {
      // The other way round: every file is named by an attachment row, and
      // every message folder belongs to a received message of its account.
      std::set<std::string> named, owned;
      Statement files(conn, "SELECT file_path FROM email_attachments");
      while (files.step()) named.insert(fs::path(files.text("file_path")).lexically_normal());
      Statement folders(conn, "SELECT id, account_id FROM emails WHERE status = 'received'");
      while (folders.step())
        owned.insert(std::to_string(folders.integer("account_id")) + "/" +
                     std::to_string(folders.integer("id")));
      const fs::path root = work.path() / "app" / "attachments";
      int64_t stray_files = 0, stray_folders = 0;
      for (const auto& e : fs::recursive_directory_iterator(root)) {
        const fs::path rel = e.path().lexically_relative(root);
        if (e.is_regular_file() && !named.count(e.path().lexically_normal())) ++stray_files;
        if (e.is_directory() && std::distance(rel.begin(), rel.end()) == 2 &&
            !owned.count(rel.generic_string()))
          ++stray_folders;
      }
      EXPECT_EQ(0, stray_files) << "attachment files without their row";
      EXPECT_EQ(0, stray_folders) << "message folders without their message";
    }
  }
}

}  // namespace
}  // namespace quillory
