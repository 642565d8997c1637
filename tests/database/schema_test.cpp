/*
 * Checks the state in which opening a Database leaves its file: a new file gets the full schema, a
 * file with older tables is brought up to it, and a second opening changes nothing. The helpers
 * read tables, columns and definitions back from SQLite itself, so the tests compare real files
 * and not the code that made them. Older files are built through a bare Connection, or by
 * stripping a new file, and must be closed before Database opens them. The remaining tests cover
 * foreign keys, the indexes behind the mail lists, writers on several threads and a file that is
 * no database. Each test has its own temporary directory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "database/database.h"
#include "models/records.h"
#include "support/test_support.h"

namespace quillory {
namespace {

using testing::TempDir;

std::vector<std::string> columns(Database& db, const std::string& table) {
  Connection conn = db.get_connection();
  Statement st(conn, "PRAGMA table_info(" + table + ")");
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text("name"));
  return out;
}

// Lists the tables or indexes by name. SQLite's own entries are left out, such as sqlite_sequence,
// which AUTOINCREMENT brings, and the automatic indexes. The fixed order lets two files be
// compared directly.
std::vector<std::string> names_of(Database& db, const std::string& type) {
  Connection conn = db.get_connection();
  Statement st(conn,
               "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE 'sqlite_%' "
               "ORDER BY name");
  st.bind(1, type);
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text("name"));
  return out;
}

// Unlike names_of, this takes every kind of entry, triggers included, together with its SQL text,
// so a definition that was rewritten under the same name also shows as a difference.
std::string schema_text(Database& db) {
  Connection conn = db.get_connection();
  Statement st(conn, "SELECT type, name, sql FROM sqlite_master ORDER BY type, name");
  std::string out;
  while (st.step()) out += st.text("type") + " " + st.text("name") + " " + st.text("sql") + "\n";
  return out;
}

// The tables of a file as an early version left it: no template_id on
// contracts, the appendix name kept in "title", settings without the AI
// columns and the city, products and invoice lines without VAT rates.
constexpr const char* kEarlierTables = R"(
      CREATE TABLE companies (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, inn TEXT,
        kpp TEXT, ogrn TEXT, legal_address TEXT, bank_name TEXT, bik TEXT, corr_account TEXT,
        settlement_account TEXT, director TEXT, contact_person TEXT, phone TEXT, email TEXT,
        created_at TEXT DEFAULT CURRENT_TIMESTAMP, updated_at TEXT DEFAULT CURRENT_TIMESTAMP);
      CREATE TABLE products (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, unit TEXT,
        price REAL DEFAULT 0, description TEXT, created_at TEXT DEFAULT CURRENT_TIMESTAMP);
      CREATE TABLE contracts (id INTEGER PRIMARY KEY AUTOINCREMENT, company_id INTEGER NOT NULL,
        number TEXT NOT NULL, date TEXT, subject TEXT, amount REAL DEFAULT 0,
        status TEXT DEFAULT 'active', start_date TEXT, end_date TEXT, description TEXT,
        created_at TEXT DEFAULT CURRENT_TIMESTAMP, updated_at TEXT DEFAULT CURRENT_TIMESTAMP);
      CREATE TABLE settings (id INTEGER PRIMARY KEY AUTOINCREMENT, company_name TEXT,
        company_inn TEXT, company_kpp TEXT, company_ogrn TEXT, company_address TEXT,
        company_phone TEXT, company_email TEXT, company_director TEXT, company_accountant TEXT,
        bank_name TEXT, bank_bik TEXT, bank_corr_account TEXT, bank_settlement_account TEXT,
        ai_enabled INTEGER DEFAULT 0, ai_api_key TEXT, ai_model TEXT DEFAULT 'gpt-3.5-turbo',
        ai_prompt_template TEXT, ai_auto_suggest INTEGER DEFAULT 1,
        default_vat_type TEXT DEFAULT '20', default_vat_rate REAL DEFAULT 20.0,
        default_currency TEXT DEFAULT 'RUB', invoice_format TEXT, contract_format TEXT);
      CREATE TABLE contract_templates (id INTEGER PRIMARY KEY AUTOINCREMENT,
        name TEXT NOT NULL, intro TEXT, created_at TEXT, updated_at TEXT);
      CREATE TABLE contract_template_clauses (id INTEGER PRIMARY KEY AUTOINCREMENT,
        template_id INTEGER NOT NULL, number INTEGER NOT NULL, text TEXT NOT NULL,
        sort_order INTEGER DEFAULT 0);
      CREATE TABLE contract_template_appendixes (id INTEGER PRIMARY KEY AUTOINCREMENT,
        template_id INTEGER NOT NULL, title TEXT NOT NULL, content TEXT,
        sort_order INTEGER DEFAULT 0);
      CREATE TABLE invoice_items (id INTEGER PRIMARY KEY AUTOINCREMENT,
        invoice_id INTEGER NOT NULL, product_id INTEGER, product_name TEXT NOT NULL,
        quantity REAL DEFAULT 0, unit TEXT, price REAL DEFAULT 0, amount REAL DEFAULT 0,
        description TEXT);
)";

// The column names of a record's table that its field table asks for.
template <class R>
std::vector<std::string> field_names() {
  std::vector<std::string> out;
  // The lambda is generic because the descriptors of fields with different value types need not
  // share one type; only their name is used.
  for_each_field<R>([&](const auto& f) { out.push_back(f.name); });
  return out;
}

struct RecordTable {
  const char* table;
  std::vector<std::string> fields;
};

// Ties each table to the record that is read from it. The link is written by hand, so a new record
// type is checked only once it has a line here.
std::vector<RecordTable> record_tables() {
  return {{"companies", field_names<Company>()},
          {"products", field_names<Product>()},
          {"contracts", field_names<Contract>()},
          {"invoices", field_names<Invoice>()},
          {"invoice_items", field_names<InvoiceItem>()},
          {"closing_documents", field_names<ClosingDocument>()},
          {"settings", field_names<Settings>()},
          {"contract_templates", field_names<ContractTemplate>()},
          {"contract_template_clauses", field_names<ContractTemplateClause>()},
          {"contract_template_appendixes", field_names<ContractTemplateAppendix>()},
          {"contacts", field_names<Contact>()},
          {"email_accounts", field_names<EmailAccount>()},
          {"emails", field_names<Email>()},
          {"email_attachments", field_names<EmailAttachment>()},
          {"email_tasks", field_names<EmailTask>()},
          {"email_templates", field_names<EmailTemplate>()},
          {"document_emails", field_names<DocumentSending>()},
          {"payments", field_names<Payment>()},
          {"supplier_invoices", field_names<SupplierInvoice>()},
          {"supplier_invoice_items", field_names<SupplierInvoiceItem>()}};
}

// Every field of a record's field table is a column of its table, in a new
// file and in one brought up from an earlier version alike.
TEST(Schema, EveryFieldIsAColumnOfItsTable) {
  TempDir dir;
  const auto earlier = (dir / "earlier.db").string();
  // The temporary connection creates the file and closes at the end of the statement, so Database
  // below finds a finished older file that nobody else holds open.
  Connection(earlier).exec(kEarlierTables);
  struct {
    const char* file;
    std::string path;
  } files[] = {{"new", (dir / "new.db").string()}, {"earlier", earlier}};
  for (const auto& f : files) {
    // Opening is the step under test: it creates the tables in the first file and adds what is
    // absent in the second.
    Database db(f.path);
    for (const auto& r : record_tables()) {
      const auto have = columns(db, r.table);
      // The check goes one way only: a column without a field is allowed, a field without a column
      // is not.
      for (const auto& field : r.fields)
        EXPECT_NE(have.end(), std::find(have.begin(), have.end(), field))
            << f.file << " file, table " << r.table << ": no column " << field;
    }
  }
}

// An earlier file, once opened, has the tables, indexes and columns of a
// new one (columns may stand in another order).
TEST(Schema, AnEarlierFileEndsWithTheSchemaOfANewOne) {
  TempDir dir;
  const auto earlier_path = (dir / "earlier.db").string();
  Connection(earlier_path).exec(kEarlierTables);
  Database fresh((dir / "new.db").string());
  Database earlier(earlier_path);
  // The new file is the measure here, and its table list also drives the column check below.
  const auto tables = names_of(fresh, "table");
  EXPECT_EQ(tables, names_of(earlier, "table"));
  EXPECT_EQ(names_of(fresh, "index"), names_of(earlier, "index"));
  for (const auto& table : tables) {
    auto a = columns(fresh, table), b = columns(earlier, table);
    // A column added to an existing table goes to its end, while a new file has it wherever the
    // definition puts it. Sorting leaves only the question of which columns there are.
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    EXPECT_EQ(a, b) << table;
  }
}

TEST(Schema, SecondStartChangesNothing) {
  TempDir dir;
  const auto path = (dir / "quillory.db").string();
  std::string before;
  {
    // The block closes the first Database before the second opens the file, so the second opening
    // is a real restart.
    Database db(path);
    before = schema_text(db);
  }
  Database again(path);
  EXPECT_EQ(before, schema_text(again));
}

// An earlier file's rows keep their values and the new columns get theirs.
TEST(Schema, MigratesAFileOfAnEarlierVersion) {
  TempDir dir;
  const auto path = (dir / "quillory.db").string();
  {
    // The connection is closed at the end of the block, before the migration begins.
    Connection conn(path);
    conn.exec(kEarlierTables);
    // One row in each of four tables, so that the checks at the end can tell what happens to data
    // already there. The appendix refers to template 1, the first id in its new table.
    conn.exec(R"(
      INSERT INTO contract_templates (name) VALUES ('Поставка');
      INSERT INTO contract_template_appendixes (template_id, title, content)
        VALUES (1, 'Спецификация', 'Текст');
      INSERT INTO settings (company_name) VALUES ('ООО Ромашка');
      INSERT INTO products (name) VALUES ('Бумага');
    )");
  }
  Database db(path);

  // "name" stands third, where the older table had "title", and a new "title" comes last. The old
  // column was renamed in its place and a fresh one added under the old name.
  EXPECT_EQ(
      (std::vector<std::string>{"id", "template_id", "name", "content", "sort_order", "title"}),
      columns(db, "contract_template_appendixes"));
  auto settings = columns(db, "settings");
  // Added columns stand at the end in the order they were added, so the last 11 are compared with
  // the 11 names listed. A further column on this table changes both the list and the number.
  EXPECT_EQ((std::vector<std::string>{"ai_provider", "ai_endpoint", "ai_model_name",
                                      "ai_endpoint_lmstudio", "ai_endpoint_llama", "contract_city",
                                      "company_director_position", "vat_payer", "act_format",
                                      "upd_format", "invoice_due_days"}),
            std::vector<std::string>(settings.end() - 11, settings.end()));
  // The older file has no invoices table at all, so this one was created in full on opening.
  EXPECT_EQ("due_date", columns(db, "invoices").back());
  auto contracts = columns(db, "contracts");
  EXPECT_EQ((std::vector<std::string>{"template_id", "vat_rate"}),
            std::vector<std::string>(contracts.end() - 2, contracts.end()));
  auto companies = columns(db, "companies");
  EXPECT_EQ((std::vector<std::string>{"director_position", "archived"}),
            std::vector<std::string>(companies.end() - 2, companies.end()));
  auto products = columns(db, "products");
  EXPECT_EQ((std::vector<std::string>{"vat_rate", "is_according_to_contract", "periodicity_type"}),
            std::vector<std::string>(products.end() - 3, products.end()));
  EXPECT_EQ("vat_rate", columns(db, "invoice_items").back());
  auto templates = columns(db, "contract_templates");
  EXPECT_EQ((std::vector<std::string>{"title", "our_role", "company_role"}),
            std::vector<std::string>(templates.end() - 3, templates.end()));
  EXPECT_EQ("title", columns(db, "contract_template_clauses").back());

  Connection conn = db.get_connection();
  Statement a(conn, "SELECT * FROM contract_template_appendixes");
  ASSERT_TRUE(a.step());
  // The text stored under "title" is now read from "name", and the new "title" is empty. Mixing up
  // the two columns would lose the name of the appendix.
  EXPECT_EQ("Спецификация", a.text("name"));
  EXPECT_EQ("", a.text("title"));
  Statement s(conn, "SELECT * FROM settings");
  ASSERT_TRUE(s.step());
  // The row existed before these columns did, so what is read here is what the migration gave
  // them.
  EXPECT_EQ("", s.text("ai_endpoint_lmstudio"));
  EXPECT_EQ("г. Москва", s.text("contract_city"));
  EXPECT_EQ("openai", s.text("ai_provider"));
  Statement p(conn, "SELECT * FROM products");
  ASSERT_TRUE(p.step());
  // The product was stored without a rate and reads the default of the added column.
  EXPECT_EQ(22.0, p.real("vat_rate"));
  EXPECT_EQ("none", p.text("periodicity_type"));
}

// A file made before the mail list indexes existed keeps its messages and
// gets the indexes when it is opened; the lists then walk them.
TEST(Schema, MailListIndexesJoinAnOlderFile) {
  TempDir dir;
  const auto path = (dir / "quillory.db").string();
  // These indexes are dropped below and must be back after the next opening. The two over
  // date_sort are dropped separately, since they have to go before their column.
  const char* added[] = {"idx_emails_company_date", "idx_emails_folder_date",
                         "idx_emails_thread_date", "idx_emails_unread", "idx_email_tasks_due_date"};
  {
    // Starts from a complete new file and takes things away, which leaves the rest of the schema
    // as it is today.
    Database db(path);
    testing::exec_sql(db, "INSERT INTO email_accounts (name, email) VALUES ('a', 'a@x.ru')");
    for (const char* name : added) testing::exec_sql(db, std::string("DROP INDEX ") + name);
    // As an older program left it: no sort key, no trigger to fill one.
    testing::exec_sql(db, "DROP TRIGGER emails_date_sort_insert");
    // The order matters: SQLite refuses to drop a column that an index or a trigger still uses, so
    // both triggers and both indexes go before date_sort.
    testing::exec_sql(db, "DROP TRIGGER emails_date_sort_update");
    testing::exec_sql(db, "DROP INDEX idx_emails_folder_sort");
    testing::exec_sql(db, "DROP INDEX idx_emails_company_sort");
    testing::exec_sql(db, "ALTER TABLE emails DROP COLUMN date_sort");
    // Stored after the column and its triggers are gone, so nothing has worked out a sort key for
    // this message yet.
    testing::exec_sql(db,
                      "INSERT INTO emails (account_id, subject, date_sent) "
                      "VALUES (1, 'старое', '2024-03-01T10:00:00+03:00')");
  }
  // This opening must rebuild the indexes, the column and the key of the stored row.
  Database db(path);
  const auto indexes = names_of(db, "index");
  for (const char* name : added)
    EXPECT_NE(indexes.end(), std::find(indexes.begin(), indexes.end(), name)) << name;
  EXPECT_EQ(1u, db.mail().get_emails_by_account(1).size());

  Connection conn = db.get_connection();
  {
    // The sort key of a file made before it existed is filled on opening.
    Statement st(conn, "SELECT date_sort FROM emails WHERE subject = 'старое'");
    ASSERT_TRUE(st.step());
    // The key is in UTC and written with a space: 10:00:00 at +03:00 becomes 07:00:00. Keys in one
    // zone and one form can be compared as plain text.
    EXPECT_EQ("2024-03-01 07:00:00", st.text("date_sort"));
  }
  // Each query is paired with the index that should serve both its filter and its order. The ones
  // over date_sort also order by id, which settles the order of messages with equal keys.
  struct {
    const char* query;
    const char* index;
  } plans[] = {
      {"SELECT * FROM emails WHERE account_id = 1 AND folder = 'inbox' "
       "ORDER BY date_received DESC LIMIT 100",
       "idx_emails_folder_date"},
      {"SELECT * FROM emails WHERE linked_company_id = 1 ORDER BY date_received DESC LIMIT 50",
       "idx_emails_company_date"},
      {"SELECT * FROM emails WHERE thread_id = 't' ORDER BY date_received",
       "idx_emails_thread_date"},
      {"SELECT COUNT(*) FROM emails WHERE is_read = 0", "idx_emails_unread"},
      {"SELECT * FROM emails WHERE account_id = 1 AND folder = 'inbox' "
       "ORDER BY date_sort DESC, id DESC LIMIT 100",
       "idx_emails_folder_sort"},
      {"SELECT * FROM emails WHERE linked_company_id = 1 ORDER BY date_sort DESC, id DESC LIMIT 50",
       "idx_emails_company_sort"},
  };
  // EXPLAIN QUERY PLAN describes the chosen way without running the query. The plan must name the
  // index and must not mention a TEMP B-TREE, which SQLite reports when it has to sort the rows
  // itself; with a LIMIT, that would mean reading every match first.
  for (const auto& p : plans) {
    Statement st(conn, std::string("EXPLAIN QUERY PLAN ") + p.query);
    std::string plan;
    while (st.step()) plan += st.text("detail") + "\n";
    EXPECT_NE(std::string::npos, plan.find(p.index)) << p.query << "\n" << plan;
    EXPECT_EQ(std::string::npos, plan.find("TEMP B-TREE")) << "sorted instead of walked: " << plan;
  }
}

TEST(Schema, ForeignKeysRefuseAndCascade) {
  TempDir dir;
  Database db((dir / "quillory.db").string());
  Connection conn = db.get_connection();
  try {
    // There is no company 0, so the insert must be refused. If it were not, FAIL would end the
    // test here.
    conn.exec("INSERT INTO contacts (company_id, name) VALUES (0, 'Иван')");
    FAIL() << "a contact without a counterparty was stored";
  } catch (const DatabaseError& e) {
    // The error carries both a message for the user and SQLite's own words, and both parts are
    // checked.
    EXPECT_NE(std::string::npos, std::string(e.what()).find("Связанная запись не найдена"))
        << e.what();
    EXPECT_NE(std::string::npos, std::string(e.what()).find("FOREIGN KEY")) << e.what();
  }
  // Parents are inserted before the rows that refer to them, since the keys are checked on each
  // insert. The last statement deletes only the company; the checks below read what that does to
  // the rest.
  conn.exec(R"(
    INSERT INTO companies (id, name) VALUES (1, 'ООО Альфа');
    INSERT INTO contacts (id, company_id, name) VALUES (1, 1, 'Иван');
    INSERT INTO contracts (company_id, number) VALUES (1, 'Д-1');
    INSERT INTO email_accounts (id, name, email) VALUES (1, 'Почта', 'a@b.ru');
    INSERT INTO emails (id, account_id, linked_company_id, linked_contact_id) VALUES (1, 1, 1, 1);
    INSERT INTO email_tasks (id, company_id, contact_id, title) VALUES (1, 1, 1, 'Позвонить');
    DELETE FROM companies WHERE id = 1;
  )");
  // The message stays and loses both links. Its contact was never deleted directly: it belongs to
  // the company and goes with it, which clears the second link too.
  Statement e(conn, "SELECT * FROM emails WHERE id = 1");
  ASSERT_TRUE(e.step());
  EXPECT_TRUE(e.is_null("linked_company_id"));
  EXPECT_TRUE(e.is_null("linked_contact_id"));
  // Tasks follow the same rule as messages: the row is kept and its links become null.
  Statement t(conn, "SELECT * FROM email_tasks WHERE id = 1");
  ASSERT_TRUE(t.step());
  EXPECT_TRUE(t.is_null("company_id"));
  EXPECT_TRUE(t.is_null("contact_id"));
  // A contract, by contrast, does not outlive its company. The count is given a name because the
  // statement reads its columns by name.
  Statement c(conn, "SELECT COUNT(*) AS n FROM contracts");
  ASSERT_TRUE(c.step());
  EXPECT_EQ(0, c.integer("n"));
}

TEST(Schema, WritersOnSeveralThreadsDoNotHitALockedDatabase) {
  TempDir dir;
  Database db((dir / "quillory.db").string());
  // Atomic, because all eight threads may add to it at once.
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is copied, because the loop changes t while the thread runs. The database
    // and the counter are shared by reference and outlive the threads, which are joined below.
    threads.emplace_back([&db, &failures, t] {
      for (int i = 0; i < 40; ++i) {
        try {
          // A connection of its own for each round, so up to eight connections compete for the
          // same file and opening one is part of the load.
          Connection conn = db.get_connection();
          Transaction tx(conn);
          Statement st(conn, "INSERT INTO companies (name) VALUES (?)");
          st.bind(1, "Компания " + std::to_string(t) + "-" + std::to_string(i)).run();
          // The commit comes before the count, so the write lock is not held during the read and
          // other threads can go on.
          tx.commit();
          Statement r(conn, "SELECT COUNT(*) AS n FROM companies");
          r.step();
        } catch (const std::exception& e) {
          // An exception that left the thread function would end the whole process, so it is
          // counted and reported here, and the other threads carry on.
          ++failures;
          ADD_FAILURE() << e.what();
        }
      }
    });
  }
  // All threads must have finished before the counter and the table are read.
  for (auto& th : threads) th.join();
  EXPECT_EQ(0, failures.load());
  Connection conn = db.get_connection();
  Statement r(conn, "SELECT COUNT(*) AS n FROM companies");
  ASSERT_TRUE(r.step());
  // 8 threads with 40 rows each make 320, so a write that was lost without an error would show
  // here.
  EXPECT_EQ(320, r.integer("n"));
}

TEST(Schema, UnreadableFileFailsConstruction) {
  TempDir dir;
  // The file has to have content: SQLite takes an empty file for a new database, while 4096 bytes
  // of 'x' have no valid header.
  testing::write_file(dir / "quillory.db", std::string(4096, 'x'));
  // The error must come from the constructor itself and not from the first query later.
  EXPECT_THROW(Database((dir / "quillory.db").string()), DatabaseError);
}

}  // namespace
}  // namespace quillory
