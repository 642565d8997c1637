// Documents by e-mail through the real bridge: the letter proposed for each
// kind of document, the templates behind it, and the sending against a real
// aiosmtpd, with the copy linked to the counterparty and to the document.
#include <gtest/gtest.h>

#include <cstdlib>

#include "mail/smtp_recorder.h"
#include "util/encoding.h"

namespace quillory {
namespace {

using testing::BridgeFixture;
using testing::SmtpRecorder;

const std::string kEmail = "buh@nashafirma.ru";
const std::string kPassword = "Пароль-бухгалтера";

class DocumentMail : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { smtp = new SmtpRecorder(true, {{kEmail, kPassword}}); }
  static void TearDownTestSuite() { delete smtp; }

  void SetUp() override {
    setenv("SSL_CERT_FILE", smtp->ca_file().c_str(), 1);
    fx.call("save_settings", {{{"company_name", "ООО «Наша фирма»"}, {"invoice_due_days", 5}}});
    company_id = fx.call("create_company", {{{"name", "ООО «Ромашка»"},
                                             {"inn", "7701234567"},
                                             {"email", "buh@romashka.ru"}}})["id"]
                     .get<int64_t>();
    fx.call("create_contact", {{{"company_id", company_id},
                                {"name", "Петрова Анна"},
                                {"position", "главный бухгалтер"},
                                {"email", "petrova@romashka.ru"}}});
    const Json account = fx.call("save_email_account", {{{"name", "Наша фирма"},
                                                         {"email", kEmail},
                                                         {"smtp_server", "127.0.0.1"},
                                                         {"smtp_port", smtp->port()},
                                                         {"password", kPassword},
                                                         {"use_tls", true}}});
    account_id = account["id"].get<int64_t>();
    Json inv{{"company_id", company_id}, {"number", "СЧ-17"},       {"date", "2026-03-12"},
             {"due_date", "2026-03-20"}, {"total_amount", 12200.5}, {"vat_amount", 2200.09},
             {"total_with_vat", 12200.5}};
    inv["items"] = Json::array({Json{{"product_name", "Картриджи"},
                                     {"quantity", 1},
                                     {"unit", "шт"},
                                     {"price", 12200.5},
                                     {"amount", 12200.5},
                                     {"vat_rate", 22}}});
    invoice_id = fx.call("create_invoice", Json::array({inv}))["id"].get<int64_t>();
    act_id = fx.call("create_closing_document", {{{"invoice_id", invoice_id},
                                                  {"kind", "act"},
                                                  {"date", "2026-03-25"},
                                                  {"number", "А-5"}}})["id"]
                 .get<int64_t>();
    upd_id = fx.call("create_closing_document", {{{"invoice_id", invoice_id},
                                                  {"kind", "upd"},
                                                  {"date", "2026-03-26"},
                                                  {"number", "У-6"}}})["id"]
                 .get<int64_t>();
    contract_id =
        fx.call("create_contract", {{{"company_id", company_id},
                                     {"number", "Д-2026-003"},
                                     {"date", "2026-01-15"},
                                     {"amount", 150000},
                                     {"description", "### Предмет договора\nТекст."}}})["id"]
            .get<int64_t>();
  }
  void TearDown() override { unsetenv("SSL_CERT_FILE"); }

  Json prepare(const std::string& kind, int64_t id, const std::string& purpose = "document") {
    return fx.call("prepare_document_email", Json::array({kind, id, purpose}));
  }
  // Sends what prepare proposed, as the compose page does.
  Json send(const Json& letter, const Json& to) {
    return fx.call("send_email",
                   Json::array({Json{
                       {"account_id", account_id},
                       {"to", to},
                       {"subject", letter["subject"]},
                       {"body", letter["body"]},
                       {"attachments", Json::array({Json{{"name", letter["attachment"]["name"]},
                                                         {"data", letter["attachment"]["data"]}}})},
                       {"company_id", letter["company_id"]},
                       {"document", Json{{"kind", letter["document_kind"]},
                                         {"id", letter["document_id"]},
                                         {"purpose", letter["purpose"]}}}}}));
  }

