/*
 * Tests the bridge functions for companies, products and contacts by calling them by name with
 * JSON arguments and checking the JSON that comes back. The shared fixture owns a bridge with its
 * database, client and log; helpers create a company through the bridge or go straight to the
 * tables with SQL. Most tests seed rows, call functions, then read back through a getter, a row
 * count or the log, so an answer is checked against what was stored. The tests pin how values are
 * converted, the defaults for missing ones, list order, foreign key effects, archiving and the
 * handling of malformed requests.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/sqlite_handle.h"
#include "support/test_support.h"

namespace quillory {
namespace {

using testing::BridgeFixture;
using testing::read_file;

// GoogleTest builds a new object of this class for each test, so each one starts with its own fx.
// Several tests rely on the tables being empty at the start and write 1 for the id of the first
// row.
class CompaniesApi : public ::testing::Test {
 protected:
  // Goes past the bridge and its conversions, so a test can plant values that the functions would
  // refuse or turn into something else.
  void sql(const std::string& text) const { testing::exec_sql(*fx.db, text); }
  int64_t count(const std::string& table) const { return testing::count_rows(*fx.db, table); }
  // Uses EXPECT and not ASSERT, because a fatal GoogleTest assertion needs a function returning
  // void. After a failed creation the caller gets 0, or whatever id the answer held.
  int64_t new_company(const std::string& name = "ООО «Ромашка»") const {
    // The outermost braces make the argument array and the inner ones its single object, so the
    // call sends [{"name": ...}].
    const Json r = fx.call("create_company", {{{"name", name}}});
    EXPECT_EQ(true, r["success"]) << r.dump();
    return r.value("id", int64_t(0));
  }
  BridgeFixture fx;
};

TEST_F(CompaniesApi, CompanyRoundTripAndEmptyObject) {
  const Json full = {
      {"name", "ООО «Ромашка»"},    {"inn", "7701234567"},       {"kpp", "770101001"},
      {"ogrn", "1027700000000"},    {"legal_address", "Москва"}, {"bank_name", "Банк"},
      {"bik", "044525225"},         {"corr_account", "301"},     {"settlement_account", "407"},
      {"director", "Иванов И. И."}, {"contact_person", "Пётр"},  {"phone", "+7 495"},
      {"email", "a@b.ru"},          {"unknown_key", "ignored"}};
  // Json::array spells out the argument list: bare braces around one existing Json value can be
  // taken as a copy of it instead of an array holding it, depending on the compiler.
  const Json r = fx.call("create_company", Json::array({full}));
  ASSERT_EQ(true, r["success"]) << r.dump();
  const Json c = fx.call("get_company", Json::array({r["id"]}));
  for (const auto& [k, v] : full.items())
    if (k != "unknown_key") {
      EXPECT_EQ(v, c[k]) << k;
    }
  // An unknown key does not make the creation fail, and it does not come back with the record
  // either.
  EXPECT_FALSE(c.contains("unknown_key"));
  // The creation time was not among the keys sent, so it has to be filled in on the storing side.
  EXPECT_TRUE(c["created_at"].is_string());

  // The single argument here is an empty object, which is different from an empty argument list.
  // Even the name may be left out; it is then stored as empty text, while an explicit null name is
  // refused in BadValuesFailWithRussianTextAndStoreNothing.
  const Json empty = fx.call("create_company", Json::array({Json::object()}));
  ASSERT_EQ(true, empty["success"]) << empty.dump();
  const Json e = fx.call("get_company", Json::array({empty["id"]}));
  for (const char* k : {"name", "inn", "kpp", "email", "director"}) EXPECT_EQ("", e[k]) << k;
  // Reading an id that does not exist gives a plain null, not a result object with success false.
  EXPECT_EQ(Json(nullptr), fx.call("get_company", Json::array({999})));
}

TEST_F(CompaniesApi, UpdatesSetUpdatedAtOnlyWhereTheTableHasIt) {
  const int64_t company = new_company();
  const int64_t product = fx.call("create_product", {{{"name", "Услуга"}}})["id"];
  const int64_t contact =
      fx.call("create_contact", {{{"name", "Анна"}, {"company_id", company}}})["id"];
  // Planting an old, known time makes the change visible however quickly the update follows the
  // creation. For products it is created_at that is planted, to show that an update leaves it
  // alone.
  sql("UPDATE companies SET updated_at = '2000-01-01 00:00:00'");
  sql("UPDATE contacts SET updated_at = '2000-01-01 00:00:00'");
  sql("UPDATE products SET created_at = '2000-01-01 00:00:00'");

  // Comparing the whole object also proves that the answer carries no keys besides success.
  EXPECT_EQ(Json({{"success", true}}),
            fx.call("update_company", {{{"id", company}, {"name", "ООО «Лютик»"}}}));
  EXPECT_EQ(
      Json({{"success", true}}),
      fx.call("update_contact", {{{"id", contact}, {"name", "Анна"}, {"company_id", company}}}));
  EXPECT_EQ(Json({{"success", true}}),
            fx.call("update_product", {{{"id", product}, {"name", "Товар"}, {"price", 5}}}));

  const Json c = fx.call("get_company", Json::array({company}));
  EXPECT_EQ("ООО «Лютик»", c["name"]);
  EXPECT_NE("2000-01-01 00:00:00", c["updated_at"]);
  EXPECT_NE("2000-01-01 00:00:00", fx.call("get_contact", Json::array({contact}))["updated_at"]);
  // The update above sent only id, name and price, so the record shows what happens to the keys
  // left out: an update replaces the whole card and does not merge into the old one.
  const Json p = fx.call("get_product", Json::array({product}));
  EXPECT_EQ("Товар", p["name"]);
  EXPECT_EQ(5.0, p["price"]);
  EXPECT_EQ(22.0, p["vat_rate"]) << "a key left out takes its default, also on update";
  EXPECT_EQ("2000-01-01 00:00:00", p["created_at"]);
}

TEST_F(CompaniesApi, UpdatesAndDeletesOfNoRowAnswerFalseWithoutError) {
  const int64_t company = new_company();
  // Compared as a whole object, so an answer that also had an "error" key would not match. That is
  // how a missing row differs from a refused value.
  const Json no_row = {{"success", false}};
  // Three ways of hitting no row: no id at all, an id that does not exist, and text that is no
  // number. The company_id is valid in all of them, so a foreign key failure cannot be the cause.
  for (const char* fn : {"update_company", "update_product", "update_contact"}) {
    EXPECT_EQ(no_row, fx.call(fn, {{{"name", "x"}, {"company_id", company}}})) << fn << " no id";
    EXPECT_EQ(no_row, fx.call(fn, {{{"id", 999}, {"name", "x"}, {"company_id", company}}})) << fn;
    EXPECT_EQ(no_row, fx.call(fn, {{{"id", "abc"}, {"name", "x"}, {"company_id", company}}})) << fn;
  }
  // The value 1.5 must not be cut down to 1, which is the id of the company made above; the read
  // after the loop would then find it gone.
  for (const char* fn : {"delete_company", "delete_product", "delete_contact"})
    for (const Json& id : {Json(999), Json(nullptr), Json("abc"), Json(1.5)})
      EXPECT_EQ(no_row, fx.call(fn, Json::array({id}))) << fn << " " << id.dump();
  EXPECT_EQ("ООО «Ромашка»", fx.call("get_company", Json::array({company}))["name"]);
  EXPECT_EQ("", read_file(fx.log_path)) << "no-row answers write no log line";
}

// Numbers may arrive as text with spaces around them, so " 12.5 " is stored as 12.5, and true as a
// price becomes 1. A missing vat_rate gives 22, but a 0 that was sent stays 0. The contract flag
// goes by emptiness, not by meaning: the text "нет" counts as true, while "", 0.0 and null count
// as false.
TEST_F(CompaniesApi, ProductValuesAreConverted) {
  struct {
    Json data;
    double price, vat_rate;
    bool according;
  } cases[] = {
      {{{"name", "a"}}, 0.0, 22.0, false},
      {{{"name", "b"}, {"vat_rate", "20"}, {"price", " 12.5 "}}, 12.5, 20.0, false},
      {{{"name", "c"}, {"vat_rate", 0}, {"is_according_to_contract", 1}}, 0.0, 0.0, true},
      {{{"name", "d"}, {"is_according_to_contract", "нет"}}, 0.0, 22.0, true},
      {{{"name", "e"}, {"is_according_to_contract", ""}}, 0.0, 22.0, false},
      {{{"name", "f"}, {"is_according_to_contract", 0.0}}, 0.0, 22.0, false},
      {{{"name", "g"}, {"is_according_to_contract", nullptr}}, 0.0, 22.0, false},
      {{{"name", "h"}, {"price", true}}, 1.0, 22.0, false},
  };
  for (const auto& c : cases) {
    const Json r = fx.call("create_product", Json::array({c.data}));
    ASSERT_EQ(true, r["success"]) << c.data.dump() << r.dump();
    const Json p = fx.call("get_product", Json::array({r["id"]}));
    EXPECT_EQ(c.price, p["price"]) << c.data.dump();
    EXPECT_EQ(c.vat_rate, p["vat_rate"]) << c.data.dump();
    EXPECT_EQ(c.according, p["is_according_to_contract"]) << c.data.dump();
    // No case sends a periodicity, so this is the default in every one of them.
    EXPECT_EQ("none", p["periodicity_type"]);
  }
}

// Unlike an update that finds no row, a bad value gives success false together with an error text,
// and it is logged. Missing and unknown companies both surface as foreign key failures, while a
// malformed company_id such as "1.5" is already refused as not being a whole number.
TEST_F(CompaniesApi, BadValuesFailWithRussianTextAndStoreNothing) {
  const int64_t company = new_company();
  struct {
    const char* fn;
    Json data;
    // Only a fragment that must occur somewhere in the error, so the words around it may change
    // without breaking the case.
    const char* error_part;
  } errors[] = {
      {"create_product", {{"name", "x"}, {"price", ""}}, "Не удалось преобразовать в число"},
      {"create_product", {{"name", "x"}, {"price", "12,50"}}, "«12,50»"},
      {"create_product", {{"name", "x"}, {"vat_rate", nullptr}}, "пустое значение"},
      {"create_product", {{"name", nullptr}}, "«name»"},
      {"create_company", {{"name", nullptr}}, "Не заполнено обязательное поле «name»"},
      {"create_company", {{"name", "x"}, {"inn", {{"a", 1}}}}, "Ожидался текст"},
      {"create_contact", {{"name", "x"}}, "FOREIGN KEY"},
      {"create_contact", {{"name", "x"}, {"company_id", 999}}, "FOREIGN KEY"},
      {"create_contact", {{"name", "x"}, {"company_id", "1.5"}}, "целое число"},
      {"create_contact", {{"name", nullptr}, {"company_id", company}}, "«name»"},
      {"update_company", {{"id", company}, {"name", nullptr}}, "«name»"},
      {"update_contact", {{"id", 1}, {"name", "x"}, {"company_id", 999}}, "FOREIGN KEY"},
      {"create_contact",
       {{"name", "Олег"}, {"company_id", company}, {"email", "oleg@"}},
       "Адрес электронной почты «oleg@» без домена"},
      {"create_contact",
       {{"name", "Олег"}, {"company_id", company}, {"phone", "не телефон"}},
       "Телефон «не телефон» не похож на номер"},
      {"update_contact",
       {{"id", 1}, {"name", "Анна"}, {"company_id", company}, {"email", "anna"}},
       "без знака @"},
      {"create_company", Json::array(), "Ожидался объект"},
      {"create_product", Json("текст"), "Ожидался объект"},
  };
  // The update_contact cases use id 1, so this row must exist before the loop. It is the first
  // contact of a fresh database and therefore gets that id.
  sql("INSERT INTO contacts (company_id, name) VALUES (" + std::to_string(company) + ", 'Анна')");
  for (const auto& e : errors) {
    const Json r = fx.call(e.fn, Json::array({e.data}));
    EXPECT_EQ(false, r["success"]) << e.fn << " " << e.data.dump();
    // If the answer has no "error" key, value() gives empty text, the search finds nothing and the
    // case fails with the full answer printed.
    EXPECT_NE(std::string::npos, r.value("error", "").find(e.error_part))
        << e.fn << " " << e.data.dump() << " -> " << r.dump();
  }
  // One company and one contact are the rows seeded by the test itself; anything above that would
  // be left over from a refused creation.
  EXPECT_EQ(1, count("companies"));
  EXPECT_EQ(0, count("products"));
  EXPECT_EQ(1, count("contacts"));
  // The refused updates must not have written part of their data: the name, the company link and
  // the empty address are still the seeded ones.
  EXPECT_EQ("ООО «Ромашка»", fx.call("get_company", Json::array({company}))["name"]);
  EXPECT_EQ(company, fx.call("get_contact", Json::array({1}))["company_id"]);
  EXPECT_EQ("", fx.call("get_contact", Json::array({1}))["email"]);
  const std::string log = read_file(fx.log_path);
  EXPECT_NE(std::string::npos, log.find(" - ERROR - Ошибка create_product: ")) << log;
  EXPECT_NE(std::string::npos, log.find(" - ERROR - Ошибка update_contact: ")) << log;
}

TEST_F(CompaniesApi, ContactKeepsPositionAndWellFormedPhoneAndAddress) {
  const int64_t company = new_company();
  const Json made = fx.call("create_contact", {{{"name", "Олег Смирнов"},
                                                {"company_id", company},
                                                {"position", "Главный бухгалтер"},
                                                {"email", " oleg@почта.рф "},
                                                {"phone", "8 (812) 123-45-67, доб. 12"}}});
  ASSERT_EQ(true, made["success"]) << made.dump();
  Json c = fx.call("get_contact", Json::array({made["id"]}));
  EXPECT_EQ("Главный бухгалтер", c["position"]);
  EXPECT_EQ("oleg@почта.рф", c["email"]) << "the spaces around an address are not kept";
  // The record is sent back as it was read, so it already carries the id that the update needs to
  // find the row.
  c["position"] = "Директор";
  EXPECT_EQ(true, fx.call("update_contact", Json::array({c}))["success"]);
  EXPECT_EQ("Директор", fx.call("get_contact", Json::array({made["id"]}))["position"]);
}

TEST_F(CompaniesApi, ContactsByCompanyAndIdTexts) {
  const int64_t a = new_company("A");
  const int64_t b = new_company("B");
  const Json r =
      fx.call("create_contact", {{{"name", "Борис"}, {"company_id", std::to_string(a)}}});
  ASSERT_EQ(true, r["success"]) << r.dump();
  // A fractional company_id loses its fraction: with a = 1 the value sent is 1.9 and the contact
  // lands at company 1. The answer is not checked here; the list size below shows that it was
  // stored.
  fx.call("create_contact", {{{"name", "Алла"}, {"company_id", double(a) + 0.9}}});
  const Json list = fx.call("get_contacts_by_company", Json::array({a}));
  ASSERT_EQ(2u, list.size());
  // Алла was created after Борис, so coming first proves sorting by name and not by insertion.
  EXPECT_EQ("Алла", list[0]["name"]);
  EXPECT_EQ(a, list[1]["company_id"]);
  EXPECT_EQ(Json::array(), fx.call("get_contacts_by_company", Json::array({b})));
  // Text that is no number gives an empty list, the same as a company without contacts, while a
  // number written as text is accepted as an id.
  EXPECT_EQ(Json::array(), fx.call("get_contacts_by_company", Json::array({"нет"})));
  EXPECT_EQ(2u, fx.call("get_contacts_by_company", Json::array({std::to_string(a)})).size());
  EXPECT_EQ("Борис", fx.call("get_contact", Json::array({r["id"]}))["name"]);
}

// Case aside (then bytes, capital first), Latin before Cyrillic.
TEST_F(CompaniesApi, ListsAreOrderedByNameWithCaseFolded) {
  // Each small-letter name is created before its capitalised twin, so the expected "Apple" before
  // "apple" cannot come from insertion order.
  for (const char* n : {"яблоко", "Яблоко", "apple", "Apple", "Банан", "", "Zebra"}) {
    new_company(n);
    fx.call("create_product", {{{"name", n}}});
  }
  const std::vector<std::string> expected = {"",      "Apple",  "apple", "Zebra",
                                             "Банан", "Яблоко", "яблоко"};
  for (const char* fn : {"get_companies", "get_products"}) {
    std::vector<std::string> names;
    for (const auto& row : fx.call(fn)) names.push_back(row["name"]);
    EXPECT_EQ(expected, names) << fn;
  }
}

TEST_F(CompaniesApi, ReadRulesForNullAndEmptyColumns) {
  // Written with SQL because the functions fill in defaults or refuse such values, while the
  // getters must still cope with NULL and empty columns. This company gets id 1, which the contact
  // inserted below refers to.
  sql("INSERT INTO companies (name, inn, email) VALUES ('X', NULL, '')");
  sql("INSERT INTO products (name, unit, price, vat_rate, description, "
      "is_according_to_contract, periodicity_type) VALUES ('P', NULL, NULL, NULL, NULL, 5, '')");
  sql("INSERT INTO products (name, vat_rate, periodicity_type) VALUES ('Q', 0, NULL)");
  sql("INSERT INTO products (name, periodicity_type) VALUES ('R', 'monthly')");
  sql("INSERT INTO contacts (company_id, name, email) VALUES (1, 'C', NULL)");
  const Json c = fx.call("get_companies")[0];
  EXPECT_EQ("", c["inn"]);
  EXPECT_EQ("", c["email"]);
  const Json products = fx.call("get_products");
  // The list is sorted by name, so indexes 0, 1 and 2 are the products P, Q and R.
  ASSERT_EQ(3u, products.size());
  EXPECT_EQ("", products[0]["unit"]);
  EXPECT_EQ(0.0, products[0]["price"]);
  EXPECT_EQ(22.0, products[0]["vat_rate"]);
  // The stored 5 reads as true: the flag is any nonzero number, not just 1.
  EXPECT_EQ(true, products[0]["is_according_to_contract"]);
  EXPECT_EQ("none", products[0]["periodicity_type"]);
  EXPECT_EQ(0.0, products[1]["vat_rate"]) << "a stored 0 stays 0";
  EXPECT_EQ("none", products[1]["periodicity_type"]);
  EXPECT_EQ("monthly", products[2]["periodicity_type"]);
  EXPECT_EQ("", fx.call("get_contacts")[0]["email"]);
}

// The long lists are written while the rows are read, through one record
// reused for every row: a row of nulls after a full row must not keep the
// values of the one before, and the text is the one the records give.
TEST_F(CompaniesApi, StreamedListsForgetThePreviousRow) {
  // The names decide the reading order: "А", the full row, must come before "Б", the row of nulls,
  // or there would be no earlier values to leak.
  sql("INSERT INTO companies (name, inn, kpp, email, bank_name) "
      "VALUES ('А', '7701234567', '770101001', 'a@b.ru', 'Банк')");
  sql("INSERT INTO companies (name, inn, kpp, email, bank_name) VALUES ('Б', NULL, NULL, NULL, "
      "NULL)");
  sql("INSERT INTO products (name, unit, price, vat_rate, description, is_according_to_contract, "
      "periodicity_type, created_at) VALUES ('А', 'шт', 5, 10, 'описание', 1, 'monthly', "
      "'2026-01-01')");
  sql("INSERT INTO products (name, unit, price, vat_rate, description, is_according_to_contract, "
      "periodicity_type, created_at) VALUES ('Б', NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  const Json companies = fx.call("get_companies");
  ASSERT_EQ(2u, companies.size());
  EXPECT_EQ("", companies[1]["inn"]);
  EXPECT_EQ("", companies[1]["email"]);
  EXPECT_EQ("", companies[1]["bank_name"]);
  const Json products = fx.call("get_products");
  ASSERT_EQ(2u, products.size());
  EXPECT_EQ("", products[1]["unit"]);
  EXPECT_EQ(0.0, products[1]["price"]);
  EXPECT_EQ(22.0, products[1]["vat_rate"]);
  EXPECT_EQ(false, products[1]["is_according_to_contract"]);
  EXPECT_EQ("none", products[1]["periodicity_type"]);
  // An empty creation time stays null, unlike the text columns above, which turn NULL into empty
  // text.
  EXPECT_TRUE(products[1]["created_at"].is_null());
  // Builds the same lists from the database records and compares them whole, so the streamed form
  // cannot drift from the record form in a key or a default.
  EXPECT_EQ(to_dict_list(fx.db->companies().list()), companies);
  EXPECT_EQ(to_dict_list(fx.db->products().list()), products);
}

// Two companies are set up so that the cascade can be seen to stop at the deleted one. The first
// invoice belongs to the company to be deleted and the second to the other; both have an item
// pointing at the same product.
TEST_F(CompaniesApi, DeletesFollowTheForeignKeys) {
  const int64_t company = new_company();
  const int64_t other = new_company("Другая");
  const int64_t product = fx.call("create_product", {{{"name", "Услуга"}}})["id"];
  fx.call("create_contact", {{{"name", "Анна"}, {"company_id", company}}});
  fx.call("create_contact", {{{"name", "Олег"}, {"company_id", other}}});
  const std::string c = std::to_string(company), o = std::to_string(other);
  sql("INSERT INTO contracts (company_id, number) VALUES (" + c + ", 'Д-1')");
  sql("INSERT INTO invoices (company_id, number) VALUES (" + c + ", 'СЧ-1')");
  sql("INSERT INTO invoices (company_id, number) VALUES (" + o + ", 'СЧ-2')");
  sql("INSERT INTO invoice_items (invoice_id, product_id, product_name) VALUES (1, " +
      std::to_string(product) + ", 'Услуга')");
  sql("INSERT INTO invoice_items (invoice_id, product_id, product_name) VALUES (2, " +
      std::to_string(product) + ", 'Услуга')");

  EXPECT_EQ(Json({{"success", true}}), fx.call("delete_product", Json::array({product})));
  {
    // The inner block ends the statement and its connection before the next delete, so no open
    // read is held across that write.
    Connection conn = fx.db->get_connection();
    Statement st(conn, "SELECT product_id, product_name FROM invoice_items WHERE invoice_id = 2");
    ASSERT_TRUE(st.step());
    // Deleting a product only clears the link in the invoice line; the line survives with the
    // product name it stored itself.
    EXPECT_TRUE(st.is_null("product_id"));
    EXPECT_EQ("Услуга", st.text("product_name"));
  }

  EXPECT_EQ(Json({{"success", true}}), fx.call("delete_company", Json::array({company})));
  EXPECT_EQ(0, count("contracts"));
  // What remains is the other company's invoice with its single line. The deleted company took its
  // contract, its invoice, that invoice's line and its contact along.
  EXPECT_EQ(1, count("invoices"));
  EXPECT_EQ(1, count("invoice_items"));
  EXPECT_EQ(1u, fx.call("get_contacts").size());
  EXPECT_EQ(Json({{"success", false}}), fx.call("delete_company", Json::array({company})));
}

// Every exposed function of this group and of the settings gets arguments of
// the wrong shape. Each answers its empty value or a failure result, and the
// program keeps serving.
TEST_F(CompaniesApi, MalformedArgumentsNeverBreakTheBridge) {
  const int64_t company = new_company();
  std::string huge;
  // The letter takes two bytes in UTF-8, so the text grows to 2 MiB.
  for (int i = 0; i < 1024 * 1024; ++i) huge += "Ж";
  const Json nested = {{"name", {{"a", {1, 2, {{"b", nullptr}}}}}}};
  const std::vector<Json> bad_values = {
      nullptr,
      true,
      -1,
      1e308,
      "текст",
      huge,
      Json::array({1, "2"}),
      nested,
      Json::object(),
      {{"id", nested}, {"name", huge}, {"company_id", "1e3"}},
      {{"id", 999999}, {"name", 5}, {"price", Json::array()}, {"vat_rate", "inf"}},
  };
  const struct {
    const char* fn;
    Json empty;  // nullptr: a command answering a result object
  } fns[] = {
      {"get_companies", Json::array()}, {"get_company", nullptr},
      {"get_products", Json::array()},  {"get_product", nullptr},
      {"get_contacts", Json::array()},  {"get_contacts_by_company", Json::array()},
      {"get_contact", nullptr},         {"get_settings", Json::object()},
      {"create_company", nullptr},      {"update_company", nullptr},
      {"delete_company", nullptr},      {"create_product", nullptr},
      {"update_product", nullptr},      {"delete_product", nullptr},
      {"create_contact", nullptr},      {"update_contact", nullptr},
      {"delete_contact", nullptr},      {"save_settings", nullptr},
  };
  for (const auto& f : fns) {
    // A null in the table also marks the getters of a single record, so the name decides: rfind
    // with position 0 matches only at the start, which makes get_product a getter and
    // create_product a command.
    const bool command = f.empty.is_null() && std::string(f.fn).rfind("get_", 0) != 0;
    const std::string path = std::string("/api/") + f.fn;
    // Bodies the bridge refuses before any function runs.
    for (const char* body : {"{\"data\": 1}", "не JSON", "[1, 2, 3, 4, 5]"}) {
      // The three bodies are an object where an argument array is expected, text that is not JSON,
      // and more arguments than these functions accept.
      const auto reply = fx.client->request("POST", path, body);
      EXPECT_EQ(400, reply.status) << f.fn << " " << body;
      EXPECT_TRUE(reply.json().contains("error")) << f.fn << " " << body;
    }
    for (const Json& v : bad_values) {
      // Keeps failure messages short, since one value is 2 MiB long. The cut counts bytes: after
      // the opening quote, 59 bytes hold 29 letters and half of the next, so the result is fit for
      // messages only.
      const std::string shown = v.dump().substr(0, 60);
      // Goes through the client and not fx.call, because the HTTP status has to be checked before
      // the body.
      const auto reply = fx.client->request("POST", path, Json::array({v}).dump());
      if (reply.status == 400) {
        // Too many arguments for a function that takes none: refused whole.
        EXPECT_TRUE(reply.json().contains("error")) << f.fn << " " << shown;
        continue;
      }
      // A failure inside a function still travels with status 200 and is told in the body.
      ASSERT_EQ(200, reply.status) << f.fn << " " << shown;
      const Json r = reply.json();
      if (command) {
        // Success may be true here: an empty object, for instance, is enough to create a company.
        // Only the shape of the answer is fixed.
        ASSERT_TRUE(r.is_object() && r.contains("success")) << f.fn << " " << shown << r.dump();
        // A failure without an "error" key is a valid answer too, namely when no row matched the
        // id.
        if (r["success"] == false && r.contains("error")) {
          EXPECT_TRUE(r["error"].is_string() && !r["error"].get<std::string>().empty());
        }
      } else if (f.empty.is_array()) {
        EXPECT_TRUE(r.is_array()) << f.fn << " " << shown;
      } else if (f.empty.is_object()) {
        EXPECT_TRUE(r.is_object()) << f.fn << " " << shown;
      } else {
        EXPECT_TRUE(r.is_object() || r.is_null()) << f.fn << " " << shown;
      }
    }
  }
  // Still serving, nothing of the company lost.
  EXPECT_EQ("ООО «Ромашка»", fx.call("get_company", Json::array({company}))["name"]);
  // Reading alone could still work with a damaged database connection, so a write is tried as
  // well.
  EXPECT_EQ(true, fx.call("create_product", {{{"name", "после"}}})["success"]);
}

// Lists come in the order a Russian reader looks for a name: «Ё» beside
// «Е» and after «А», capitals and small letters together. Byte order put
// «Ёлка» and every capital before the whole lower-case alphabet.
TEST_F(CompaniesApi, ListsAreInRussianAlphabetOrder) {
  for (const char* name : {"ёжик", "Ёлка", "Яблоко", "альфа", "Елена", "Бета", "ООО «Вектор»"})
    new_company(name);
  std::vector<std::string> names;
  for (const Json& c : fx.call("get_companies", Json::array())) names.push_back(c["name"]);
  // «ё» ranks as «е» when names are compared: "ёжик" precedes "Елена" because ж comes before л,
  // and "Елена" precedes "Ёлка" because, after the equal "ел", е comes before к.
  const std::vector<std::string> expected = {"альфа", "Бета",         "ёжик",  "Елена",
                                             "Ёлка",  "ООО «Вектор»", "Яблоко"};
  EXPECT_EQ(expected, names);

  // Created only after the company names were collected, so it does not appear in the list checked
  // above.
  const int64_t company = new_company("ООО «Ромашка»");
  for (const char* name : {"Яна", "Ёрш Пётр", "анна"})
    fx.call("create_contact", {{{"name", name}, {"company_id", company}}});
  std::vector<std::string> contacts;
  for (const Json& c : fx.call("get_contacts_by_company", Json::array({company})))
    contacts.push_back(c["name"]);
  // The parentheses keep the commas inside the braces from being read by the preprocessor as
  // separators of macro arguments.
  EXPECT_EQ((std::vector<std::string>{"анна", "Ёрш Пётр", "Яна"}), contacts);
}

// Putting a counterparty away keeps its documents and contacts; saving its
// card does not take it out of the archive; it comes back on request; and
// delete_company still removes everything, as its callers expect.
TEST_F(CompaniesApi, ArchiveKeepsDocumentsAndDeleteStillCascades) {
  const int64_t company = new_company();
  sql("INSERT INTO invoices (company_id, number) VALUES (" + std::to_string(company) + ", 'СЧ-1')");
  sql("INSERT INTO contracts (company_id, number) VALUES (" + std::to_string(company) + ", 'Д-1')");
  fx.call("create_contact", {{{"name", "Анна"}, {"company_id", company}}});
  EXPECT_EQ(false, fx.call("get_company", Json::array({company}))["archived"]);

  EXPECT_EQ(Json({{"success", true}}), fx.call("archive_company", Json::array({company})));
  EXPECT_EQ(true, fx.call("get_company", Json::array({company}))["archived"]);
  EXPECT_EQ(1, count("invoices"));
  EXPECT_EQ(1, count("contracts"));
  EXPECT_EQ(1, count("contacts"));
  const Json listed = fx.call("get_companies", Json::array());
  // An archived company stays in the list; callers have to tell it apart by its flag.
  ASSERT_EQ(1u, listed.size());
  EXPECT_EQ(true, listed[0]["archived"]) << "the list says which ones are put away";

  // Sends archived as false on purpose: the update succeeds and takes the new name, but the flag
  // can be changed only through archive_company.
  EXPECT_EQ(
      Json({{"success", true}}),
      fx.call("update_company", {{{"id", company}, {"name", "ООО «Лютик»"}, {"archived", false}}}));
  EXPECT_EQ(true, fx.call("get_company", Json::array({company}))["archived"])
      << "saving the card leaves the archive flag alone";

  // The optional second argument gives the state to set: left out it archives, and false brings
  // the company back.
  EXPECT_EQ(Json({{"success", true}}), fx.call("archive_company", Json::array({company, false})));
  EXPECT_EQ(false, fx.call("get_company", Json::array({company}))["archived"]);
  EXPECT_EQ(Json({{"success", false}}), fx.call("archive_company", Json::array({9999})));
  EXPECT_EQ(Json({{"success", false}}), fx.call("archive_company", Json::array({"x"})));

  // Archived once more so that the delete is tried on a put-away company; the archive flag must
  // not shield it or its documents.
  fx.call("archive_company", Json::array({company}));
  EXPECT_EQ(Json({{"success", true}}), fx.call("delete_company", Json::array({company})));
  for (const char* table : {"companies", "invoices", "contracts", "contacts"})
    EXPECT_EQ(0, count(table)) << table;
}

}  // namespace
}  // namespace quillory
