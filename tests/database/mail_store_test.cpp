// The mail store against a real database file: list orders and limits,
// row reading rules, the address-to-counterparty tie, and deletion of
// attachment files that never reaches outside the attachments root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>

#include "database/database.h"
#include "support/test_support.h"

namespace quillory {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Every test starts from its own temporary directory with a new database file, one stored account
// and an existing attachments root. The order of the members matters: dir is declared before db,
// so the directory exists when the database is opened, and db is destroyed first, so the file is
// closed before dir goes.
class MailStoreTest : public ::testing::Test {
 protected:
  MailStoreTest() : db((dir / "quillory.db").string()) {
    EmailAccount a;
    a.name = "Основной";
    a.email = "office@example.ru";
    account = db.mail().create_email_account(a);
    // The root is made as a real directory at once, because a root that does not exist counts as
    // holding nothing, as the LiesUnder test expects of lies_under.
    root = dir / "attachments";
    fs::create_directories(root);
  }

  // Stores one message of the fixture's account and returns its row id. date_sent and message_id
  // are left at their defaults, so lists of these messages can be ordered only by the receive
  // date, and a nullopt date makes a message with no date at all.
  int64_t add_email(const std::string& subject, OptText date, const std::string& folder = "inbox",
                    const std::string& thread = "", OptInt company = std::nullopt) {
    Email e;
    e.account_id = account;
    e.subject = subject;
    e.date_received = std::move(date);
    e.folder = folder;
    e.thread_id = thread;
    e.linked_company_id = company;
    return db.mail().create_email(e);
  }

  // Reduces a list to its subjects, so one comparison checks both which messages came back and in
  // what order, and a failure prints readable names.
  static std::vector<std::string> subjects(const std::vector<Email>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.subject);
    return out;
  }

  TempDir dir;
  Database db;
  int64_t account = 0;
  fs::path root;
};

// The messages go in out of date order, with the newest third and the middle one fourth, so a list
// that merely followed the row ids in either direction would not pass.
TEST_F(MailStoreTest, ListsOrderByReceivedTimeAndKeepTheirLimits) {
  const int64_t company = testing::add_company(db, "ООО «Ромашка»");
  add_email("черновик", std::nullopt, "inbox", "t1");
  add_email("старое", "2024-01-01T10:00:00", "inbox", "t1", company);
  add_email("новое", "2024-03-01T10:00:00", "inbox", "t1", company);
  add_email("среднее", "2024-02-01T10:00:00", "inbox", "t2", company);
  add_email("отправленное", "2024-04-01T10:00:00", "sent", "t1");

  // Undated messages (drafts) come after every dated one.
  EXPECT_EQ((std::vector<std::string>{"новое", "среднее", "старое", "черновик"}),
            subjects(db.mail().get_emails_by_account(account)));
  // The inbox holds four messages here, so a limit of 2 must keep the two newest and not the first
  // two stored.
  EXPECT_EQ((std::vector<std::string>{"новое", "среднее"}),
            subjects(db.mail().get_emails_by_account(account, "inbox", 2)));
  EXPECT_EQ((std::vector<std::string>{"отправленное"}),
            subjects(db.mail().get_emails_by_account(account, "sent")));
  EXPECT_TRUE(db.mail().get_emails_by_account(account + 1).empty());
  // Across folders and accounts, newest first.
  EXPECT_EQ((std::vector<std::string>{"новое", "среднее", "старое"}),
            subjects(db.mail().get_emails_by_company(company)));
  // Three messages are linked to the company; a limit of 1 leaves the newest of them.
  EXPECT_EQ((std::vector<std::string>{"новое"}),
            subjects(db.mail().get_emails_by_company(company, 1)));
  // A thread is read oldest first, from every folder, without a limit.
  EXPECT_EQ((std::vector<std::string>{"черновик", "старое", "новое", "отправленное"}),
            subjects(db.mail().get_emails_by_thread("t1")));
  EXPECT_TRUE(db.mail().get_emails_by_thread("").empty());

  // The callback form hands over one row at a time together with the name of the linked
  // counterparty. With the same order as the plain list, row 0 is the newest message, which is
  // linked, and row 3 is the undated one, which is not.
  std::vector<std::pair<std::string, std::optional<std::string>>> listed;
  db.mail().each_email_of_folder(account, "inbox", 100, [&](const EmailListRow& r) {
    listed.emplace_back(r.email.subject, r.company_name);
  });
  ASSERT_EQ(4u, listed.size());
  EXPECT_EQ(std::optional<std::string>("ООО «Ромашка»"), listed[0].second);
  EXPECT_EQ(std::nullopt, listed[3].second) << "a message without a link has no name";
}

