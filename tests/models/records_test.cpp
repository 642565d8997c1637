#include "models/records.h"

#include <gtest/gtest.h>

#include "bridge/json_text.h"

namespace quillory {
namespace {

std::vector<std::string> keys(const Json& j) {
  std::vector<std::string> out;
  for (auto it = j.begin(); it != j.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(Records, KeysComeInFieldOrder) {
  struct {
    const char* record;
    Json dict;
    std::vector<std::string> expected;
  } cases[] = {
      {"Company",
       Company{}.to_dict(),
       {"id", "name", "inn", "kpp", "ogrn", "legal_address", "bank_name", "bik", "corr_account",
        "settlement_account", "director", "contact_person", "phone", "email", "created_at",
        "updated_at"}},
      {"Product",
       Product{}.to_dict(),
       {"id", "name", "unit", "price", "vat_rate", "description", "is_according_to_contract",
        "periodicity_type", "created_at"}},
      {"Contract",
       Contract{}.to_dict(),
       {"id", "company_id", "template_id", "number", "date", "subject", "amount", "status",
        "start_date", "end_date", "description", "created_at", "updated_at"}},
      {"InvoiceItem",
       InvoiceItem{}.to_dict(),
       {"id", "invoice_id", "product_id", "product_name", "quantity", "unit", "price", "amount",
        "vat_rate", "description"}},
      {"ContractTemplate",
       ContractTemplate{}.to_dict(),
       {"id", "name", "title", "intro", "created_at", "updated_at", "clauses", "appendixes",
        "clauses_count", "appendixes_count"}},
      {"Contact",
       Contact{}.to_dict(),
       {"id", "company_id", "name", "email", "phone", "notes", "created_at", "updated_at"}},
      {"EmailAccount",
       EmailAccount{}.to_dict(),
       {"id", "name", "email", "imap_server", "imap_port", "smtp_server", "smtp_port", "username",
        "password_enc", "use_ssl", "use_tls", "sync_enabled", "last_sync_at", "created_at"}},
      {"EmailAttachment",
       EmailAttachment{}.to_dict(),
       {"id", "email_id", "filename", "content_type", "size", "file_path", "created_at"}},
      {"EmailTask",
       EmailTask{}.to_dict(),
       {"id", "email_id", "company_id", "contact_id", "title", "due_date", "status", "created_at"}},
      {"EmailTemplate",
       EmailTemplate{}.to_dict(),
       {"id", "name", "subject", "body", "variables_json", "created_at"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, keys(c.dict)) << c.record;
  EXPECT_EQ(25u, Invoice{}.to_dict().size());
  EXPECT_EQ(23u, Email{}.to_dict().size());
}

TEST(Records, SettingsHasThirtyKeysFromIdToContractCity) {
  const Json j = Settings{}.to_dict();
  const auto k = keys(j);
  ASSERT_EQ(30u, k.size());
  EXPECT_EQ("id", k.front());
  EXPECT_EQ("contract_city", k.back());
  EXPECT_TRUE(j["id"].is_null());
  EXPECT_EQ(true, j["ai_auto_suggest"]);
  EXPECT_EQ("http://localhost:1234/v1", j["ai_endpoint_lmstudio"]);
  EXPECT_EQ("СЧ-{YYYY}-{NNN}", j["invoice_format"]);
}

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
  EXPECT_EQ("[]", j["to_emails"]);
  EXPECT_EQ("[]", j["cc_emails"]);
  EXPECT_TRUE(j["to_emails"].is_string());
  EXPECT_EQ("inbox", j["folder"]);
  EXPECT_EQ("received", j["status"]);
}

}  // namespace
}  // namespace quillory
