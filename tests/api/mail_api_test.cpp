// The exposed mail functions through the real bridge: accounts with their
// protected password, stored messages, tasks and message templates.
#include <gtest/gtest.h>

#include <filesystem>

#include "database/sqlite_handle.h"
#include "support/test_support.h"
#include "util/encoding.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::BridgeFixture;
using testing::read_file;

// Runs the mail functions against a BridgeFixture that GoogleTest builds anew for each test, so
// rows and ids start over and one test can't see another's. The helpers take two routes:
// new_account goes through the bridge like the page does, while new_email and column go straight
// to the database, to set up or inspect what the bridge call under test should not be trusted to
// report about itself.
class MailApi : public ::testing::Test {
 protected:
  // Reads the first row's column named v, so a query has to alias its result with AS v. With no
  // row it returns a marker text instead of an empty string; otherwise a missing row would pass
  // for an empty value where a test expects "".
  std::string column(const std::string& sql) const {
    Connection conn = fx.db->get_connection();
    Statement st(conn, sql);
    return st.step() ? st.text("v") : "<нет строки>";
  }
  // Sends no password, which the empty-token test relies on. A failed save marks the test failed
  // but does not stop it, and the caller then goes on with id 0.
  int64_t new_account(const std::string& name = "Офис") {
    const Json r =
        fx.call("save_email_account", {{{"name", name}, {"email", "office@example.ru"}}});
    EXPECT_EQ(true, r["success"]) << r.dump();
    return r.value("id", int64_t(0));
  }
  // Writes the row through the database layer, not the bridge. Of the given fields it reads
  // subject, date, company and contact; other keys are ignored, and absent ones leave the defaults
  // of Email in place, apart from the subject.
  int64_t new_email(int64_t account, Json fields = Json::object()) {
    Email e;
    e.account_id = account;
    e.subject = fields.value("subject", "Тема");
    if (fields.contains("date")) e.date_received = fields["date"].get<std::string>();
    if (fields.contains("company")) e.linked_company_id = fields["company"].get<int64_t>();
    if (fields.contains("contact")) e.linked_contact_id = fields["contact"].get<int64_t>();
    return fx.db->mail().create_email(e);
  }
  // Files lie below this folder by account id and then by message id, a layout the tests build by
  // hand.
  fs::path attachments() const { return fx.dir / "app" / "attachments"; }
  BridgeFixture fx;
};

TEST_F(MailApi, PasswordIsStoredAsAFernetTokenAndNeverShown) {
  const std::string password = "Секрет-пароль-7319";
  // The port goes in as text and use_tls as a number, the way form fields may arrive; the reads
  // below expect the number 993 and a real false. use_ssl is not sent at all, so the true read
  // back is its default.
  const Json saved = fx.call("save_email_account", {{{"name", "Офис"},
                                                     {"email", "office@example.ru"},
                                                     {"imap_server", "imap.example.ru"},
                                                     {"imap_port", "993"},
                                                     {"password", password},
                                                     {"use_tls", 0}}});
  ASSERT_EQ(true, saved["success"]) << saved.dump();
  // Kept as text for building SQL, and reused further down as a text id in an update.
  const std::string id = std::to_string(saved["id"].get<int64_t>());
  const std::string token = column("SELECT password_enc AS v FROM email_accounts WHERE id = " + id);
  ASSERT_FALSE(token.empty());
  EXPECT_EQ(std::string::npos, token.find(password));
  // Another Fernet implementation reads the token with the key file alone.
  const fs::path key = fx.dir / "app" / ".email_key";
  // The script takes the key file as its first argument and the token as its second. It writes the
  // result without a newline, since the comparison is exact. It needs /usr/bin/python3 with the
  // cryptography package installed.
  EXPECT_EQ(password,
            testing::output_of({"/usr/bin/python3", "-c",
                                "import sys; from cryptography.fernet import Fernet; "
                                "sys.stdout.write(Fernet(open(sys.argv[1],\"rb\").read().strip())"
                                ".decrypt(sys.argv[2].encode()).decode())",
                                key.string(), token}));

  // Json::array spells out the argument list because the element is already a Json value: braces
  // around a single one may copy it instead of wrapping it, depending on the compiler.
  const Json one = fx.call("get_email_account", Json::array({saved["id"]}));
  EXPECT_FALSE(one.contains("password_enc"));
  EXPECT_EQ(993, one["imap_port"]);
  EXPECT_EQ(false, one["use_tls"]);
  EXPECT_EQ(true, one["use_ssl"]);
  const Json all = fx.call("get_email_accounts");
  ASSERT_EQ(1u, all.size());
  EXPECT_FALSE(all[0].contains("password_enc"));

  // An empty or missing password keeps the stored token.
  for (const Json& data :
       {Json{{"id", saved["id"]}, {"name", "Офис 2"}, {"email", "o@x.ru"}},
        Json{{"id", id}, {"name", "Офис 3"}, {"email", "o@x.ru"}, {"password", ""}}}) {
    // The first pass leaves the password key out and has a numeric id; the second sends an empty
    // password and a text id. Both must update the same row.
    const Json r = fx.call("save_email_account", Json::array({data}));
    // Compares the whole answer: an update returns no id, unlike the creation above.
    EXPECT_EQ(Json({{"success", true}}), r) << data.dump();
    EXPECT_EQ(token, column("SELECT password_enc AS v FROM email_accounts WHERE id = " + id));
  }
  // The name from the last pass shows that the updates did reach the row, so the unchanged token
  // is not just the result of a write that did nothing.
  EXPECT_EQ("Офис 3", fx.call("get_email_account", Json::array({saved["id"]}))["name"]);

  // The plain password is in no answer above, no log line, and no byte of
  // the database file or its write-ahead log.
  fx.call("get_email_accounts");
  // Under write-ahead logging a fresh row can sit in the -wal file until a checkpoint, so
  // searching the main file alone would prove little.
  for (const char* file : {"quillory.log", "quillory.db", "quillory.db-wal"})
    EXPECT_EQ(std::string::npos, read_file(fx.dir / file).find(password)) << file;
  // dump() leaves Cyrillic unescaped by default, so the raw bytes of the password would be found
  // here if they were in the answer.
  EXPECT_EQ(std::string::npos, all.dump().find(password));
}

