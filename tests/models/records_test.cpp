/*
 * Checks the JSON form that records give through to_dict: its keys and their order, the defaults
 * of a fresh record, and how numbers look as text. The typed suite takes the expected names from
 * each record's own field table, so a new field is covered without editing the test. The tests
 * after it pin single values and the derived parts, such as child lists and counts, which the
 * table comparison does not look into.
 */
#include "models/records.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "bridge/json_text.h"

namespace quillory {
namespace {

// Keys come out in the object's own iteration order, which is what lets the tests compare order as
// well as names.
std::vector<std::string> keys(const Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

// The names of a record's field table, in its order.
template <class R>
std::vector<std::string> field_names() {
  std::vector<std::string> out;
  for_each_field<R>([&](const auto& f) { out.push_back(f.name); });
  return out;
}

// Every record's JSON form starts with one key per field of its table, in
// the table's order; what a record appends after them (children, counts)
// is no field's name and comes once.
template <class R>
class RecordKeys : public ::testing::Test {};
using AllRecords =
    ::testing::Types<Company, Product, Contract, InvoiceItem, Invoice, Settings,
                     ContractTemplateClause, ContractTemplateAppendix, ContractTemplate, Contact,
                     EmailAccount, Email, EmailAttachment, EmailTask, EmailTemplate>;
// A record type is covered only if it is listed in AllRecords.
TYPED_TEST_SUITE(RecordKeys, AllRecords);

TYPED_TEST(RecordKeys, ComeInFieldOrderOnePerField) {
  const std::vector<std::string> fields = field_names<TypeParam>();
  ASSERT_FALSE(fields.empty());
  const std::vector<std::string> all = keys(TypeParam{}.to_dict());
  // Guards the iterator arithmetic below: with fewer keys than fields, begin() + fields.size()
  // would run past the end.
  ASSERT_LE(fields.size(), all.size());
  EXPECT_EQ(fields, std::vector<std::string>(all.begin(), all.begin() + fields.size()));
  for (auto extra = all.begin() + fields.size(); extra != all.end(); ++extra) {
    EXPECT_EQ(fields.end(), std::find(fields.begin(), fields.end(), *extra)) << *extra;
    EXPECT_EQ(1, std::count(all.begin(), all.end(), *extra)) << *extra;
  }
}

TEST(Records, SettingsKeysRunFromIdToInvoiceDueDays) {
  const Json j = Settings{}.to_dict();
  const auto k = keys(j);
  ASSERT_EQ(35u, k.size());
  EXPECT_EQ("id", k.front());
  EXPECT_EQ("invoice_due_days", k.back());
  EXPECT_EQ(true, j["vat_payer"]);
  EXPECT_EQ(22.0, j["default_vat_rate"]);
  EXPECT_EQ("{NNN}", j["upd_format"]);
  EXPECT_EQ(5, j["invoice_due_days"]);
  EXPECT_TRUE(j["id"].is_null());
  EXPECT_EQ(true, j["ai_auto_suggest"]);
  EXPECT_EQ("http://localhost:1234/v1", j["ai_endpoint_lmstudio"]);
  EXPECT_EQ("СЧ-{YYYY}-{NNN}", j["invoice_format"]);
}

// Looks at the text because a JSON comparison treats 1500 and 1500.0 as equal and would not notice
// a lost point.
TEST(Records, RealNumbersKeepTheirPointInJsonText) {
  Product p;
  p.price = 1500;
  const std::string text = json_text(p.to_dict());
  EXPECT_NE(std::string::npos, text.find("\"price\":1500.0")) << text;
  EXPECT_NE(std::string::npos, text.find("\"vat_rate\":20.0")) << text;
  EXPECT_NE(std::string::npos, text.find("\"is_according_to_contract\":false")) << text;
}

TEST(Records, InvoiceWithoutLinesHasEmptyItems) {
  const Json j = Invoice{}.to_dict();
  EXPECT_TRUE(j["items"].is_array());
  EXPECT_TRUE(j["items"].empty());
  Invoice inv;
  inv.items.push_back(InvoiceItem{});
  EXPECT_EQ(20.0, inv.to_dict()["items"][0]["vat_rate"]);
}

// Without a stored count the number comes from the children in memory, so two clauses give 2. A
// stored count wins even when no children are loaded: 5 beside an empty list.
TEST(Records, TemplateCountsPreferTheStoredCount) {
  ContractTemplate loaded;
  loaded.clauses.resize(2);
  EXPECT_EQ(2, loaded.to_dict()["clauses_count"]);
  EXPECT_EQ(0, loaded.to_dict()["appendixes_count"]);

  ContractTemplate listed;
  listed.clauses_count = 5;
  EXPECT_EQ(5, listed.to_dict()["clauses_count"]);
  EXPECT_TRUE(listed.to_dict()["clauses"].empty());
}

TEST(Records, NewEmailHasAddressListsAsText) {
  const Json j = Email{}.to_dict();
  // The value is a two-character string holding JSON, not an empty array.
  EXPECT_EQ("[]", j["to_emails"]);
  EXPECT_EQ("[]", j["cc_emails"]);
  EXPECT_TRUE(j["to_emails"].is_string());
  EXPECT_EQ("inbox", j["folder"]);
  EXPECT_EQ("received", j["status"]);
}

}  // namespace
}  // namespace quillory
