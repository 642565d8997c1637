// Search over a real database file: Russian word forms, beginnings of
// words, «ё», codes inside INN, accounts and addresses, the index kept by
// the rows' own transactions, and a file made before the index existed.
#include <gtest/gtest.h>

#include "database/database.h"
#include "support/test_support.h"

namespace quillory {
namespace {
using testing::exec_sql;
using testing::TempDir;

std::string found(const std::vector<SearchHit>& hits) {
  std::string out;
  for (const auto& h : hits) out += (out.empty() ? "" : " | ") + h.kind + ":" + h.title;
  return out;
}

void fill(const Database& db) {
  exec_sql(db,
           "INSERT INTO companies (id, name, inn, settlement_account, email, legal_address) VALUES "
           "(1, 'ООО «Ромашка»', '7701234560', '40702810200000000001', 'buh@romashka.ru', "
           "'г. Москва, ул. Лесная, д. 5'), "
           "(2, 'ООО «Ёлочка»', '5009876543', '', 'info@elochka.ru', 'г. Тверь')");
  exec_sql(db,
           "INSERT INTO contacts (company_id, name, position, email) VALUES "
           "(1, 'Иванова Мария', 'главный бухгалтер', 'ivanova@romashka.ru')");
  exec_sql(db,
           "INSERT INTO products (name, description) VALUES ('Картридж HP 85A', 'для принтера')");
  exec_sql(db,
           "INSERT INTO invoices (company_id, number, date, buyer_name) VALUES "
           "(1, 'СЧ-2026-017', '2026-03-12', 'ООО «Ромашка»')");
  exec_sql(db,
           "INSERT INTO contracts (company_id, number, date, subject) VALUES "
           "(2, 'Д-2026-005', '2026-02-01', 'Оказание бухгалтерских услуг')");
  exec_sql(db, "INSERT INTO email_accounts (id, name, email) VALUES (1, 'Почта', 'me@x.ru')");
  exec_sql(db,
           "INSERT INTO emails (account_id, subject, body_text, from_email, date_received) VALUES "
           "(1, 'Документы за март', 'Добрый день!\nНаправляем счета и акты за март, оплата "
           "счетом до пятницы.', 'buh@romashka.ru', '2026-03-15 10:00:00')");
}

class SearchTest : public ::testing::Test {
 protected:
  SearchTest() : db((dir / "quillory.db").string()) { fill(db); }
  TempDir dir;
  Database db;
};

TEST_F(SearchTest, FindsAsRussianUsersType) {
  struct {
    const char* query;
    const char* expected;  // every hit, best first
  } cases[] = {
      {"ромаш", "company:ООО «Ромашка» | invoice:Счёт № СЧ-2026-017"},  // a word's beginning
      {"РОМАШКА", "company:ООО «Ромашка» | invoice:Счёт № СЧ-2026-017"},
      {"елочка", "company:ООО «Ёлочка»"},  // ё and е are one letter
      {"ёлочк", "company:ООО «Ёлочка»"},
      {"счет", "email:Документы за март | invoice:Счёт № СЧ-2026-017"},  // счета, счетом, Счёт
      {"счетами", "email:Документы за март | invoice:Счёт № СЧ-2026-017"},
      {"бухгалтерские услуги", "contract:Договор № Д-2026-005"},
      {"главного бухгалтера", "contact:Иванова Мария"},
      {"картриджи", "product:Картридж HP 85A"},
      {"лесная москва", "company:ООО «Ромашка»"},  // every word must be there
      {"123456", "company:ООО «Ромашка»"},         // inside an INN
      {"0200000000", "company:ООО «Ромашка»"},     // inside an account
      {"romashka.ru", "company:ООО «Ромашка» | contact:Иванова Мария | email:Документы за март"},
      {"2026-017", "invoice:Счёт № СЧ-2026-017"},  // inside an invoice number
      {"зебра", ""},
      {"", ""},
      {"  «»  ", ""},
      {"\"*OR(", ""},  // FTS5 syntax in the query is text, never an error
  };
  for (const auto& c : cases) {
    std::vector<SearchHit> hits;
    ASSERT_NO_THROW(hits = db.search().search(c.query)) << c.query;
    std::vector<std::string> got;
    for (const auto& h : hits) got.push_back(h.kind + ":" + h.title);
    std::sort(got.begin(), got.end());
    std::string expected_sorted;
    {
      std::vector<std::string> e;
      std::string rest = c.expected;
      for (size_t at; !rest.empty();) {
        at = rest.find(" | ");
        e.push_back(rest.substr(0, at));
        rest = at == std::string::npos ? "" : rest.substr(at + 3);
      }
      std::sort(e.begin(), e.end());
      for (const auto& x : e) expected_sorted += (expected_sorted.empty() ? "" : " | ") + x;
    }
    std::string got_sorted;
    for (const auto& x : got) got_sorted += (got_sorted.empty() ? "" : " | ") + x;
    EXPECT_EQ(expected_sorted, got_sorted) << "query: " << c.query;
  }
}

TEST_F(SearchTest, SnippetsMarkTheMatchedWordsAndCodes) {
  const auto hits = db.search().search("счетом");
  ASSERT_EQ(2u, hits.size());
  // The word in a title weighs more than in a long text.
  EXPECT_EQ("invoice", hits[0].kind);
  EXPECT_EQ("[Счёт] № СЧ-2026-017", hits[0].snippet);
  EXPECT_EQ("2026-03-12", hits[0].date);
  EXPECT_EQ("Добрый день! Направляем [счета] и акты за март, оплата [счетом] до пятницы.",
            hits[1].snippet);
  EXPECT_EQ("2026-03-15 10:00:00", hits[1].date);

  const auto inn = db.search().search("123456");
  ASSERT_EQ(1u, inn.size());
  EXPECT_NE(std::string::npos, inn[0].snippet.find("770[123456]0")) << inn[0].snippet;
  EXPECT_EQ(Json({{"kind", "company"},
                  {"id", 1},
                  {"title", "ООО «Ромашка»"},
                  {"snippet", inn[0].snippet},
                  {"date", inn[0].date}}),
            inn[0].to_json());
  EXPECT_EQ(1u, db.search().search("ромашка", 1).size()) << "limit";
}

TEST_F(SearchTest, TheIndexFollowsEveryWriteInItsTransaction) {
  exec_sql(db, "UPDATE companies SET name = 'ООО «Василёк»' WHERE id = 2");
  EXPECT_EQ("", found(db.search().search("елочка")));
  EXPECT_EQ("company:ООО «Василёк»", found(db.search().search("василек")));
  // A flag of a message is no reason to index its text again, but a
  // subject is.
  exec_sql(db, "UPDATE emails SET is_read = 1");
  exec_sql(db, "UPDATE emails SET subject = 'Акты сверки'");
  EXPECT_EQ("email:Акты сверки", found(db.search().search("сверк")));
  {
    // A write rolled back leaves nothing in the index.
    Connection conn = db.get_connection();
    Transaction tx(conn);
    conn.exec("INSERT INTO companies (name) VALUES ('ООО «Одуванчик»')");
  }
  EXPECT_EQ("", found(db.search().search("одуванчик")));
  // Deleting a company deletes its invoices and contracts, and their entries.
  exec_sql(db, "DELETE FROM companies WHERE id = 1");
  EXPECT_EQ("", found(db.search().search("СЧ-2026")));
  EXPECT_EQ("", found(db.search().search("ромашка")));
  Connection conn = db.get_connection();
  conn.exec("INSERT INTO search_words(search_words) VALUES ('integrity-check')");
  conn.exec("INSERT INTO search_codes(search_codes) VALUES ('integrity-check')");
}

TEST(SearchIndexBuild, AFileMadeBeforeTheIndexIsIndexedInBatches) {
  TempDir dir;
  const std::string path = (dir / "quillory.db").string();
  {
    Database db(path);
    fill(db);
    // As an earlier version left the file: no index at all.
    exec_sql(db,
             "DROP TABLE search_words; DROP TABLE search_codes; DROP TABLE search_rows; "
             "DROP TRIGGER search_companies_insert; DROP TRIGGER search_companies_update; "
             "DROP TRIGGER search_companies_delete");
  }
  Database db(path);
  EXPECT_EQ("", found(db.search().search("ромашка")));
  EXPECT_EQ(7, db.search().missing());
  // Written before the pass reached it: indexed once, with its new name.
  exec_sql(db, "UPDATE companies SET name = 'ООО «Ромашка плюс»' WHERE id = 1");
  exec_sql(db, "INSERT INTO companies (name) VALUES ('ООО «Новая»')");
  EXPECT_EQ(6, db.search().missing());
  int64_t passes = 0;
  while (db.search().index_missing(2) > 0) ++passes;
  EXPECT_EQ(3, passes);
  EXPECT_EQ(0, db.search().missing());
  EXPECT_EQ("company:ООО «Ромашка плюс»", found(db.search().search("ромашка плюс")));
  EXPECT_EQ("company:ООО «Новая»", found(db.search().search("нова")));
  exec_sql(db, "UPDATE companies SET name = 'ООО «Лилия»' WHERE id = 1");
  EXPECT_EQ("", found(db.search().search("ромашка плюс")));
  Connection conn = db.get_connection();
  conn.exec("INSERT INTO search_words(search_words) VALUES ('integrity-check')");
}

}  // namespace
}  // namespace quillory