TEST_F(MailApi, AccountSaveAndDeleteAnswers) {
  // A new account without a password stores an empty token.
  const int64_t id = new_account();
  // No WHERE is needed while there is one account. The empty string means a stored empty value, as
  // a missing row would give the marker of column().
  EXPECT_EQ("", column("SELECT password_enc AS v FROM email_accounts"));
  // Updating a missing account answers false without an error.
  EXPECT_EQ(Json({{"success", false}}),
            fx.call("save_email_account", {{{"id", 404}, {"name", "x"}, {"email", "x@x.ru"}}}));
  // Text that is not a number is refused and not turned into 0, and the error quotes the offending
  // value.
  const Json bad_port = fx.call("save_email_account", {{{"name", "x"}, {"imap_port", "порт"}}});
  EXPECT_EQ(false, bad_port["success"]);
  EXPECT_NE(std::string::npos, bad_port["error"].get<std::string>().find("порт"));
  const Json null_name = fx.call("save_email_account", {{{"name", nullptr}, {"email", "x@x.ru"}}});
  EXPECT_EQ(false, null_name["success"]);

  // The folder is made by hand with one nested level, so the delete has to clear it recursively.
  // The 5 need not be the id of a real message.
  fs::create_directories(attachments() / std::to_string(id) / "5");
  testing::write_file(attachments() / std::to_string(id) / "5" / "a.txt", "a");
  new_email(id);
  // One delete takes the account, its messages and its folder of files.
  EXPECT_EQ(Json({{"success", true}}), fx.call("delete_email_account", {id}));
  EXPECT_FALSE(fs::exists(attachments() / std::to_string(id)));
  EXPECT_EQ(0, testing::count_rows(*fx.db, "emails"));
  // The second delete finds no row and answers false with no error key, while reading the missing
  // account gives null.
  EXPECT_EQ(Json({{"success", false}}), fx.call("delete_email_account", {id}));
  EXPECT_EQ(Json(nullptr), fx.call("get_email_account", {id}));
}

