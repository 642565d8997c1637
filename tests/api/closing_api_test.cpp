// Acts and УПД through the exposed functions and the store, on a real
// database file behind the real bridge.
#include <gtest/gtest.h>

#include "documents/contract_text.h"  // today_iso
#include "support/test_support.h"

namespace quillory {
namespace {

using testing::BridgeFixture;

// Closes invoices with acts and УПД and checks their numbers, defaults, refusals, removal and PDF
// names. The constructor adds the company, invoice() creates an invoice for it and returns the id,
// and create() sends a closing document that refers to that id, so an invoice has to exist first.
// The results are read back through the lists by invoice or company, or counted in the table.
class ClosingApi : public ::testing::Test {
 protected:
  // fx is fully built before this body runs, so the company can be added straight to its database
  // without a bridge call.
  ClosingApi() { company_id = testing::add_company(*fx.db, "ООО «Ромашка»"); }

  // The price includes VAT: 1220 * 22 / 122 = 220, which is why the total with and without the VAT
  // member is the same 1220.
  int64_t invoice(const std::string& number = "СЧ-1") {
    Json data{{"company_id", company_id}, {"number", number},  {"date", "2026-02-10"},
              {"total_amount", 1220},     {"vat_amount", 220}, {"total_with_vat", 1220}};
    data["items"] = Json::array({Json{{"product_name", "Услуга"},
                                      {"quantity", 1},
                                      {"unit", "шт"},
                                      {"price", 1220},
                                      {"amount", 1220},
                                      {"vat_rate", 22}}});
    const Json r = fx.call("create_invoice", Json::array({data}));
    // EXPECT, because ASSERT cannot be used in a function that returns a value. On failure the id
    // falls back to 0 and the test goes on.
    EXPECT_EQ(true, r["success"]) << r.dump();
    return r.value("id", int64_t(0));
  }

  Json create(Json data) { return fx.call("create_closing_document", Json::array({data})); }

