// The payment QR code read back from the printed invoice by a real decoder
// (zbarimg on a pdftoppm render), as a banking app's camera reads it.
#include <gtest/gtest.h>

#include <string>

#include "support/run_program.h"
#include "support/test_support.h"
#include "util/encoding.h"

namespace quillory {
namespace {

using testing::BridgeFixture;

// Appends whole strings, so a Cyrillic letter is never split; a count of zero gives an empty
// string.
std::string repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A test first saves the seller's details with settings(), then calls printed_code(), which
// creates an invoice, exports it and decodes the picture. Rows of one test share the same bridge,
// database and company.
class PaymentQr : public ::testing::Test {
 protected:
  PaymentQr() { company_id = testing::add_company(*fx.db, "ООО «Ромашка»"); }

  // Starts from a full set of details and lays the given values over it. Sending the full set each
  // time keeps a row from inheriting what the previous one changed or blanked.
  void settings(const Json& values) {
    Json s{{"company_name", "ООО \"Три кита\""},
           {"company_inn", "7701234567"},
           {"company_kpp", "770101001"},
           {"bank_name", "ПАО Сбербанк"},
           {"bank_bik", "044525225"},
           {"bank_corr_account", "30101810400000000225"},
           {"bank_settlement_account", "40702810138250123017"}};
    s.update(values);
    // A failed ASSERT leaves this helper only, and the calling test goes on.
    ASSERT_EQ(true, fx.call("save_settings", Json::array({s}))["success"]);
  }