TEST_F(MailApi, MessagesCarryTheirNamesAndAttachments) {
  const int64_t account = new_account();
  const int64_t company = testing::add_company(*fx.db, "ООО «Вектор»");
  // The first row of an empty table gets id 1, which the linked message below uses as its contact.
  testing::exec_sql(*fx.db, "INSERT INTO contacts (company_id, name) VALUES (" +
                                std::to_string(company) + ", 'Анна')");
  // The message created first has the later date, so ids and dates run in opposite directions.
  // Newest first in the list can't come from descending ids, nor oldest first in the thread from
  // ascending ids.
  const int64_t linked = new_email(
      account,
      {{"subject", "связанное"}, {"date", "2024-02-01"}, {"company", company}, {"contact", 1}});
  const int64_t plain = new_email(account, {{"subject", "простое"}, {"date", "2024-01-01"}});
  EmailAttachment att;
  att.email_id = linked;
  att.filename = "счёт.pdf";
  fx.db->mail().create_email_attachment(att);

  const Json list = fx.call("get_emails", {account});
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ("ООО «Вектор»", list[0]["company_name"]);
  // Without a linked company the key is absent, not null or empty.
  EXPECT_FALSE(list[1].contains("company_name"));
  EXPECT_EQ("[]", list[0]["to_emails"]) << "address lists stay JSON text";
  // Pins the number of keys of a linked message, company_name included, so a field added to or
  // dropped from the list answer shows up here.
  EXPECT_EQ(24u, list[0].size());
  EXPECT_EQ(Json::array(), fx.call("get_emails", {account, "sent"}));
  // The third argument limits the rows: 1 message comes back although the account has 2.
  EXPECT_EQ(1u, fx.call("get_emails", {account, "inbox", 1}).size());

  const Json one = fx.call("get_email", {linked});
  EXPECT_EQ("ООО «Вектор»", one["company_name"]);
  EXPECT_EQ("Анна", one["contact_name"]);
  ASSERT_EQ(1u, one["attachments"].size());
  EXPECT_EQ("счёт.pdf", one["attachments"][0]["filename"]);
  const Json bare = fx.call("get_email", {plain});
  // The attachments key stays, as an empty array, when there are none, whereas the name of a
  // missing company is left out.
  EXPECT_EQ(Json::array(), bare["attachments"]);
  EXPECT_FALSE(bare.contains("company_name"));
  EXPECT_EQ(Json(nullptr), fx.call("get_email", {999}));
  // Opening does not mark read.
  EXPECT_EQ(2, fx.call("get_unread_email_count"));

  const Json by_company = fx.call("get_emails_by_company", {company});
  ASSERT_EQ(1u, by_company.size());
  EXPECT_FALSE(by_company[0].contains("company_name")) << "no added keys here";
  // With no WHERE this puts both messages into one thread; new_email has no field for it.
  testing::exec_sql(*fx.db, "UPDATE emails SET thread_id = 'нить'");
  const Json thread = fx.call("get_email_thread", {"нить"});
  ASSERT_EQ(2u, thread.size());
  EXPECT_EQ("простое", thread[0]["subject"]) << "oldest first";
}

// «Сохранить как…» gets an attachment's bytes by its row; a row that points
// outside the attachments folder reads nothing.
TEST_F(MailApi, AttachmentBytesForSavingAreReadOnlyFromTheAttachmentsFolder) {
  const int64_t account = new_account();
  const int64_t email = new_email(account);
  const fs::path folder = attachments() / std::to_string(account) / std::to_string(email);
  fs::create_directories(folder);
  // The length is passed explicitly because a constructor taking just the literal would stop at
  // its zero byte. That byte and 0xff make the content binary, which JSON text could not carry as
  // it is.
  const std::string bytes("%PDF-1.4\n\x00\xff счёт", 18);
  testing::write_file(folder / "счёт.pdf", bytes);
  // This file really exists, so the refusal below comes from where it lies and not from its
  // absence.
  testing::write_file(fx.dir / "secret.txt", "чужой файл");
  struct Case {
    const char* what;
    fs::path path;
    const char* error;  // nullptr: the bytes come back
  } cases[] = {
      {"inside the folder", folder / "счёт.pdf", nullptr},
      {"outside the folder", fx.dir / "secret.txt", "Файл вложения «счёт.pdf» не найден на диске"},
      {"gone from the disk", folder / "нет.pdf", "Файл вложения «счёт.pdf» не найден на диске"},
      {"a folder", folder, "Файл вложения «счёт.pdf» не найден на диске"},
  };
  for (const auto& c : cases) {
    EmailAttachment att;
    att.email_id = email;
    att.filename = "счёт.pdf";
    att.content_type = "application/pdf";
    att.file_path = c.path.string();
    // Storing the row through the database layer lets a path of any kind reach
    // get_email_attachment, which has to judge it when reading.
    const int64_t id = fx.db->mail().create_email_attachment(att);
    const Json r = fx.call("get_email_attachment", {id});
    if (c.error) {
      // The three refusals share one text naming the attachment, so the answer neither shows the
      // path nor tells an outside file from a missing one.
      EXPECT_EQ(Json({{"success", false}, {"error", c.error}}), r) << c.what;
      continue;
    }
    EXPECT_EQ(true, r["success"]) << c.what << r;
    EXPECT_EQ(encode_base64(bytes), r["data"]) << c.what;
    EXPECT_EQ("счёт.pdf", r["filename"]);
    EXPECT_EQ("application/pdf", r["content_type"]);
  }
  EXPECT_EQ(false, fx.call("get_email_attachment", {99999})["success"]);
}