// A message is listed by the date it was written, not by when it was
// fetched, and dates written in different zones compare as moments: the
// sender's "+03:00", a "+00:00", and our own local time without an offset.
TEST_F(MailStoreTest, ListsOrderByTheMessagesOwnDateAcrossZones) {
  const char* old_tz = std::getenv("TZ");
  // The value is copied because setenv may invalidate the pointer that getenv returned. After this
  // line old_tz only tells whether the variable was set at all.
  const std::string saved_tz = old_tz ? old_tz : "";
  setenv("TZ", "Europe/Moscow", 1);  // UTC+3 all year
  // Makes the C library take up the new zone, so that a stored time without an offset is read as
  // Moscow time: 12:00:00 becomes 09:00 UTC.
  tzset();
  const int64_t company = testing::add_company(db, "ООО «Ромашка»");
  // Neither the text of the dates nor the fetch order gives the right answer. As text, 10:00+03:00
  // would stand above 08:00+00:00, though it is 07:00 UTC and so the earlier moment. By fetch time
  // the 07:00 message would come first of all. The last case has a fraction of a second and falls
  // on the previous day, at 20:30 UTC.
  struct Case {
    const char* subject;
    const char* sent;      // the Date header as stored
    const char* received;  // when this program fetched it
  } cases[] = {
      {"07:00 UTC, fetched last", "2024-03-01T10:00:00+03:00", "2024-03-09T10:00:03"},
      {"08:00 UTC", "2024-03-01T08:00:00+00:00", "2024-03-09T10:00:01"},
      {"09:00 UTC, our local time", "2024-03-01T12:00:00", "2024-03-09T10:00:02"},
      {"a day earlier, fetched first", "2024-02-29T23:30:00.250000+03:00", "2024-03-09T10:00:00"},
  };
  for (const auto& c : cases) {
    Email e;
    e.account_id = account;
    e.subject = c.subject;
    e.date_sent = c.sent;
    e.date_received = c.received;
    // One thread and one company for all four messages, so each kind of list below sees the same
    // set and can be held against the same expected order.
    e.thread_id = "t";
    e.linked_company_id = company;
    db.mail().create_email(e);
  }
  const std::vector<std::string> newest_first = {"09:00 UTC, our local time", "08:00 UTC",
                                                 "07:00 UTC, fetched last",
                                                 "a day earlier, fetched first"};
  EXPECT_EQ(newest_first, subjects(db.mail().get_emails_by_account(account)));
  EXPECT_EQ(newest_first, subjects(db.mail().get_emails_by_company(company)));
  std::vector<std::string> listed;
  db.mail().each_email_of_folder(account, "inbox", 100,
                                 [&](const EmailListRow& r) { listed.push_back(r.email.subject); });
  EXPECT_EQ(newest_first, listed);
  // A thread runs the other way, so its expected order is the same list read from the back.
  const std::vector<std::string> oldest_first(newest_first.rbegin(), newest_first.rend());
  EXPECT_EQ(oldest_first, subjects(db.mail().get_emails_by_thread("t")));

  // A draft saved again moves up with its new date.
  Email draft;
  draft.account_id = account;
  draft.subject = "черновик";
  draft.folder = "drafts";
  draft.status = "draft";
  draft.date_sent = "2024-01-01T00:00:00";
  // The same object is stored twice under different subjects, which gives two rows with one
  // January date. Moving the first row to May must then put it on top, which also shows that the
  // order follows a date changed after the insert.
  const int64_t d = db.mail().create_email(draft);
  draft.subject = "ранний";
  db.mail().create_email(draft);
  db.mail().set_draft_date(d, "2024-05-01T00:00:00");
  EXPECT_EQ((std::vector<std::string>{"черновик", "ранний"}),
            subjects(db.mail().get_emails_by_account(account, "drafts")));

  // The environment belongs to the whole process, so later tests would otherwise read local times
  // as Moscow time. A variable that was absent is removed and not set to an empty string, since
  // the two can mean different zones. The checks above are all EXPECT, so a failed one still
  // reaches this point.
  if (old_tz)
    setenv("TZ", saved_tz.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// The three unread messages lie in three different folders, so a count of 3 shows that the folder
// plays no part; marking one as read brings it to 2.
TEST_F(MailStoreTest, UnreadCountsEveryFolderAndUpdateKeepsWhatIsWrittenOnce) {
  const int64_t a = add_email("а", "2024-01-01T00:00:00");
  add_email("б", "2024-01-02T00:00:00", "sent");
  add_email("в", std::nullopt, "drafts");
  EXPECT_EQ(3, db.mail().get_unread_count());

  // Works on a copy of the stored row and changes four fields at once, two that an update saves
  // and two that it must leave alone. The row is read again afterwards, because the copy would
  // only show what was assigned to it.
  Email e = *db.mail().get_email(a);
  e.is_read = true;
  e.folder = "trash";
  e.status = "sent";               // never rewritten
  e.date_received = "1999-01-01";  // never rewritten
  ASSERT_TRUE(db.mail().update_email(e));
  const Email back = *db.mail().get_email(a);
  EXPECT_TRUE(back.is_read);
  EXPECT_EQ("trash", back.folder);
  EXPECT_EQ("received", back.status);
  EXPECT_EQ(std::optional<std::string>("2024-01-01T00:00:00"), back.date_received);
  EXPECT_EQ(2, db.mail().get_unread_count());

  // add_email leaves message_id empty, and an empty identity is looked up like any other value, so
  // it is found here.
  EXPECT_TRUE(db.mail().email_exists(account, ""));
  EXPECT_FALSE(db.mail().email_exists(account, "нет такого"));
  Email missing;
  // An id with no row makes the update answer false; it neither throws nor adds a row for it.
  missing.id = 999;
  EXPECT_FALSE(db.mail().update_email(missing));
}

TEST_F(MailStoreTest, AccountRowsReadPortDefaultsAndKeepSyncTime) {
  // Plain SQL puts in values that test the reading rules: NULL in one port and 0 in the other both
  // read as the default port, a NULL flag reads as false, and the username that is not given reads
  // as an empty string.
  testing::exec_sql(db,
                    "INSERT INTO email_accounts (name, email, imap_port, smtp_port, use_ssl, "
                    "use_tls, sync_enabled) VALUES ('Б', 'b@x.ru', NULL, 0, 0, NULL, 1)");
  // The list comes sorted by name, so this row stands before the fixture's account although it was
  // stored later.
  const auto accounts = db.mail().get_email_accounts();
  ASSERT_EQ(2u, accounts.size());
  const EmailAccount& b = accounts[0];  // "Б" < "О" in byte order
  EXPECT_EQ("Б", b.name);
  EXPECT_EQ(993, b.imap_port);
  EXPECT_EQ(587, b.smtp_port);
  EXPECT_FALSE(b.use_ssl);
  EXPECT_FALSE(b.use_tls);
  EXPECT_EQ("", b.username);
  EXPECT_EQ(std::nullopt, b.last_sync_at);

  // b belongs to the list read earlier and does not see this change, so the account is read again
  // before its time is checked.
  db.mail().update_account_sync_time(*b.id);
  EmailAccount changed = *db.mail().get_email_account(*b.id);
  ASSERT_TRUE(changed.last_sync_at);
  const std::string synced = *changed.last_sync_at;
  changed.name = "Б2";
  // An account object may carry an old time from when it was loaded. The update succeeds and takes
  // the new name, but the time written by update_account_sync_time stays.
  changed.last_sync_at = "2000-01-01 00:00:00";
  ASSERT_TRUE(db.mail().update_email_account(changed));
  EXPECT_EQ(synced, *db.mail().get_email_account(*b.id)->last_sync_at)
      << "saving an account never rewrites its synchronisation time";
}

// Two counterparties share one address in different ways: the first has it in its own row, the
// second only through a contact. That makes the order of the search visible, and the differing
// letter case shows that case is ignored in both tables.
TEST_F(MailStoreTest, AddressFindsContactFirstThenCounterparty) {
  const int64_t own = testing::add_company(db, "Свой адрес");
  const int64_t other = testing::add_company(db, "Контакт здесь");
  testing::exec_sql(
      db, "UPDATE companies SET email = 'Sales@Firm.ru' WHERE id = " + std::to_string(own));
  testing::exec_sql(db, "INSERT INTO contacts (company_id, name, email) VALUES (" +
                            std::to_string(other) + ", 'Иван', 'sales@firm.ru')");
  testing::exec_sql(db, "INSERT INTO contacts (company_id, name, email) VALUES (" +
                            std::to_string(other) + ", 'Пётр', ' spaced@firm.ru ')");
  testing::exec_sql(db, "INSERT INTO contacts (company_id, name, email) VALUES (" +
                            std::to_string(own) + ", 'Без адреса', '')");

  struct {
    const char* address;
    const char* company;  // nullptr: none
    const char* contact;
  } cases[] = {
      {"sales@FIRM.RU", "Контакт здесь", "Иван"},  // the contact wins over the counterparty
      {"  Sales@firm.ru\t", "Контакт здесь", "Иван"},
      {"spaced@firm.ru", nullptr, nullptr},  // the stored address is not trimmed
      {"", nullptr, nullptr},
      {"   ", nullptr, nullptr},  // never the rows whose address is empty
      {"nobody@firm.ru", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    const auto [company, contact] = db.mail().find_company_by_email(c.address);
    // Both sides become optional strings, so "no counterparty" is compared like a name and a null
    // pointer in the table is never read as text.
    EXPECT_EQ(c.company ? std::optional<std::string>(c.company) : std::nullopt,
              company ? std::optional<std::string>(company->name) : std::nullopt)
        << "address: '" << c.address << "'";
    EXPECT_EQ(c.contact ? std::optional<std::string>(c.contact) : std::nullopt,
              contact ? std::optional<std::string>(contact->name) : std::nullopt)
        << "address: '" << c.address << "'";
  }
  // With no contacts left, the same address falls through to the counterparty's own row, and the
  // contact half of the answer stays empty.
  testing::exec_sql(db, "DELETE FROM contacts");
  const auto [company, contact] = db.mail().find_company_by_email("SALES@firm.ru");
  ASSERT_TRUE(company);
  EXPECT_EQ("Свой адрес", company->name);
  EXPECT_FALSE(contact);
}

TEST_F(MailStoreTest, DeletingAMessageRemovesItsFilesButNothingOutsideTheRoot) {
  const int64_t id = add_email("с вложениями", "2024-01-01T00:00:00");
  // Files of a message live under root/account id/message id, and this whole folder is what the
  // deletion clears.
  const fs::path folder = root / std::to_string(account) / std::to_string(id);
  fs::create_directories(folder);
  const fs::path inside = folder / "счёт.pdf";
  // This file gets no attachment row, so it can only disappear together with the folder.
  const fs::path leftover = folder / "не в базе.txt";
  const fs::path outside = dir / "чужой.txt";
  const fs::path escape_link = folder / "ссылка.txt";
  testing::write_file(inside, "pdf");
  testing::write_file(leftover, "x");
  testing::write_file(outside, "не трогать");
  // The link lies inside the folder but points out of it. Deleting must take the link itself and
  // leave its target.
  fs::create_symlink(outside, escape_link);
  // Four rows, one of them a proper file. The last path begins under the root, but its two ".."
  // steps lead from root/account to the root and then to dir, so it names the same outside file.
  for (const fs::path& p :
       {inside, outside, escape_link, root / std::to_string(account) / ".." / ".." / "чужой.txt"}) {
    EmailAttachment att;
    att.email_id = id;
    att.filename = p.filename().string();
    att.file_path = p.generic_string();
    db.mail().create_email_attachment(att);
  }
  // The first tag of a new table gets id 1, which the link row below relies on. Deleting the
  // message drops the link and keeps the tag, since other messages may use it.
  testing::exec_sql(db, "INSERT INTO email_tags (name) VALUES ('важное')");
  testing::exec_sql(
      db, "INSERT INTO email_email_tags (email_id, tag_id) VALUES (" + std::to_string(id) + ", 1)");
  EXPECT_EQ(4u, db.mail().get_attachments_by_email(id).size());

  EXPECT_TRUE(db.mail().delete_email(id, root));
  EXPECT_FALSE(fs::exists(inside));
  EXPECT_FALSE(fs::exists(folder)) << "the message folder goes with what is left in it";
  // The content is compared, not just the presence of the file, so emptying it would be noticed as
  // well.
  EXPECT_EQ("не трогать", testing::read_file(outside));
  EXPECT_EQ(0, testing::count_rows(db, "email_attachments"));
  EXPECT_EQ(0, testing::count_rows(db, "email_email_tags"));
  EXPECT_EQ(1, testing::count_rows(db, "email_tags"));
  EXPECT_FALSE(db.mail().get_email(id));
  EXPECT_FALSE(db.mail().delete_email(id, root)) << "a second delete finds nothing";
}

TEST_F(MailStoreTest, DeletingAnAccountTakesItsMailAndFilesAndUnlinksTasks) {
  const int64_t id = add_email("письмо", "2024-01-01T00:00:00");
  EmailAttachment att;
  att.email_id = id;
  const fs::path file = root / std::to_string(account) / std::to_string(id) / "a.txt";
  fs::create_directories(file.parent_path());
  testing::write_file(file, "a");
  const fs::path outside = dir / "снаружи.txt";
  testing::write_file(outside, "b");
  // One object serves for two rows, since each call stores a new row: first a path inside the
  // root, then one outside it.
  att.file_path = file.generic_string();
  db.mail().create_email_attachment(att);
  att.file_path = outside.generic_string();
  db.mail().create_email_attachment(att);
  EmailTask task;
  // The task points at the message but has a life of its own: it must outlast the account with
  // only its email_id cleared.
  task.title = "Ответить";
  task.email_id = id;
  const int64_t task_id = db.mail_tasks().create_email_task(task);

  EXPECT_TRUE(db.mail().delete_email_account(account, root));
  // The folder of the whole account is gone, not only that of the message in it.
  EXPECT_FALSE(fs::exists(root / std::to_string(account)));
  EXPECT_TRUE(fs::exists(outside)) << "a row pointing outside loses its row, not the file";
  EXPECT_EQ(0, testing::count_rows(db, "emails"));
  EXPECT_EQ(0, testing::count_rows(db, "email_attachments"));
  const auto tasks = db.mail_tasks().get_email_tasks();
  ASSERT_EQ(1u, tasks.size());
  EXPECT_EQ(task_id, tasks[0].task.id);
  EXPECT_EQ(std::nullopt, tasks[0].task.email_id);
  EXPECT_FALSE(db.mail().delete_email_account(account, root));
}

TEST_F(MailStoreTest, AReceivedBatchUndoesAFailingMessageAloneAndShowsNothingBeforeCommit) {
  // Makes a message and the callback that the batch runs with the new row id to get the attachment
  // rows. A negative count throws in place of writing, which plays a failure after the message row
  // has its id. The count is captured by value because the callback outlives this call.
  const auto received = [&](const std::string& id, int files) {
    Email e;
    e.account_id = account;
    e.message_id = id;
    e.folder = "inbox";
    return std::make_pair(e, [files](int64_t email_id) {
      if (files < 0) throw DatabaseError("сбой записи");
      std::vector<EmailAttachment> rows(static_cast<size_t>(files));
      for (auto& r : rows) {
        r.email_id = email_id;
        r.filename = "f.txt";
      }
      return rows;
    });
  };
  // Counts what a reader outside the batch can see, by asking the store and not the batch.
  const auto stored = [&] { return db.mail().get_emails_by_account(account, "inbox", 100).size(); };
  {
    MailStore::ReceivedBatch batch(db);
    // Creating a batch does not open it yet; the first stored message does.
    EXPECT_FALSE(batch.open());
    auto [a, write_a] = received("a@x", 2);
    ASSERT_TRUE(batch.store(a, write_a, std::nullopt, std::nullopt).has_value());
    // b fails inside its callback. Only b may be undone: a, stored before it, and c, stored after
    // it, must both survive in the same batch.
    auto [b, write_b] = received("b@x", -1);
    EXPECT_THROW(batch.store(b, write_b, std::nullopt, std::nullopt), DatabaseError);
    // An identity already in the batch is recognised before the commit.
    EXPECT_FALSE(batch.store(a, write_a, std::nullopt, std::nullopt).has_value());
    auto [c, write_c] = received("c@x", 0);
    ASSERT_TRUE(batch.store(c, write_c, std::nullopt, std::nullopt).has_value());
    EXPECT_TRUE(batch.open());
    EXPECT_EQ(0u, stored()) << "nothing is visible before the commit";
    batch.commit();
    EXPECT_FALSE(batch.open());
    // A batch can be used again after a commit, and this message opens it anew. Leaving the block
    // without a second commit must drop d.
    auto [d, write_d] = received("d@x", 1);
    ASSERT_TRUE(batch.store(d, write_d, std::nullopt, std::nullopt).has_value());
  }  // d is never committed
  std::map<std::string, Email> by_id;
  for (const auto& e : db.mail().get_emails_by_account(account, "inbox", 100))
    by_id[e.message_id] = e;
  // Only a and c remain: b was undone by its own failure, and d was never committed.
  ASSERT_EQ(2u, by_id.size());
  // The count kept on the message matches the number of rows its callback returned.
  EXPECT_EQ(2, by_id["a@x"].attachments_count);
  EXPECT_EQ(2u, db.mail().get_attachments_by_email(*by_id["a@x"].id).size());
  EXPECT_EQ(1u, by_id.count("c@x"));
}

TEST(LiesUnder, OnlyEntriesStrictlyInsideTheRealRoot) {
  TempDir dir;
  const fs::path root = dir / "attachments";
  // Only folder "1" is made; "missing" does not exist, so a path must be judged even when neither
  // the file nor its parent is there.
  fs::create_directories(root / "1");
  fs::create_directories(dir / "attachments-other");
  // The link leads back to the directory above the root, so root/1/up/x really means dir/x,
  // although its text begins with the root.
  fs::create_symlink(dir.path(), root / "1" / "up");
  struct {
    fs::path path;
    bool inside;
  } cases[] = {
      {root / "1" / "a.txt", true},
      {root / "1" / "missing" / "deeper.txt", true},
      {root, false},
      {root / ".." / "x", false},
      {dir / "attachments-other" / "x", false},  // a shared name prefix is not inside
      {root / "1" / "up" / "x", false},          // a symlink leading out
      {"relative.txt", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.inside, lies_under(c.path, root)) << c.path;
  EXPECT_FALSE(lies_under(dir / "nowhere" / "x", dir / "nowhere"))
      << "a missing root holds nothing";
}

TEST_F(MailStoreTest, TasksListByDueDateAndFilterByStatus) {
  const int64_t company = testing::add_company(db, "Заказчик");
  // Takes due dates as optional text, because a missing date and an empty one are stored
  // differently and sort apart.
  auto add = [&](const char* title, OptText due, const char* status, OptInt company_id = {}) {
    EmailTask t;
    t.title = title;
    t.due_date = std::move(due);
    t.status = status;
    t.company_id = company_id;
    return db.mail_tasks().create_email_task(t);
  };
  add("позже", "2024-05-01", "open", company);
  add("пустая дата", "", "open");
  add("без даты", std::nullopt, "done");
  add("раньше", "2024-04-01", "open");
  std::vector<std::string> titles;
  for (const auto& r : db.mail_tasks().get_email_tasks()) titles.push_back(r.task.title);
  // The order is ascending with missing dates first: NULL, then the empty string, then 2024-04-01
  // and 2024-05-01. ISO dates compare correctly as text.
  EXPECT_EQ((std::vector<std::string>{"без даты", "пустая дата", "раньше", "позже"}), titles);
  // An empty status means no filter, the same as giving none.
  EXPECT_EQ(4u, db.mail_tasks().get_email_tasks(std::string()).size());
  const auto open = db.mail_tasks().get_email_tasks(std::string("open"));
  ASSERT_EQ(3u, open.size());
  // Without the finished task the open ones are the empty date, April and May, so index 2 is the
  // only task with a company.
  EXPECT_EQ(std::optional<std::string>("Заказчик"), open[2].company_name);

  // Deleting the company keeps its task and clears the link, and the name goes with it. The dates
  // are unchanged, so index 2 is still the same task.
  testing::exec_sql(db, "DELETE FROM companies");
  const auto after = db.mail_tasks().get_email_tasks(std::string("open"));
  EXPECT_EQ(std::nullopt, after[2].task.company_id);
  EXPECT_EQ(std::nullopt, after[2].company_name);
}

}  // namespace
}  // namespace quillory
