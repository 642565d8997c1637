// Contracts, numbering and contract templates, through the exposed functions
// where the pages call them.
#include <gtest/gtest.h>

#include <ctime>

#include "documents/contract_rows.h"
#include "support/test_support.h"

namespace quillory {
namespace {

using testing::BridgeFixture;
using testing::insert_company;
using testing::read_file;

// The date is passed in, so the results do not depend on the clock. The last run of digits plus
// one fills {NNN}, padded to at least three digits, and {num}, unpadded. Old zeros are not kept:
// "Д-0009" gives 10, written "010", while 999 grows to four digits.
TEST(ContractNumber, FollowsTheLastRunOfDigitsOfTheLastContract) {
  struct {
    const char* format;
    const char* last;
    int y, m, d;
    const char* expected;
  } cases[] = {
      {"Д-{YYYY}-{NNN}", "", 2025, 1, 28, "Д-2025-001"},  // no contract yet
      {"Д-{YYYY}-{NNN}", "Д-7", 2025, 1, 28, "Д-2025-008"},
      {"Д-{YYYY}-{NNN}", "Б/Н", 2025, 1, 28, "Д-2025-001"},        // no digits
      {"Д-{YYYY}-{NNN}", "Д-2024-015", 2025, 1, 2, "Д-2025-016"},  // no restart in a new year
      {"{DD}.{MM}.{YYYY}/{num}", "05.03.2025/41", 2025, 3, 6, "06.03.2025/42"},
      {"{NNN}/{YYYY}", "007/2024", 2025, 3, 6, "2025/2025"},  // the year is the last run
      {"Д-{YYYY}-{NNN}", "Д-2025-999", 2025, 3, 6, "Д-2025-1000"},
      {"Д-{NNN}", "Д-0009", 2025, 3, 6, "Д-010"},
      {"{NNN}-{NNN}-{num}", "5", 2025, 3, 6, "006-006-6"},          // every occurrence
      {"{yyyy}-{Num}-{NNN}", "1", 2025, 3, 6, "{yyyy}-{Num}-002"},  // case-sensitive
      {"{MM}{DD}", "", 2025, 3, 6, "0306"},
      // Too long for a 64-bit integer, or with no room for the next one:
      // taken as no digits.
      {"Д-{NNN}", "Д-99999999999999999999", 2025, 3, 6, "Д-001"},
      {"Д-{num}", "Д-9223372036854775807", 2025, 3, 6, "Д-1"},
      {"Д-{num}", "Д-9223372036854775806", 2025, 3, 6, "Д-9223372036854775807"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.expected, ContractStore::format_contract_number(c.format, c.last, c.y, c.m, c.d))
        << c.format << " after " << c.last;
}

// Uses local time, so the expected year follows the time zone of the machine. tm_year counts from
// 1900: 125 means 2025.
std::string this_year() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return std::to_string(local.tm_year + 1900);
}

// GoogleTest makes a new Contracts object for each test and runs SetUp() before its body, so acme
// and beta are valid ids there. The helpers go through the functions the pages call; only the
// companies are inserted directly.
class Contracts : public ::testing::Test {
 protected:
  void SetUp() override {
    acme = insert_company(*fx.db, {.name = "ООО Ромашка"});
    beta = insert_company(*fx.db, {.name = "АО Бета"});
  }
  // Positional arguments as a JSON array: a single object or value in braces
  // would otherwise be taken for the whole argument list.
  Json call(const std::string& name, std::initializer_list<Json> args = {}) {
    Json list = Json::array();
    for (const Json& a : args) list.push_back(a);
    return fx.call(name, list);
  }
  // Reports a refused create with the whole reply but does not stop the test. Without an id in the
  // reply it returns 0, so later checks on that id fail as well.
  int64_t create(const Json& data) {
    const Json r = call("create_contract", {data});
    EXPECT_EQ(true, r["success"]) << r.dump();
    return r.value("id", int64_t(0));
  }
  // The template counterpart of create(), with the same handling of a failure. The data may hold
  // the clauses and appendixes too, which are saved in the same call.
  int64_t create_template(const Json& data) {
    const Json r = call("create_contract_template", {data});
    EXPECT_EQ(true, r["success"]) << r.dump();
    return r.value("id", int64_t(0));
  }