  static SmtpRecorder* smtp;
  BridgeFixture fx;
  int64_t company_id = 0, account_id = 0, invoice_id = 0, act_id = 0, upd_id = 0, contract_id = 0;
};
SmtpRecorder* DocumentMail::smtp = nullptr;

// Each kind of document gets its own template filled with its own values,
// the counterparty's address with its contacts offered, and the very file
// the export function gives.
TEST_F(DocumentMail, LetterOfEachDocumentKind) {
  struct {
    const char* kind;
    int64_t id;
    const char* purpose;
    const char* export_function;
    const char* subject;
    std::vector<const char*> in_body;
    const char* file_name;
    const char* magic;
  } cases[] = {
      {"invoice",
       invoice_id,
       "document",
       "export_invoice_to_pdf",
       "Счет № СЧ-17 от 12.03.2026",
       {"на сумму 12 200,50 руб. Просим", "до 20.03.2026.", "С уважением,\nООО «Наша фирма»"},
       "Счет_СЧ-17.pdf",
       "%PDF-"},
      {"invoice",
       invoice_id,
       "reminder",
       "export_invoice_to_pdf",
       "Напоминание об оплате счета № СЧ-17 от 12.03.2026",
       {"срок оплаты — 20.03.2026", "Остаток к оплате: 12 200,50 руб.\n"},
       "Счет_СЧ-17.pdf",
       "%PDF-"},
      {"closing",
       act_id,
       "document",
       "export_closing_document_to_pdf",
       "Акт № А-5 от 25.03.2026",
       {"по счету № СЧ-17", "на сумму 12 200,50 руб."},
       "Акт_А-5.pdf",
       "%PDF-"},
      {"closing",
       upd_id,
       "document",
       "export_closing_document_to_pdf",
       "УПД № У-6 от 26.03.2026",
       {"УПД № У-6 от 26.03.2026"},
       "УПД_У-6.pdf",
       "%PDF-"},
      {"contract",
       contract_id,
       "document",
       "export_contract_to_docx",
       "Договор № Д-2026-003 от 15.01.2026",
       {"между ООО «Наша фирма» и ООО «Ромашка»"},
       "Договор",
       "PK"},
  };
  for (const auto& c : cases) {
    const int64_t id = c.id;
    const Json r = prepare(c.kind, id, c.purpose);
    ASSERT_EQ(true, r["success"]) << c.kind << " " << c.purpose << " " << r.dump();
    EXPECT_EQ(company_id, r["company_id"]) << c.kind;
    EXPECT_EQ("buh@romashka.ru", r["to"]) << c.kind;
    ASSERT_EQ(2u, r["addresses"].size()) << r["addresses"];
    EXPECT_EQ("petrova@romashka.ru", r["addresses"][1]["email"]);
    EXPECT_EQ(c.subject, r["subject"]) << c.kind << " " << c.purpose;
    const std::string body = r["body"];
    for (const char* part : c.in_body)
      EXPECT_NE(std::string::npos, body.find(part)) << c.kind << " " << c.purpose << ": " << body;
    // Every placeholder of the shipped texts is filled, and a value ends
    // where the sentence does not stop twice («руб..»).
    EXPECT_EQ(std::string::npos, body.find('{')) << body;
    EXPECT_EQ(std::string::npos, body.find("..")) << body;
    const std::string name = r["attachment"]["name"];
    EXPECT_EQ(0u, name.find(c.file_name)) << name;
    const std::string bytes = decode_base64_lenient(r["attachment"]["data"].get<std::string>());
    EXPECT_EQ(0u, bytes.find(c.magic)) << c.kind;
    EXPECT_EQ(bytes.size(), r["attachment"]["size"].get<size_t>());
    const Json exported = fx.call(c.export_function, Json::array({id}));
    EXPECT_EQ(exported["filename"], r["attachment"]["name"]) << c.kind;
    // The same file as the export (a DOCX zip may differ in its time stamps, never in size).
    EXPECT_EQ(decode_base64_lenient(exported["data"].get<std::string>()).size(), bytes.size());
  }
}

// What the page cannot ask for is refused in Russian and nothing else happens.
TEST_F(DocumentMail, RefusedRequests) {
  struct {
    std::string kind;
    int64_t id;
    const char* purpose;
    const char* error;
  } cases[] = {
      {"payment", 1, "document", "Неизвестный вид документа: «payment»"},
      {"contract", 0, "reminder", "Напоминание об оплате отправляется только по счёту"},
      {"invoice", 0, "greeting", "Неизвестная цель письма: «greeting»"},
      {"invoice", 999, "document", "Документ не найден: возможно, его удалили"},
      {"closing", 999, "document", "Документ не найден: возможно, его удалили"},
      {"contract", 999, "document", "Документ не найден: возможно, его удалили"},
  };
  for (const auto& c : cases) {
    const int64_t id = c.id ? c.id : (c.kind == "contract" ? contract_id : invoice_id);
    const Json r = prepare(c.kind, id, c.purpose);
    EXPECT_EQ(false, r["success"]) << c.kind;
    EXPECT_EQ(c.error, r["error"]) << c.kind;
  }
  // A letter naming a document kind nobody knows is not sent at all: the
  // sending could not be recorded afterwards.
  Json letter = prepare("invoice", invoice_id);
  letter["document_kind"] = "payment";
  const size_t before = smtp->messages().size();
  const Json r = send(letter, {"buh@romashka.ru"});
  EXPECT_EQ(false, r["success"]);
  EXPECT_EQ("Неизвестный вид документа: «payment»", r["error"]);
  EXPECT_EQ(before, smtp->messages().size());
}

// The user's own template wins over the shipped one; the shipped text comes
// back when the user deleted every template of that kind; the shipped
// templates come once with a new file and are not added again.
TEST_F(DocumentMail, TemplatesEditedAndDeleted) {
  const Json templates = fx.call("get_email_templates");
  std::vector<std::string> kinds;
  for (const Json& t : templates) kinds.push_back(t["document_kind"]);
  std::sort(kinds.begin(), kinds.end());
  EXPECT_EQ((std::vector<std::string>{"closing", "contract", "invoice", "reminder"}), kinds);

  Json invoice_template;
  for (const Json& t : templates)
    if (t["document_kind"] == "invoice") invoice_template = t;
  ASSERT_EQ("Счет на оплату", invoice_template["name"]);
  Json changed = invoice_template;
  changed["subject"] = "{our_company_name}: счет {number} на {total} руб.";
  changed["body"] = "Для {company_name}, оплатить до {due_date}.";
  ASSERT_EQ(true, fx.call("save_email_template", Json::array({changed}))["success"]);
  Json r = prepare("invoice", invoice_id);
  EXPECT_EQ("ООО «Наша фирма»: счет СЧ-17 на 12 200,50 руб.", r["subject"]);
  EXPECT_EQ("Для ООО «Ромашка», оплатить до 20.03.2026.", r["body"]);

  ASSERT_EQ(true,
            fx.call("delete_email_template", Json::array({invoice_template["id"]}))["success"]);
  r = prepare("invoice", invoice_id);
  EXPECT_EQ("Счет № СЧ-17 от 12.03.2026", r["subject"]);
  EXPECT_EQ("Счет на оплату", r["template_name"]);

  // Opening the file again (a restart) does not bring the deleted one back.
  Database reopened(fx.db->db_path());
  EXPECT_EQ(3u, reopened.mail_tasks().get_email_templates().size());
}

// An invoice sent and then reminded: the server receives the letter with
// the PDF, the copy is on the counterparty's «Почта» tab, the invoice lists
// both sendings newest first; the fact of a sending outlives the deleted
// copy and goes with the deleted invoice.
TEST_F(DocumentMail, SentInvoiceIsLinkedAndListed) {
  const size_t before = smtp->messages().size();
  const Json letter = prepare("invoice", invoice_id);
  ASSERT_EQ(Json({{"success", true}}), send(letter, {"buh@romashka.ru", "petrova@romashka.ru"}));
  const auto messages = smtp->messages();
  ASSERT_EQ(before + 1, messages.size());
  const Json parsed = testing::parse_with_python(messages.back().raw);
  const Json& top = parsed["tree"];
  ASSERT_EQ("multipart/mixed", top["type"]);
  ASSERT_EQ(2u, top["parts"].size());
  EXPECT_EQ("Счет_СЧ-17.pdf", top["parts"][1]["filename"]);
  EXPECT_EQ("application/pdf", top["parts"][1]["type"]);
  EXPECT_EQ(decode_base64_lenient(letter["attachment"]["data"].get<std::string>()),
            decode_base64_lenient(top["parts"][1]["data"].get<std::string>()));

  const Json reminder = prepare("invoice", invoice_id, "reminder");
  ASSERT_EQ(true, send(reminder, {"petrova@romashka.ru"})["success"]);

  const Json on_tab = fx.call("get_emails_by_company", Json::array({company_id, 50}));
  ASSERT_EQ(2u, on_tab.size()) << on_tab;
  const Json sendings = fx.call("get_document_sendings", Json::array({"invoice", invoice_id}));
  ASSERT_EQ(2u, sendings.size()) << sendings;
  EXPECT_EQ("reminder", sendings[0]["purpose"]);
  EXPECT_EQ("petrova@romashka.ru", sendings[0]["sent_to"]);
  EXPECT_EQ("document", sendings[1]["purpose"]);
  EXPECT_EQ("buh@romashka.ru, petrova@romashka.ru", sendings[1]["sent_to"]);
  EXPECT_EQ(19u, sendings[1]["sent_at"].get<std::string>().size());
  for (const Json& s : sendings) {
    const Json copy = fx.call("get_email", Json::array({s["email_id"]}));
    EXPECT_EQ(company_id, copy["linked_company_id"]);
    EXPECT_EQ("sent", copy["folder"]);
  }
  // The act's sendings are its own, not the invoice's.
  EXPECT_EQ(0u, fx.call("get_document_sendings", Json::array({"closing", act_id})).size());

  ASSERT_EQ(true, fx.call("delete_email", Json::array({sendings[0]["email_id"]}))["success"]);
  const Json kept = fx.call("get_document_sendings", Json::array({"invoice", invoice_id}));
  ASSERT_EQ(2u, kept.size());
  EXPECT_TRUE(kept[0]["email_id"].is_null());
  EXPECT_EQ("petrova@romashka.ru", kept[0]["sent_to"]);

  ASSERT_EQ(true, fx.call("delete_invoice", Json::array({invoice_id}))["success"]);
  EXPECT_EQ(0, testing::count_rows(*fx.db, "document_emails"));
}

// A counterparty deleted while the letter was being written: the letter
// still goes and is stored, only without the link.
TEST_F(DocumentMail, LetterToDeletedCounterpartyStillStored) {
  const Json letter = prepare("contract", contract_id);
  Json unknown = letter;
  unknown["company_id"] = 9999;
  ASSERT_EQ(true, send(unknown, {"buh@romashka.ru"})["success"]);
  const Json sendings = fx.call("get_document_sendings", Json::array({"contract", contract_id}));
  ASSERT_EQ(1u, sendings.size());
  const Json copy = fx.call("get_email", Json::array({sendings[0]["email_id"]}));
  EXPECT_TRUE(copy["linked_company_id"].is_null());
}

}  // namespace
}  // namespace quillory