TEST_F(MailApi, StatusLinkAndDeleteAnswers) {
  const int64_t account = new_account();
  const int64_t id = new_email(account, {{"date", "2024-01-01"}});
  EXPECT_EQ(Json({{"success", false}, {"error", "Письмо не найдено"}}),
            fx.call("update_email_status", {999, Json::object()}));
  // An empty set of changes succeeds for a message that exists, while the same set for id 999 is
  // refused above.
  EXPECT_EQ(Json({{"success", true}}), fx.call("update_email_status", {id, Json::object()}));
  // The flags come as a non-empty string and a number instead of booleans, and the unknown key x
  // is passed over without failing the call.
  EXPECT_EQ(Json({{"success", true}}),
            fx.call("update_email_status",
                    {id, {{"is_read", "да"}, {"is_starred", 1}, {"folder", "trash"}, {"x", 1}}}));
  EXPECT_EQ(0, fx.call("get_unread_email_count"));
  const Json trash = fx.call("get_emails", {account, "trash"});
  ASSERT_EQ(1u, trash.size());
  EXPECT_EQ(true, trash[0]["is_starred"]);
  EXPECT_EQ(false, trash[0]["is_important"]);

  const int64_t company = testing::add_company(*fx.db, "Линк");
  EXPECT_EQ(Json({{"success", true}}), fx.call("link_email_to_company", {id, company}));
  EXPECT_EQ(company, fx.call("get_email", {id})["linked_company_id"]);
  // Linking a message that does not exist still answers success, but a company that does not exist
  // breaks the foreign key, and that database error comes back as the answer.
  EXPECT_EQ(Json({{"success", true}}), fx.call("link_email_to_company", {777, company}));
  const Json bad = fx.call("link_email_to_company", {id, 4242});
  EXPECT_EQ(false, bad["success"]);
  EXPECT_NE(std::string::npos, bad["error"].get<std::string>().find("FOREIGN KEY"));

  // Null, 0 and an empty string count as no id given and get their own text, different from that
  // for an id with no row.
  for (const Json& missing : {Json(nullptr), Json(0), Json("")})
    EXPECT_EQ(Json({{"success", false}, {"error", "Не указан ID письма"}}),
              fx.call("delete_email", Json::array({missing})))
        << missing.dump();
  EXPECT_EQ(Json({{"success", true}}), fx.call("delete_email", {id}));
  EXPECT_EQ(Json({{"success", false}, {"error", "Письмо не найдено в базе"}}),
            fx.call("delete_email", {id}));
  // Read after the refused deletes as well as the successful one, so the log would hold a line for
  // either.
  const std::string log = read_file(fx.log_path);
  EXPECT_NE(std::string::npos, log.find("INFO - Письмо " + std::to_string(id) + " удалено"));
  EXPECT_EQ(std::string::npos, log.find("Ошибка delete_email")) << "refusals are not logged";
}