  BridgeFixture fx;
  int64_t acme = 0, beta = 0;
};

TEST_F(Contracts, NextNumberComesFromTheMostRecentlyCreatedContract) {
  // With no contracts there is no last number to follow, so counting starts at 001.
  EXPECT_EQ("Д-" + this_year() + "-001", call("get_next_contract_number"));
  // Only the counter is carried over, 15 to 16. The year comes from today's date, not from the
  // 2024 in the stored number.
  create({{"company_id", acme}, {"number", "Д-2024-015"}});
  EXPECT_EQ("Д-" + this_year() + "-016", call("get_next_contract_number"));
  // The highest id wins, not the highest number; nothing is reserved.
  create({{"company_id", beta}, {"number", "Д-7"}});
  EXPECT_EQ("Д-" + this_year() + "-008", call("get_next_contract_number"));
  EXPECT_EQ("Д-" + this_year() + "-008", call("get_next_contract_number"));

  // The new format applies at once, while the count still follows the last contract, "Д-7": 7 + 1
  // gives 8, without zeros because of {num}.
  testing::insert_settings(*fx.db, {.contract_format = "{num}/{YYYY}"});
  EXPECT_EQ("8/" + this_year(), call("get_next_contract_number"));
}

// Dropping the table makes the lookup itself fail. The page still gets a text instead of an error,
// with {YYYY} left unfilled, and the cause is found only in the log.
TEST_F(Contracts, NextNumberFallsBackToTheFixedTextOnFailure) {
  fx.db->get_connection().exec("DROP TABLE contracts");
  EXPECT_EQ("Д-{YYYY}-001", call("get_next_contract_number"));
  EXPECT_NE(std::string::npos,
            read_file(fx.log_path).find("ERROR - Ошибка get_next_contract_number: "));
}

TEST_F(Contracts, CreateTakesDefaultsForAbsentKeysAndReadsBack) {
  const int64_t id = create({{"company_id", acme}, {"number", "Д-1"}, {"amount", "12.5"}});
  const Json c = call("get_contract", {id});
  EXPECT_EQ(id, c["id"]);
  EXPECT_EQ(acme, c["company_id"]);
  // No template was given, and the reply says so with 0, not null. Code reading a contract has to
  // treat 0 as no template.
  EXPECT_EQ(0, c["template_id"]);
  EXPECT_EQ("Д-1", c["number"]);
  EXPECT_EQ(12.5, c["amount"]);
  EXPECT_EQ("active", c["status"]);
  EXPECT_EQ("", c["description"]);
  EXPECT_TRUE(c["created_at"].is_string());
  // A single contract without a template lacks this key altogether, whereas
  // get_contracts_with_template gives it as null.
  EXPECT_FALSE(c.contains("template_name"));
  // An unknown id is answered with a plain null, not with an error object.
  EXPECT_EQ(nullptr, call("get_contract", {id + 100}));
}

// Columns that are null in the file read back as null in the contract
// object; only template_id reads as 0. A null text sent by the page is kept.
TEST_F(Contracts, NullColumnsReadBackAsNull) {
  // Inserted by SQL because create_contract would fill absent keys with defaults, so these columns
  // could not all be left null that way.
  testing::exec_sql(*fx.db,
                    "INSERT INTO contracts (company_id, number, date, subject, amount, status, "
                    "start_date, end_date, description, template_id) VALUES (" +
                        std::to_string(acme) +
                        ", 'Д-5', NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  const Json c = call("get_contracts_by_company", {acme}).at(0);
  for (const char* key :
       {"date", "subject", "amount", "status", "start_date", "end_date", "description"})
    EXPECT_EQ(nullptr, c[key]) << key;
  EXPECT_EQ(0, c["template_id"]);
  EXPECT_EQ("Д-5", c["number"]);
  // The list and the single lookup must give identical objects for one row, so a field added to
  // one has to appear in the other.
  EXPECT_EQ(c, call("get_contract", {c["id"]}));

  // Null and absent differ on the way in: the subject sent as null stays null, while the date that
  // was not sent becomes "".
  const int64_t id = create(
      {{"company_id", acme}, {"number", "Д-6"}, {"subject", nullptr}, {"template_id", nullptr}});
  const Json made = call("get_contract", {id});
  EXPECT_EQ(nullptr, made["subject"]);
  EXPECT_EQ(0, made["template_id"]);
  EXPECT_EQ("", made["date"]) << "an absent key still takes the empty text";
}

// The first three cases fail while the page's values are converted. The last converts well and is
// refused by SQLite, since no company 9999 exists, so this also shows that foreign keys are
// enforced.
TEST_F(Contracts, RefusesBadInputAndStoresNothing) {
  struct {
    Json data;
    const char* error_part;
  } cases[] = {
      {{{"company_id", acme}, {"number", "Д-1"}, {"amount", "150 000"}}, "150 000"},
      {{{"company_id", acme}, {"number", "Д-1"}, {"amount", nullptr}}, ""},
      {{{"company_id", acme}, {"number", nullptr}}, "number"},
      {{{"company_id", 9999}, {"number", "Д-1"}}, "FOREIGN KEY"},
  };
  for (const auto& c : cases) {
    const Json r = call("create_contract", {c.data});
    EXPECT_EQ(false, r["success"]) << c.data.dump();
    // Stops here if there is no error text, because get<std::string>() on any other type would
    // throw.
    ASSERT_TRUE(r["error"].is_string()) << r.dump();
    // An empty error_part is found in any text, so the case with a null amount checks only that
    // some error is given.
    EXPECT_NE(std::string::npos, r["error"].get<std::string>().find(c.error_part)) << r.dump();
  }
  // Looked at once after all the refusals: a row left by any of them would show up here.
  EXPECT_EQ(Json::array(), call("get_contracts_with_template"));
  EXPECT_NE(std::string::npos, read_file(fx.log_path).find("ERROR - Ошибка create_contract: "));
}

TEST_F(Contracts, UpdateAndDeleteOfAMissingRowAnswerFalseWithoutError) {
  // The whole reply is compared, so an added "error" key would fail the test. A missing row is an
  // ordinary false, unlike bad input, which brings an error text.
  EXPECT_EQ(Json({{"success", false}}),
            call("update_contract", {{{"id", 777}, {"company_id", acme}, {"number", "X"}}}));
  // Data without an id is treated like an id that matches no row; it does not create a contract.
  EXPECT_EQ(Json({{"success", false}}), call("update_contract", {{{"company_id", acme}}}));
  EXPECT_EQ(Json({{"success", false}}), call("delete_contract", {777}));
  const int64_t id = create({{"company_id", acme}, {"number", "Д-1"}});
  EXPECT_EQ(Json({{"success", true}}), call("delete_contract", {id}));
  EXPECT_EQ(nullptr, call("get_contract", {id}));
}

// A and C share a date, so the id decides between them and C, made later, comes first. D has the
// newest date of all but belongs to another company and must stay out of the lists for acme.
TEST_F(Contracts, ListsAreOrderedByDateThenIdNewestFirst) {
  const int64_t a = create({{"company_id", acme}, {"number", "A"}, {"date", "2025-01-10"}});
  const int64_t b = create({{"company_id", acme}, {"number", "B"}, {"date", "2025-03-01"}});
  const int64_t c = create({{"company_id", acme}, {"number", "C"}, {"date", "2025-01-10"}});
  create({{"company_id", beta}, {"number", "D"}, {"date", "2026-01-01"}});
  auto ids = [](const Json& list) {
    std::vector<int64_t> out;
    for (const auto& x : list) out.push_back(x["id"]);
    return out;
  };
  EXPECT_EQ((std::vector<int64_t>{b, c, a}), ids(call("get_contracts_by_company", {acme})));
  EXPECT_EQ((std::vector<int64_t>{b, c}), ids(call("get_recent_contracts", {acme, 2})));
  // The limit may be left out; all three contracts then fit within the default.
  EXPECT_EQ(3u, call("get_recent_contracts", {acme}).size());
  // An id that cannot be read gives an empty list here, so the page can always go through the
  // result as a list.
  EXPECT_EQ(Json::array(), call("get_contracts_by_company", {"не число"}));
}

// The contract holds only the template's id, and the name is found through it on reading. That is
// why deleting the template removes the name from the replies but leaves the id in place.
TEST_F(Contracts, TemplateNameFollowsTheTemplateWhileItExists) {
  const int64_t tpl = create_template({{"name", "Поставка"}});
  const int64_t with = create({{"company_id", acme}, {"number", "1"}, {"template_id", tpl}});
  const int64_t without = create({{"company_id", acme}, {"number", "2"}});

  Json c = call("get_contract", {with});
  EXPECT_EQ("Поставка", c["template_name"]);
  // The object read back, sent as it is, keeps the template link; a contract
  // may move to another counterparty.
  c["company_id"] = beta;
  c["subject"] = "Новый предмет";
  // The object still carries template_name and created_at from the reply. Such extra keys must be
  // accepted, as pages send back what they have read.
  EXPECT_EQ(Json({{"success", true}}), call("update_contract", {c}));
  const Json again = call("get_contract", {with});
  EXPECT_EQ(tpl, again["template_id"]);
  EXPECT_EQ(beta, again["company_id"]);
  EXPECT_EQ("Новый предмет", again["subject"]);

  Json list = call("get_contracts_with_template");
  ASSERT_EQ(2u, list.size());
  // Neither contract was given a date, so both hold "" and the higher id comes first, which is the
  // one without a template.
  EXPECT_EQ(without, list[0]["id"]);
  EXPECT_EQ(nullptr, list[0]["template_name"]);
  EXPECT_EQ("Поставка", list[1]["template_name"]);

  EXPECT_EQ(Json({{"success", true}}), call("delete_contract_template", {tpl}));
  EXPECT_FALSE(call("get_contract", {with}).contains("template_name"));
  list = call("get_contracts_with_template");
  EXPECT_EQ(nullptr, list[1]["template_name"]);
  EXPECT_EQ(tpl, list[1]["template_id"]);  // the contract keeps the dangling id
}

// ---- templates ----

// In Russian alphabet order, case aside (capital first between equals).
TEST_F(Contracts, TemplatesAreListedInRussianOrderWithCountsAndNoChildren) {
  create_template({{"name", "аренда"}});
  create_template({{"name", "Поставка"},
                   {"clauses", {{{"number", 1}, {"text", "a"}}, {{"number", 2}, {"text", "b"}}}},
                   {"appendixes", {{{"name", "П1"}}}}});
  create_template({{"name", "Аренда"}});
  const Json list = call("get_contract_templates");
  ASSERT_EQ(3u, list.size());
  // Neither creation order nor byte order would give this result. By UTF-8 bytes all capitals
  // precede small letters, which would put "Поставка" between the two spellings of "аренда".
  EXPECT_EQ("Аренда", list[0]["name"]);
  EXPECT_EQ("аренда", list[1]["name"]);
  EXPECT_EQ("Поставка", list[2]["name"]);
  // The list leaves the children out and gives only their counts. An empty array here does not
  // mean the template has no clauses; get_contract_template returns them.
  EXPECT_EQ(Json::array(), list[2]["clauses"]);
  EXPECT_EQ(Json::array(), list[2]["appendixes"]);
  EXPECT_EQ(2, list[2]["clauses_count"]);
  EXPECT_EQ(1, list[2]["appendixes_count"]);
  EXPECT_EQ(0, list[0]["clauses_count"]);
  EXPECT_EQ(0, list[0]["appendixes_count"]);
}

// The sort_order values of the clauses contradict their numbers, so the test can tell which one
// decides. For clauses it is the number, for appendixes sort_order. "2" and 2.9 both become 2, and
// the two then stay in the order they were sent.
TEST_F(Contracts, ClausesComeBackByNumberAndAppendicesBySortOrder) {
  const int64_t id =
      create_template({{"name", "Т"},
                       {"clauses",
                        {{{"number", 3}, {"text", "три"}, {"sort_order", 1}},
                         {{"number", 1}, {"text", "один"}, {"sort_order", 3}},
                         {{"number", "2"}, {"text", "два"}, {"title", nullptr}},
                         {{"number", 2.9}, {"text", "два-бис"}}}},  // a fraction is cut toward zero
                       {"appendixes",
                        {{{"name", "Б"}, {"sort_order", 2}},
                         {{"name", "А"}, {"sort_order", 1}, {"content", nullptr}}}}});
  const Json t = call("get_contract_template", {id});
  ASSERT_EQ(4u, t["clauses"].size()) << t.dump();
  std::vector<std::string> texts;
  for (const auto& c : t["clauses"]) texts.push_back(c["text"]);
  EXPECT_EQ((std::vector<std::string>{"один", "два", "два-бис", "три"}), texts);
  // A clause's sort_order is stored and returned as sent, even though the number decides its
  // place.
  EXPECT_EQ(3, t["clauses"][0]["sort_order"]);
  // A null title is stored as an empty text, unlike a contract's subject, which keeps its null.
  EXPECT_EQ("", t["clauses"][1]["title"]);
  EXPECT_EQ(2, t["clauses"][2]["number"]);
  EXPECT_EQ("А", t["appendixes"][0]["name"]);
  EXPECT_EQ("", t["appendixes"][0]["content"]);
  EXPECT_EQ("Б", t["appendixes"][1]["name"]);
  EXPECT_EQ(4, t["clauses_count"]);
  EXPECT_EQ(2, t["appendixes_count"]);
  EXPECT_EQ(nullptr, call("get_contract_template", {id + 1}));
}

TEST_F(Contracts, SavingReplacesChildrenAndABadNumberChangesNothing) {
  const int64_t id = create_template({{"name", "Т"},
                                      {"clauses", {{{"number", 1}, {"text", "старый"}}}},
                                      {"appendixes", {{{"name", "П"}}}}});
  // The whole object, ids of the children included. Comparing with it later shows that a refused
  // save did not even delete the old children and insert them again.
  const Json before = call("get_contract_template", {id});

  for (const Json& bad : {Json("1.1"), Json(nullptr), Json("один")}) {
    // The name is valid and changed, only the clause number is bad. The save has to be all or
    // nothing, so the new name must not be stored either.
    const Json r = call(
        "update_contract_template",
        {{{"id", id}, {"name", "Изменён"}, {"clauses", {{{"number", bad}, {"text", "новый"}}}}}});
    EXPECT_EQ(false, r["success"]) << bad.dump();
    EXPECT_TRUE(r["error"].is_string()) << r.dump();
    EXPECT_EQ(before, call("get_contract_template", {id})) << bad.dump();
  }
  // The template itself is valid and only its appendix is bad. The count of 1 below shows that no
  // template without its children was left behind.
  const Json bad_create =
      call("create_contract_template",
           {{{"name", "Новый"}, {"appendixes", {{{"name", "П"}, {"sort_order", "1.1"}}}}}});
  EXPECT_EQ(false, bad_create["success"]);
  EXPECT_EQ(1u, call("get_contract_templates").size());

  // Ids sent back are ignored: children are new on every save.
  Json edited = before;
  // The old clause keeps its id in the data sent, and the new one has none; both are inserted as
  // new rows.
  edited["clauses"].push_back({{"number", 2}, {"text", "второй"}});
  ASSERT_EQ(Json({{"success", true}}), call("update_contract_template", {edited}));
  Json after = call("get_contract_template", {id});
  ASSERT_EQ(2u, after["clauses"].size());
  EXPECT_NE(before["clauses"][0]["id"], after["clauses"][0]["id"]);
  EXPECT_EQ("старый", after["clauses"][0]["text"]);

  // A save replaces both lists. A page that wants to change only the name must send the clauses
  // and appendixes back as well, or they are removed.
  ASSERT_EQ(
      Json({{"success", true}}),
      call("update_contract_template", {{{"id", id}, {"name", "Т"}, {"clauses", Json::array()}}}));
  after = call("get_contract_template", {id});
  EXPECT_EQ(Json::array(), after["clauses"]);
  EXPECT_EQ(Json::array(), after["appendixes"]);  // absent key: an empty list too

  EXPECT_EQ(Json({{"success", false}}),
            call("update_contract_template", {{{"id", id + 50}, {"name", "Нет"}}}));
  EXPECT_EQ(Json({{"success", false}}), call("delete_contract_template", {id + 50}));
}

TEST_F(Contracts, DeletingATemplateTakesItsChildrenAndLeavesContracts) {
  const int64_t id = create_template({{"name", "Т"},
                                      {"clauses", {{{"number", 1}, {"text", "x"}}}},
                                      {"appendixes", {{{"name", "П"}}}}});
  const int64_t contract = create(
      {{"company_id", acme}, {"number", "1"}, {"template_id", id}, {"description", "текст"}});
  ASSERT_EQ(Json({{"success", true}}), call("delete_contract_template", {id}));
  // The tables are counted directly, because children left behind by a deleted template could not
  // be seen through the page functions.
  Connection conn = fx.db->get_connection();
  // Two subqueries give a single row with both counts, over the whole tables. That works as this
  // test made the only template.
  Statement st(conn,
               "SELECT (SELECT COUNT(*) FROM contract_template_clauses) AS c, "
               "(SELECT COUNT(*) FROM contract_template_appendixes) AS a");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(0, st.integer("c"));
  EXPECT_EQ(0, st.integer("a"));
  // The contract outlives its template with its own text unchanged, and still holds the id of the
  // template that is gone.
  const Json c = call("get_contract", {contract});
  EXPECT_EQ("текст", c["description"]);
  EXPECT_EQ(id, c["template_id"]);
}

}  // namespace
}  // namespace quillory