  // The invoice printed, rendered and read: what the code says, "" when
  // the page holds none.
  std::string printed_code(const Json& invoice) {
    Json data = invoice;
    data["company_id"] = company_id;
    // The item has no price: the sums under test come from the totals in the invoice itself.
    data["items"] = Json::array({Json{{"product_name", "Услуги"}, {"quantity", 1}}});
    const Json created = fx.call("create_invoice", Json::array({data}));
    EXPECT_EQ(true, created["success"]) << created.dump();
    const Json r = fx.call("export_invoice_to_pdf", Json::array({created["id"]}));
    EXPECT_EQ(true, r["success"]) << r.dump();
    const auto pdf = fx.dir / "invoice.pdf";
    testing::write_file(pdf, decode_base64_lenient(r["data"].get<std::string>()));
    // The name goes without an extension because pdftoppm adds .png itself. With -singlefile it
    // renders just the first page and adds no page number, so the code has to be on that page.
    const auto png = fx.dir / "invoice";
    const auto render = testing::run_program(
        {"pdftoppm", "-r", "150", "-png", "-singlefile", pdf.string(), png.string()});
    EXPECT_EQ(0, render.exit_status) << render.err;
    // --raw drops the symbol type zbarimg would print before the data, and -Sbinary keeps it from
    // converting the character set, so the Cyrillic bytes are compared as encoded.
    const auto read =
        testing::run_program({"zbarimg", "--raw", "-q", "-Sbinary", png.string() + ".png"});
    if (read.exit_status == 4) return "";  // no code found
    EXPECT_EQ(0, read.exit_status) << read.err;
    std::string text = read.out;
    // At most one line feed is cut, leaving the payload alone for the comparison.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  BridgeFixture fx;
  int64_t company_id = 0;
};

// The fields between the name and the sum, in the order the code must hold them. Rows that change
// the bank's name or blank the KPP spell them out instead.
constexpr const char* kBank =
    "|PersonalAcc=40702810138250123017|BankName=ПАО Сбербанк|BIC=044525225"
    "|CorrespAcc=30101810400000000225|PayeeINN=7701234567|KPP=770101001";

// Sum is total_with_vat in kopecks: 1220.61 gives 122061, whatever total_amount says. The date
// turns from 2026-01-09 into 09.01.2026. A «|» separates fields, so it is dropped from values, and
// an empty KPP takes its whole field away.
TEST_F(PaymentQr, TheCodeOnTheInvoiceSaysWhatToPay) {
  // Runs to 210 characters: 5 before the repeats, 12 times 17, and the closing quote. The cut at
  // 160 leaves 5, nine full repeats (153) and the two letters «Дл». The purpose is cut likewise:
  // 18 characters of wording and 192 of the number make 210.
  const std::string long_name = "ООО «" + repeat("Длинное название ", 12) + "»";
  struct {
    const char* name;
    Json settings;
    Json invoice;
    std::string payload;
  } cases[] = {
      {"НДС в том числе", Json::object(),
       Json{{"number", "СЧ-2026-001"},
            {"date", "2026-01-09"},
            {"total_amount", 1220},
            {"vat_amount", 220},
            {"total_with_vat", 1220}},
       std::string("ST00012|Name=ООО \"Три кита\"") + kBank +
           "|Sum=122000|Purpose=Оплата по счету № СЧ-2026-001 от 09.01.2026, в т.ч. НДС "
           "220.00 руб."},
      {"НДС сверху, копейки", Json::object(),
       Json{{"number", "СЧ-2026-002"},
            {"date", "2026-02-28"},
            {"total_amount", 1000.5},
            {"vat_amount", 220.11},
            {"total_with_vat", 1220.61}},
       std::string("ST00012|Name=ООО \"Три кита\"") + kBank +
           "|Sum=122061|Purpose=Оплата по счету № СЧ-2026-002 от 28.02.2026, в т.ч. НДС "
           "220.11 руб."},
      {"без НДС", Json::object(),
       Json{{"number", "15"},
            {"date", "2026-03-01"},
            {"total_amount", 500},
            {"total_with_vat", 500}},
       std::string("ST00012|Name=ООО \"Три кита\"") + kBank +
           "|Sum=50000|Purpose=Оплата по счету № 15 от 01.03.2026, без НДС"},
      {"«|» в названии и кавычки-ёлочки",
       Json{{"company_name", "ООО «Рога|Копыта»"}, {"bank_name", "АО «Банк|Точка»"}},
       Json{{"number", "А|7"}, {"date", "2026-01-09"}, {"total_with_vat", 10}},
       "ST00012|Name=ООО «РогаКопыта»|PersonalAcc=40702810138250123017|BankName=АО "
       "«БанкТочка»|BIC=044525225|CorrespAcc=30101810400000000225|PayeeINN=7701234567|KPP="
       "770101001|Sum=1000|Purpose=Оплата по счету № А7 от 09.01.2026, без НДС"},
      {"длинные названия обрезаются по буквам",
       Json{{"company_name", long_name},
            {"bank_name", "ПАО «Очень длинное название банка для проверки длины»"},
            {"company_kpp", ""}},
       Json{{"number", repeat("Ж", 250)}, {"date", "2026-01-09"}, {"total_with_vat", 1}},
       // 160 characters of the name, 45 of the bank's, 210 of the purpose.
       "ST00012|Name=ООО «" + repeat("Длинное название ", 9) + "Дл" +
           "|PersonalAcc=40702810138250123017|BankName=ПАО «Очень длинное название банка для "
           "проверк|BIC=044525225|CorrespAcc=30101810400000000225|PayeeINN=7701234567|Sum=100|"
           "Purpose=Оплата по счету № " +
           repeat("Ж", 192)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before printed_code(), as the export draws on the saved details.
    settings(c.settings);
    EXPECT_EQ(c.payload, printed_code(c.invoice));
  }
}

// Without the account, the BIK or the bank's name there is nothing a bank
// app could pay to: the invoice prints without a code and without a word.
TEST_F(PaymentQr, NoCodeWithoutTheBankDetails) {
  for (const char* missing : {"bank_settlement_account", "bank_bik", "bank_name"}) {
    SCOPED_TRACE(missing);
    // Blanks one detail and restores the other two, so each is shown to be enough on its own to
    // suppress the code.
    settings(Json{{missing, ""}});
    // printed_code() also expects the creation and the export to succeed, so a missing detail must
    // not stop the invoice.
    EXPECT_EQ("",
              printed_code(Json{{"number", "1"}, {"date", "2026-01-09"}, {"total_with_vat", 10}}));
  }
}

}  // namespace
}  // namespace quillory
