/*
 * Drives the invoice functions through `fx.call` against a real database: creating, reading,
 * listing, updating, deleting and offering numbers. The fixture seeds two counterparties and a
 * product, and the tests send JSON as a page would, then check the answer, the stored rows and the
 * log. Two kinds of failure are kept apart throughout: a missing row is a quiet `success` false,
 * while a refused value carries an error text, is logged and must leave the database as it was.
 * The number formatting is also tested directly, without a database.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "database/invoice_store.h"
#include "support/test_support.h"

namespace quillory {
namespace {

using testing::BridgeFixture;
using testing::read_file;

// These are compared as whole objects, so an extra key such as `error` fails the test. That is how
// a missing row is told from a refused value.
const Json kOk = Json{{"success", true}};
const Json kNoRow = Json{{"success", false}};

class InvoicesApi : public ::testing::Test {
 protected:
  // `fx` is a member and is built before this body runs, so the database is ready for the inserts.
  // The ids are taken from the inserts rather than assumed.
  InvoicesApi() {
    company_id = insert_company("ООО «Ромашка»");
    other_company_id = insert_company("ИП Петров");
    Connection conn = fx.db->get_connection();
    Statement st(conn, "INSERT INTO products (name, price) VALUES (?, ?)");
    st.bind_all("Консультация", 1000.0);
    st.run();
    // The last row id belongs to the connection that did the insert, so it has to be read from
    // this same `conn`.
    product_id = conn.last_insert_rowid();
  }

  int64_t insert_company(const std::string& name) { return testing::add_company(*fx.db, name); }
  int64_t count(const std::string& table) { return testing::count_rows(*fx.db, table); }

  // The smallest useful invoice: no lines, totals or status, so tests add just the fields they are
  // about.
  Json invoice(const std::string& number, const std::string& date = "2025-01-28") {
    return Json{{"company_id", company_id}, {"number", number}, {"date", date}};
  }

  // `Json::array` makes the list of one argument explicit, because some compilers read a bare
  // `{data}` as a copy of the object. A failed creation is reported but does not stop the test,
  // and the id returned is then 0.
  int64_t create(const Json& data) {
    const Json r = fx.call("create_invoice", Json::array({data}));
    EXPECT_EQ(true, r["success"]) << r.dump();
    return r.value("id", int64_t(0));
  }

  BridgeFixture fx;
  int64_t company_id = 0;
  int64_t other_company_id = 0;
  int64_t product_id = 0;
};

TEST_F(InvoicesApi, StoresAndReturnsEveryValueAsSent) {
  Json data = invoice("СЧ-2025-001");
  data.update(Json{{"supplier_name", "ООО Вектор"},
                   {"supplier_inn", "7701234567"},
                   {"supplier_kpp", "770101001"},
                   {"supplier_address", "Москва"},
                   {"supplier_phone", "+7 495 000-00-00"},
                   {"buyer_name", "ООО «Ромашка»"},
                   {"buyer_inn", "6901000001"},
                   {"buyer_kpp", "690101001"},
                   {"buyer_address", "Тверь"},
                   {"foundation", "Договор № 5"},
                   {"total_amount", "1000.5"},
                   {"vat_amount", 200.1},
                   {"total_with_vat", 1200.6},
                   {"bank_name", "Точка"},
                   {"bank_bik", "044525974"},
                   {"bank_corr_account", "30101810145250000974"},
                   {"bank_settlement_account", "40702810510000012345"},
                   {"status", "sent"},
                   {"created_at", "1999-01-01 00:00:00"},
                   {"unknown_key", 1}});
  // The first line fills in every field a page sends; the second has only a name, so what comes
  // back for it shows the defaults.
  data["items"] = {Json{{"product_id", product_id},
                        {"product_name", "Консультация"},
                        {"quantity", 2},
                        {"unit", "час"},
                        {"price", 500.25},
                        {"amount", 1000.5},
                        {"vat_rate", 0},
                        {"description", "по телефону"}},
                   Json{{"product_name", "Выезд"}}};
  const int64_t id = create(data);

  const Json inv = fx.call("get_invoice", {id});
  ASSERT_TRUE(inv.is_object()) << inv.dump();
  // Only fields sent as text are compared in this loop. The amounts are checked separately because
  // their JSON type may change on the way.
  for (const char* key :
       {"number", "date", "supplier_name", "supplier_inn", "supplier_kpp", "supplier_address",
        "supplier_phone", "buyer_name", "buyer_inn", "buyer_kpp", "buyer_address", "foundation",
        "bank_name", "bank_bik", "bank_corr_account", "bank_settlement_account", "status"})
    EXPECT_EQ(data[key], inv[key]) << key;
  EXPECT_EQ(id, inv["id"]);
  EXPECT_EQ(company_id, inv["company_id"]);
  // This was sent as the text "1000.5" and comes back as a number, so text with a decimal point is
  // accepted for amounts.
  EXPECT_EQ(1000.5, inv["total_amount"]);
  EXPECT_EQ(200.1, inv["vat_amount"]);
  EXPECT_EQ(1200.6, inv["total_with_vat"]);
  EXPECT_NE("1999-01-01 00:00:00", inv["created_at"]);  // the database's own time
  EXPECT_TRUE(inv["updated_at"].is_string());
  // Unknown keys are dropped without failing the call.
  EXPECT_FALSE(inv.contains("unknown_key"));

  ASSERT_EQ(2u, inv["items"].size());
  const Json& first = inv["items"][0];
  EXPECT_EQ(product_id, first["product_id"]);
  EXPECT_EQ(id, first["invoice_id"]);
  // Sent as the integer 2; JSON numbers compare by value, so an integer and a float match.
  EXPECT_EQ(2.0, first["quantity"]);
  EXPECT_EQ(500.25, first["price"]);
  EXPECT_EQ(0.0, first["vat_rate"]);  // a stored 0 stays 0
  EXPECT_EQ("по телефону", first["description"]);
  const Json& second = inv["items"][1];
  EXPECT_EQ("Выезд", second["product_name"]);
  // A line without `product_id` is stored with no link, unlike an id of 0, which is refused.
  EXPECT_TRUE(second["product_id"].is_null());
  EXPECT_EQ(20.0, second["vat_rate"]);  // no rate sent: 20, not the column's 22
  EXPECT_EQ(0.0, second["quantity"]);
  // Ids rise in the order the lines were sent, so the order on the page is kept.
  EXPECT_LT(first["id"].get<int64_t>(), second["id"].get<int64_t>());

  // Defaults of a bare invoice; numbers may repeat.
  const Json bare = fx.call("get_invoice", {create(invoice("СЧ-2025-001", ""))});
  // With `status`, `items` and the totals left out, the invoice is a draft with an empty list and
  // zero sums. An empty date is accepted too.
  EXPECT_EQ("draft", bare["status"]);
  EXPECT_EQ(Json::array(), bare["items"]);
  EXPECT_EQ(0.0, bare["total_with_vat"]);
}

TEST_F(InvoicesApi, ListsNewestFirstAndRecentWithoutLines) {
  Json with_line = invoice("B", "2025-02-01");
  with_line["items"] = {Json{{"product_name", "Строка"}}};
  const int64_t a = create(invoice("A", "2025-01-15"));
  const int64_t b = create(with_line);
  const int64_t c = create(invoice("C", "2025-02-01"));  // same date, higher id
  const int64_t undated = create(invoice("D", ""));
  Json other = invoice("E", "2030-01-01");
  // The other counterparty's invoice has the latest date of all, so it would head the list if the
  // filter failed.
  other["company_id"] = other_company_id;
  create(other);

  const Json all = fx.call("get_invoices_by_company", {company_id});
  std::vector<int64_t> ids;
  for (const auto& inv : all) ids.push_back(inv["id"]);
  // Dates fall from the start: C and B share 2025-02-01 and the higher id goes first, then A, and
  // the invoice with no date comes last.
  EXPECT_EQ((std::vector<int64_t>{c, b, a, undated}), ids);
  EXPECT_EQ(1u, all[1]["items"].size());

  const Json recent = fx.call("get_recent_invoices", {company_id, 2});
  ASSERT_EQ(2u, recent.size());
  EXPECT_EQ(c, recent[0]["id"]);
  EXPECT_EQ(b, recent[1]["id"]);
  // B does have a line in the database, as the full list above shows, so an empty array here is
  // not merely an invoice without lines.
  EXPECT_EQ(Json::array(), recent[1]["items"]);                        // lines are not read here
  EXPECT_EQ(4u, fx.call("get_recent_invoices", {company_id}).size());  // limit 10
  // An unknown counterparty gives an empty list, not an error.
  EXPECT_EQ(Json::array(), fx.call("get_invoices_by_company", {9999}));
}

TEST_F(InvoicesApi, UpdateRewritesTheHeaderAndReplacesTheLines) {
  Json data = invoice("1");
  data["items"] = {Json{{"product_name", "Первая"}, {"quantity", 1}},
                   Json{{"product_name", "Вторая"}, {"quantity", 2}}};
  const int64_t id = create(data);
  Json stored = fx.call("get_invoice", {id});

  // The page sends the invoice back as it got it, with line ids and another
  // counterparty: the lines get new ids, the counterparty stays.
  stored["number"] = "1-изм";
  stored["company_id"] = other_company_id;
  stored["total_with_vat"] = 99.5;
  EXPECT_EQ(kOk, fx.call("update_invoice", Json::array({stored})));
  const Json updated = fx.call("get_invoice", {id});
  EXPECT_EQ("1-изм", updated["number"]);
  EXPECT_EQ(company_id, updated["company_id"]);
  EXPECT_EQ(99.5, updated["total_with_vat"]);
  ASSERT_EQ(2u, updated["items"].size());
  // Lines keep their order and content but not their ids, so nothing may refer to a line by its id
  // across a save.
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NE(stored["items"][i]["id"], updated["items"][i]["id"]);
    EXPECT_EQ(stored["items"][i]["product_name"], updated["items"][i]["product_name"]);
    EXPECT_EQ(stored["items"][i]["quantity"], updated["items"][i]["quantity"]);
  }

  // The older form of the page: every line at 20 %.
  Json old = updated;
  // Both rates differ from 20 on purpose: this form ignores the rate sent and stores 20 even for
  // an explicit 0, which `create_invoice` would keep.
  old["items"][0]["vat_rate"] = 10;
  old["items"][1]["vat_rate"] = 0;
  EXPECT_EQ(kOk, fx.call("update_invoice_old", Json::array({old})));
  // The answer is kept in a variable: a range-for over a member of the
  // temporary would read it after it is destroyed.
  const Json old_form = fx.call("get_invoice", {id});
  for (const auto& item : old_form["items"]) EXPECT_EQ(20.0, item["vat_rate"]);

  // An empty list leaves no lines.
  Json empty = updated;
  empty["items"] = Json::array();
  EXPECT_EQ(kOk, fx.call("update_invoice", Json::array({empty})));
  EXPECT_EQ(Json::array(), fx.call("get_invoice", {id})["items"]);
  // Counting the table itself also finds rows that no longer belong to an invoice and that
  // `get_invoice` would not show.
  EXPECT_EQ(0, count("invoice_items"));
}

TEST_F(InvoicesApi, MissingRowsAnswerWithoutError) {
  Json ghost = invoice("X");
  ghost["id"] = 4242;
  ghost["items"] = {Json{{"product_name", "Строка"}}};
  EXPECT_EQ(kNoRow, fx.call("update_invoice", Json::array({ghost})));
  EXPECT_EQ(kNoRow, fx.call("update_invoice_old", Json::array({ghost})));
  // An update without any `id` is treated like one whose id is not found.
  EXPECT_EQ(kNoRow, fx.call("update_invoice", Json::array({invoice("X")})));
  EXPECT_EQ(kNoRow, fx.call("delete_invoice", {4242}));
  EXPECT_EQ(Json(nullptr), fx.call("get_invoice", {4242}));
  // The ghost invoice came with a line; an update that finds no header must not insert it.
  EXPECT_EQ(0, count("invoice_items"));
  EXPECT_EQ(std::string::npos, read_file(fx.log_path).find("Ошибка"));
}

TEST_F(InvoicesApi, RefusedValuesStoreNothingAndAreLogged) {
  // An id of 0 matches no product, and it is not taken to mean "no product": the whole invoice is
  // refused.
  const Json no_product = Json{{"product_id", 0}, {"product_name", "Нет такого товара"}};
  // The entries from the third on are completed by index below, so a case inserted in the middle
  // would shift the changes onto the wrong descriptions.
  struct {
    const char* what;
    Json data;
  } cases[] = {
      {"unknown counterparty", Json{{"company_id", 9999}, {"number", "1"}}},
      {"no counterparty at all", Json{{"number", "1"}}},
      {"product id 0", invoice("1")},
      {"null total", invoice("1")},
      {"text quantity", invoice("1")},
      {"comma decimal", invoice("1")},
      {"items not a list", invoice("1")},
      {"null number", invoice("1")},
  };
  // The good line comes first, so by the time the second is refused there may already be a header
  // and a line to undo. The zero counts below show that nothing of them stays.
  cases[2].data["items"] = {Json{{"product_name", "Хорошая"}}, no_product};
  // An explicit null is refused, while a total that is left out becomes 0.
  cases[3].data["total_amount"] = nullptr;
  cases[4].data["items"] = {Json{{"product_name", "Строка"}, {"quantity", "много"}}};
  // Only a point is accepted as the decimal mark; "12,50" is neither cut to 12 nor read as 12.5.
  cases[5].data["vat_amount"] = "12,50";
  cases[6].data["items"] = "строка";
  cases[7].data["number"] = nullptr;
  for (const auto& c : cases) {
    const Json r = fx.call("create_invoice", Json::array({c.data}));
    EXPECT_EQ(false, r["success"]) << c.what;
    EXPECT_TRUE(r.value("error", std::string()).size() > 0) << c.what << ": " << r.dump();
  }
  // Counted once after all eight cases, so a row left behind by any one of them fails here.
  EXPECT_EQ(0, count("invoices"));
  EXPECT_EQ(0, count("invoice_items"));
  EXPECT_NE(std::string::npos, read_file(fx.log_path).find("Ошибка create_invoice: "));

  // A refused update keeps the stored invoice as it was; the older form
  // logs under the name of the current one.
  Json data = invoice("1");
  data["items"] = {Json{{"product_name", "Строка"}}};
  const int64_t id = create(data);
  // The update changes the header and the lines together, and only the line is bad. The stored
  // number must still be "1" and not "2", which shows the header change is undone with the rest.
  Json bad = data;
  bad["id"] = id;
  bad["number"] = "2";
  bad["items"] = {no_product};
  EXPECT_EQ(false, fx.call("update_invoice_old", Json::array({bad}))["success"]);
  const std::string log = read_file(fx.log_path);
  EXPECT_NE(std::string::npos, log.find("Ошибка update_invoice: "));
  EXPECT_EQ(std::string::npos, log.find("Ошибка update_invoice_old"));
  const Json kept = fx.call("get_invoice", {id});
  EXPECT_EQ("1", kept["number"]);
  EXPECT_EQ(1u, kept["items"].size());
}

TEST_F(InvoicesApi, DeletingTakesTheLinesAlong) {
  Json data = invoice("1");
  data["items"] = {Json{{"product_id", product_id}, {"product_name", "Консультация"}}};
  const int64_t first = create(data);
  const int64_t second = create(data);
  EXPECT_EQ(kOk, fx.call("delete_invoice", {first}));
  EXPECT_EQ(Json(nullptr), fx.call("get_invoice", {first}));
  // Both invoices had one line each, so the one remaining row belongs to the second invoice.
  EXPECT_EQ(1, count("invoice_items"));

  // A deleted product leaves the line with its text and without the link.
  {
    // The row is deleted by plain SQL, past the exposed functions, so clearing the link is left to
    // the database itself. The block closes the statement and the connection before the next call.
    Connection conn = fx.db->get_connection();
    Statement st(conn, "DELETE FROM products WHERE id = ?");
    st.bind(1, product_id);
    st.run();
  }
  const Json line = fx.call("get_invoice", {second})["items"][0];
  EXPECT_TRUE(line["product_id"].is_null());
  // The line holds its own copy of the product name, so an issued invoice still reads the same
  // after the product is gone.
  EXPECT_EQ("Консультация", line["product_name"]);

  // Deleting the counterparty removes its invoices and their lines.
  {
    Connection conn = fx.db->get_connection();
    // The removal has to pass through two levels, from counterparty to invoices and from invoices
    // to their lines.
    Statement st(conn, "DELETE FROM companies WHERE id = ?");
    st.bind(1, company_id);
    st.run();
  }
  EXPECT_EQ(0, count("invoices"));
  EXPECT_EQ(0, count("invoice_items"));
}

// The offered number is one past the greatest of the format in the same
// period, whatever was created last or typed by hand: the last created
// invoice used to decide, and numbers already taken were offered again.
TEST_F(InvoicesApi, OffersTheNumberAfterTheGreatestOfTheFormat) {
  for (const auto& [number, date] : std::vector<std::pair<std::string, std::string>>{
           {"СЧ-2026-001", "2026-01-10"},
           {"СЧ-2026-003", "2026-01-12"},
           {"СЧ-2026-002", "2026-01-11"},   // created after 003
           {"ТС-1487", "2026-01-13"},       // a foreign number typed by hand
           {"СЧ-2025-017", "2025-12-30"}})  // last year's sequence
    create(invoice(number, date));
  // The greatest 2026 number is 003, though 002 was created after it, so 004 is offered. "ТС-1487"
  // does not fit the format and is passed over.
  EXPECT_EQ("СЧ-2026-004", fx.call("get_next_invoice_number", {"2026-02-01"}));
  // The year comes from the date passed in, not from today: 2025 goes on from 017, and 2027, which
  // has no invoices yet, starts at 001.
  EXPECT_EQ("СЧ-2025-018", fx.call("get_next_invoice_number", {"2025-12-31"}));
  EXPECT_EQ("СЧ-2027-001", fx.call("get_next_invoice_number", {"2027-01-09"}));
  // With no argument the current date is used, so only the fixed start of the number can be
  // checked; `rfind` at position 0 is a test for a prefix.
  const std::string today = fx.call("get_next_invoice_number", Json::array());
  EXPECT_EQ(0u, today.rfind("СЧ-20", 0)) << today;
}

TEST(InvoiceNumbering, FormatsAndTheNumbersTheyRecognise) {
  struct {
    const char* format;
    // Numbers already taken. One counts only if all of it, apart from spaces at the ends, fits the
    // format for the given date: "СЧ-2026-0100x" has a stray letter, and "04/9" belongs to another
    // month.
    std::vector<std::string> used;
    const char* expected;
  } cases[] = {
      {"СЧ-{YYYY}-{NNN}", {}, "СЧ-2026-001"},
      {"СЧ-{YYYY}-{NNN}", {"СЧ-2026-009", " СЧ-2026-010 ", "СЧ-2026-0100x"}, "СЧ-2026-011"},
      {"СЧ-{YYYY}-{NNN}", {"СЧ-2026-1234"}, "СЧ-2026-1235"},
      {"{num}", {"7", "12", "А-40"}, "13"},
      {"{MM}/{num}", {"03/5", "04/9"}, "03/6"},
      {"{DD}.{MM}.{YYYY}", {"15.03.2026"}, "15.03.2026"},  // no sequence: the date alone
      {"", {"СЧ-2026-002"}, "СЧ-2026-003"},                // an empty format is the default
      {"{NNN}-{num}", {"005-5", "007-6"}, "006-6"},        // both places must agree
  };
  // The date is 15 March 2026 in every case. `{NNN}` pads to at least three digits but grows past
  // them, so 1234 is followed by 1235, while `{num}` is not padded. In the last case "007-6" is
  // ignored because its two places differ; "005-5" gives 5, and the next number is "006-6".
  for (const auto& c : cases) {
    EXPECT_EQ(c.expected, InvoiceStore::format_invoice_number(c.format, c.used, 2026, 3, 15))
        << "format: " << c.format;
  }
}

// A number used by another invoice of the same year is found (case, «ё»
// and spaces at the ends aside), so the page can warn before saving it.
TEST_F(InvoicesApi, FindsOtherInvoicesOfTheYearWithTheNumber) {
  const int64_t first = create(invoice("СЧ-2026-002", "2026-01-11"));
  // The same number in 2025 must not be reported below, since numbering starts again each year.
  create(invoice("СЧ-2026-002", "2025-06-01"));  // another year
  auto numbers = [&](const Json& args) {
    std::vector<int64_t> ids;
    // Looping over the call directly works here because the answer itself is the range and lives
    // until the loop ends; looping over a member of it would not.
    for (const Json& i : fx.call("get_invoices_with_number", args)) ids.push_back(i["id"]);
    return ids;
  };
  EXPECT_EQ(std::vector<int64_t>{first}, numbers({"сч-2026-002 ", "2026-03-01"}));
  // The third argument is the id of the invoice being edited, which is left out so that saving it
  // again brings no warning about itself.
  EXPECT_EQ(std::vector<int64_t>{}, numbers({"СЧ-2026-002", "2026-03-01", first}))
      << "the invoice itself is no repeat";
  EXPECT_EQ(std::vector<int64_t>{}, numbers({"СЧ-2026-003", "2026-03-01"}));
  // A number of spaces alone is empty once trimmed and matches nothing.
  EXPECT_EQ(std::vector<int64_t>{}, numbers({"  ", "2026-03-01"}));
}

}  // namespace
}  // namespace quillory