  BridgeFixture fx;
  int64_t company_id = 0;
};

// Numbers run per kind and per year, in the settings' formats with the
// invoice's placeholders, past whatever number was typed by hand.
TEST_F(ClosingApi, NumbersRunPerKindAndYear) {
  // Only the acts' format is set; the УПД keep their default, which gives "001".
  fx.call("save_settings", {{{"act_format", "А-{YYYY}-{NNN}"}}});
  const int64_t inv = invoice();
  // The rows build on each other, so their order matters. Acts of 2026 go 001, 002, then 010 typed
  // by hand, so the next is 011; the act of 2027 in between starts at 001 and leaves the 2026
  // count alone. The typed "  7 " is stored trimmed, and the next УПД is 008.
  struct {
    const char* kind;
    const char* date;
    const char* number;  // typed; "" for the proposed one
    const char* expected;
  } cases[] = {
      {"act", "2026-03-01", "", "А-2026-001"},
      {"act", "2026-03-02", "", "А-2026-002"},
      {"upd", "2026-03-02", "", "001"},         // the УПД counts apart
      {"act", "2027-01-10", "", "А-2027-001"},  // a new year starts again
      {"act", "2026-04-01", "А-2026-010", "А-2026-010"},
      {"act", "2026-04-02", "", "А-2026-011"},
      {"upd", "2026-04-02", "  7 ", "7"},
      {"upd", "2026-04-03", "", "008"},
  };
  for (const auto& c : cases) {
    const Json r =
        create({{"invoice_id", inv}, {"kind", c.kind}, {"date", c.date}, {"number", c.number}});
    EXPECT_EQ(true, r["success"]) << c.kind << " " << c.date << " " << r.dump();
    EXPECT_EQ(c.expected, r["number"]) << c.kind << " " << c.date;
  }
  // The last act of 2026 is 011, so 012 is proposed. The year comes from the date passed in, not
  // from the latest document, which is not of 2026 for every act.
  EXPECT_EQ("А-2026-012",
            fx.call("get_next_closing_document_number", Json::array({"act", "2026-12-31"})));
}

TEST_F(ClosingApi, DefaultsOfANewDocument) {
  const int64_t inv = invoice();
  // No date, number or status is given, so each of them has to be filled in.
  const Json upd = create({{"invoice_id", inv}, {"kind", "upd"}});
  ASSERT_EQ(true, upd["success"]) << upd.dump();
  const Json act = create({{"invoice_id", inv}, {"kind", "act"}});
  Json list = fx.call("get_closing_documents_by_invoice", {inv});
  ASSERT_EQ(2u, list.size()) << list.dump();
  // The list runs in order of creation; the indexes 2 and 3 further down count on it.
  EXPECT_EQ(upd["id"], list[0]["id"]);
  EXPECT_EQ("upd", list[0]["kind"]);
  EXPECT_EQ(today_iso(), list[0]["date"]);
  EXPECT_EQ(1, list[0]["upd_status"]) << "a VAT payer's УПД is a счёт-фактура too";
  EXPECT_EQ(Json(nullptr), list[1]["upd_status"]) << "an act has no status";

  // An exempt seller issues no счёт-фактура: status 2; a chosen status stays.
  fx.call("save_settings", {{{"vat_payer", false}}});
  // The first of these leaves the status to the settings, the second asks for 1 in spite of them.
  // They become entries 2 and 3 of the list.
  create({{"invoice_id", inv}, {"kind", "upd"}});
  create({{"invoice_id", inv}, {"kind", "upd"}, {"upd_status", 1}});
  list = fx.call("get_closing_documents_by_invoice", {inv});
  ASSERT_EQ(4u, list.size());
  EXPECT_EQ(2, list[2]["upd_status"]);
  EXPECT_EQ(1, list[3]["upd_status"]);

  // The counterparty's list names the invoice each document closes.
  const Json mine = fx.call("get_closing_documents_by_company", {company_id});
  ASSERT_EQ(4u, mine.size());
  EXPECT_EQ("СЧ-1", mine[0]["invoice_number"]);
  EXPECT_EQ(1220.0, mine[0]["invoice_total"]);
  // A company without documents gets an empty list, not an error and not the other company's
  // entries.
  EXPECT_EQ(Json::array(),
            fx.call("get_closing_documents_by_company", {testing::add_company(*fx.db, "Другой")}));
}

TEST_F(ClosingApi, RefusedInputStoresNothing) {
  const int64_t inv = invoice();
  // "error" is only a fragment looked for within the answer. inv + 100 names no invoice, since
  // just one exists. Of the two dates the first has the wrong form and the second the right form
  // but a day February lacks; both get the same message.
  struct {
    Json data;
    const char* error;
  } errors[] = {
      {{{"invoice_id", inv}, {"kind", "invoice"}}, "«act» (акт) или «upd» (УПД)"},
      {{{"invoice_id", inv}}, "«act» (акт) или «upd» (УПД)"},
      {{{"kind", "act"}}, "Не передан номер счёта"},
      {{{"invoice_id", inv + 100}, {"kind", "act"}}, "Счёт не найден"},
      {{{"invoice_id", inv}, {"kind", "upd"}, {"upd_status", 3}},
       "Статус УПД может быть только 1 или 2"},
      {{{"invoice_id", inv}, {"kind", "act"}, {"date", "31.02.2026"}}, "ГГГГ-ММ-ДД"},
      {{{"invoice_id", inv}, {"kind", "act"}, {"date", "2026-02-30"}}, "ГГГГ-ММ-ДД"},
  };
  for (const auto& e : errors) {
    const Json r = create(e.data);
    EXPECT_EQ(false, r["success"]) << e.data.dump();
    EXPECT_NE(std::string::npos, r.value("error", std::string()).find(e.error))
        << e.data.dump() << " -> " << r.dump();
  }
  // Counted once after all the cases, so a row left behind by any one of them shows up here.
  EXPECT_EQ(0, testing::count_rows(*fx.db, "closing_documents"));
}

TEST_F(ClosingApi, DeletingTheDocumentOrItsInvoice) {
  const int64_t inv = invoice();
  const int64_t act = create({{"invoice_id", inv}, {"kind", "act"}})["id"];
  create({{"invoice_id", inv}, {"kind", "upd"}});
  EXPECT_EQ(true, fx.call("delete_closing_document", {act}));
  // The second call finds nothing to delete and says so with false.
  EXPECT_EQ(false, fx.call("delete_closing_document", {act}));
  // Deleting the act leaves the УПД of the same invoice in place.
  EXPECT_EQ(1u, fx.call("get_closing_documents_by_invoice", {inv}).size());
  // Exporting a deleted document is answered with an error object, while deleting it again gave a
  // bare false.
  const Json pdf = fx.call("export_closing_document_to_pdf", {act});
  EXPECT_EQ(false, pdf["success"]);
  EXPECT_EQ("Документ не найден", pdf["error"]);
  // Without its invoice a closing document has nothing to print: it goes too.
  ASSERT_EQ(true, fx.call("delete_invoice", {inv})["success"]);
  // The УПД was still there before the invoice was deleted, so a zero means it went with it.
  EXPECT_EQ(0, testing::count_rows(*fx.db, "closing_documents"));
}

TEST_F(ClosingApi, ExportNamesTheFileByKindAndNumber) {
  const int64_t inv = invoice();
  // The numbers are typed in, so that the file names do not depend on the numbering formats.
  const int64_t act = create({{"invoice_id", inv}, {"kind", "act"}, {"number", "15"}})["id"];
  const int64_t upd = create({{"invoice_id", inv}, {"kind", "upd"}, {"number", "У-3"}})["id"];
  const Json a = fx.call("export_closing_document_to_pdf", {act});
  const Json u = fx.call("export_closing_document_to_pdf", {upd});
  ASSERT_EQ(true, a["success"]) << a.dump();
  ASSERT_EQ(true, u["success"]) << u.dump();
  EXPECT_EQ("Акт_15.pdf", a["filename"]);
  EXPECT_EQ("УПД_У-3.pdf", u["filename"]);
  // The match must be at position 0. The five bytes of "%PDF-" fill six characters and part of a
  // seventh, whose last two bits belong to the next byte and are zero for a digit. Without "data"
  // the search runs on an empty string and the check fails.
  EXPECT_EQ(0u, a.value("data", std::string()).find("JVBERi0"));  // "%PDF-" in base64
}

}  // namespace
}  // namespace quillory