TEST_F(MailApi, TasksAreCreatedOpenAndRewrittenWhole) {
  const int64_t company = testing::add_company(*fx.db, "Клиент");
  // The status sent here is ignored: the task is expected to be open below.
  const Json created = fx.call("create_email_task", {{{"title", "Позвонить"},
                                                      {"due_date", "2024-06-01"},
                                                      {"company_id", company},
                                                      {"status", "done"}}});
  ASSERT_EQ(true, created["success"]) << created.dump();
  const Json second = fx.call("create_email_task", {{{"title", "Без срока"}}});
  Json tasks = fx.call("get_email_tasks");
  ASSERT_EQ(2u, tasks.size());
  EXPECT_EQ("Без срока", tasks[0]["title"]);
  EXPECT_EQ("", tasks[0]["due_date"]) << "a missing due date is stored as empty text";
  EXPECT_FALSE(tasks[0].contains("company_name"));
  EXPECT_EQ("open", tasks[1]["status"]) << "a new task is always open";
  EXPECT_EQ("Клиент", tasks[1]["company_name"]);

  // Only the id and status are sent, and the update writes the missing title and due date as empty
  // text, so a caller must send every field it wants to keep. The company is the exception and
  // survives.
  EXPECT_EQ(Json({{"success", true}}),
            fx.call("update_email_task", {{{"id", created["id"]}, {"status", "done"}}}));
  EXPECT_EQ(1u, fx.call("get_email_tasks", {"open"}).size());
  const Json done = fx.call("get_email_tasks", {"done"});
  ASSERT_EQ(1u, done.size());
  EXPECT_EQ("", done[0]["title"]);
  EXPECT_EQ("", done[0]["due_date"]);
  EXPECT_EQ(company, done[0]["company_id"]) << "links never change";
  // An empty status means no filter: both the open and the done task come back.
  EXPECT_EQ(2u, fx.call("get_email_tasks", {""}).size());

  EXPECT_EQ(Json({{"success", false}}), fx.call("update_email_task", {{{"id", 999}}}));
  EXPECT_EQ(false, fx.call("create_email_task", {{{"title", nullptr}}})["success"]);
  EXPECT_EQ(false, fx.call("create_email_task", {{{"title", "x"}, {"email_id", 55}}})["success"])
      << "a link to a missing message is refused";
  EXPECT_EQ(Json({{"success", true}}), fx.call("delete_email_task", Json::array({second["id"]})));
  EXPECT_EQ(Json({{"success", false}}), fx.call("delete_email_task", Json::array({second["id"]})));
}

TEST_F(MailApi, TemplatesKeepVariablesAsAsciiJsonText) {
  // The third variable contains a quote, so the stored text has to escape it to remain valid JSON.
  const Json a = fx.call(
      "save_email_template",
      {{{"name", "Счёт"}, {"subject", "Счёт {номер}"}, {"variables", {"номер", "сумма", "x\"y"}}}});
  ASSERT_EQ(true, a["success"]) << a.dump();
  const Json b = fx.call("save_email_template", {{{"name", "Акт"}}});
  // A new file comes with the letters of documents; the user's own
  // templates are the ones without a document kind.
  auto own_templates = [this] {
    Json own = Json::array();
    for (const Json& t : fx.call("get_email_templates"))
      if (t["document_kind"] == "") own.push_back(t);
    return own;
  };
  Json list = own_templates();
  ASSERT_EQ(2u, list.size());
  // «Акт» was saved second but comes first: in UTF-8 its first letter is D0 90 and that of «Счёт»
  // is D0 A1.
  EXPECT_EQ("Акт", list[0]["name"]) << "byte order of names";
  EXPECT_EQ("[]", list[0]["variables_json"]);
  EXPECT_EQ(R"(["\u043d\u043e\u043c\u0435\u0440", "\u0441\u0443\u043c\u043c\u0430", "x\"y"])",
            list[1]["variables_json"]);
  EXPECT_EQ(Json::parse(list[1]["variables_json"].get<std::string>()),
            Json({"номер", "сумма", "x\"y"}));

  // The inner braces hold one key and value pair, which makes variables an object here instead of
  // an array. Both shapes are stored as given.
  EXPECT_EQ(Json({{"success", true}}),
            fx.call("save_email_template",
                    {{{"id", b["id"]}, {"name", "Акт сверки"}, {"variables", {{"к", 1.5}}}}}));
  list = own_templates();
  EXPECT_EQ("Акт сверки", list[0]["name"]);
  EXPECT_EQ(R"({"\u043a": 1.5})", list[0]["variables_json"]);
  EXPECT_EQ(Json({{"success", false}}),
            fx.call("save_email_template", {{{"id", 999}, {"name", "нет"}}}));
  EXPECT_EQ(false, fx.call("save_email_template", {{{"name", nullptr}}})["success"]);
  EXPECT_EQ(Json({{"success", true}}), fx.call("delete_email_template", Json::array({a["id"]})));
  EXPECT_EQ(Json({{"success", false}}), fx.call("delete_email_template", Json::array({a["id"]})));
}

}  // namespace
}  // namespace quillory
