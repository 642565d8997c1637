// The act and the УПД read back from the real PDF with pdftotext: every
// requisite a primary document must carry, the VAT per rate, the columns
// of the УПД with their numbers.
#include "documents/closing_pdf.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/test_support.h"
#include "util/encoding.h"

namespace quillory {
namespace {

using testing::BridgeFixture;
using testing::read_file;

// Every run of whitespace, line breaks included, becomes one space, so a phrase the PDF wraps over
// two lines still matches as one string. The price is that row boundaries are lost; checks on
// table rows use rows() instead.
std::string flat(const std::string& text) {
  return std::regex_replace(text, std::regex("\\s+"), " ");
}

// The layout text with each line's runs of blanks made one: a table row
// stays one line, its cells in the order of the columns.
std::string rows(const std::string& text) {
  // Line breaks stay as they are, so an expected string without one cannot match across two rows.
  return std::regex_replace(text, std::regex("[ \\t]+"), " ");
}

// Sets up a seller in the settings and a buyer in the database. The tests then take one path:
// invoice() stores an invoice, export_pdf() makes a closing document from it and writes the PDF
// into the fixture's directory, and text_of() or info() reads that file back through the external
// pdftotext and pdfinfo.
class ClosingPdf : public ::testing::Test {
 protected:
  ClosingPdf() {
    testing::exec_sql(*fx.db,
                      "INSERT INTO companies (name, inn, kpp, legal_address, director, "
                      "director_position) VALUES ('ООО «Ромашка»', '6901000001', '690101001', "
                      "'170100, г. Тверь, ул. Лесная, д. 1', 'Сидоров С. С.', 'Директор')");
    // The insert names no id, so this relies on the buyer being the first company in the fixture's
    // database.
    company_id = 1;
    // vat_payer is not set here, and the tests that keep these settings expect documents with VAT.
    // A test of an exempt seller has to save the flag itself.
    fx.call("save_settings", {{{"company_name", "ООО «Вектор»"},
                               {"company_inn", "7701234567"},
                               {"company_kpp", "770101001"},
                               {"company_address", "г. Москва, ул. Тверская, д. 7"},
                               {"company_director", "Иванов И. И."},
                               {"company_director_position", "Генеральный директор"},
                               {"company_accountant", "Петрова А. А."}}});
  }

  // Two lines at 22 % and 10 %, VAT inside the prices unless `on_top`.
  int64_t invoice(const std::string& foundation = "", bool on_top = false) {
    Json data{{"company_id", company_id},
              {"number", "СЧ-2026-004"},
              {"date", "2026-02-10"},
              {"foundation", foundation}};
    // The lines are the same whether VAT is inside or on top; only the totals below tell the two
    // cases apart.
    data["items"] = Json::array({Json{{"product_name", "Консультация по учёту"},
                                      {"quantity", 2},
                                      {"unit", "ч"},
                                      {"price", 6100},
                                      {"amount", 12200},
                                      {"vat_rate", 22}},
                                 Json{{"product_name", "Справочник бухгалтера"},
                                      {"quantity", 1},
                                      {"unit", "шт"},
                                      {"price", 1100},
                                      {"amount", 1100},
                                      {"vat_rate", 10}}});
    data["total_amount"] = 13300;
    // Inside the prices: 12200 × 22 / 122 = 2200 and 1100 × 10 / 110 = 100, together 2300. On top:
    // 12200 × 0.22 = 2684 and 1100 × 0.10 = 110, together 2794, which brings 13300 to 16094.
    data["vat_amount"] = on_top ? 2794 : 2300;
    data["total_with_vat"] = on_top ? 16094 : 13300;
    const Json r = fx.call("create_invoice", Json::array({data}));
    // EXPECT and not ASSERT, because gtest's ASSERT macros work only in functions that return
    // void. After a failure the test goes on, with id 0 if the reply has none.
    EXPECT_EQ(true, r["success"]) << r.dump();
    return r.value("id", int64_t(0));
  }

  // Takes `data` by value, so the invoice id is added to a copy and callers pass only the fields
  // their case is about. Number, date and upd_status may be left out.
  std::filesystem::path export_pdf(int64_t invoice_id, Json data) {
    data["invoice_id"] = invoice_id;
    const Json made = fx.call("create_closing_document", Json::array({data}));
    EXPECT_EQ(true, made["success"]) << made.dump();
    const Json r = fx.call("export_closing_document_to_pdf", {made.value("id", int64_t(0))});
    EXPECT_EQ(true, r["success"]) << r.dump();
    const auto path = fx.dir / r.value("filename", std::string("none.pdf"));
    // The export returns the PDF as base64 in its reply; it has to be on disk for the command line
    // tools to open it.
    testing::write_file(path, decode_base64_lenient(r.value("data", std::string())));
    // Any value of the variable, even an empty one, keeps a copy in /tmp for looking at by eye. A
    // later export with the same file name overwrites it.
    if (std::getenv("QUILLORY_KEEP_PDF"))
      std::filesystem::copy_file(path, "/tmp/quillory_" + path.filename().string(),
                                 std::filesystem::copy_options::overwrite_existing);
    return path;
  }

  // With `layout` the cells of a table row stay on one line, which the row checks need. Without it
  // the text comes block by block, which suits the side-by-side blocks of the УПД heading.
  std::string text_of(const std::filesystem::path& pdf, bool layout = true) {
    // Each call reuses the same output file, so the text is read into a string before returning.
    const auto out = fx.dir / "text.txt";
    std::vector<std::string> argv = {"pdftotext"};
    if (layout) argv.push_back("-layout");
    argv.insert(argv.end(), {pdf.string(), out.string()});
    testing::output_of(argv);
    return read_file(out);
  }

  std::string info(const std::filesystem::path& pdf) {
    return testing::output_of({"pdfinfo", pdf.string()});
  }

  BridgeFixture fx;
  int64_t company_id = 0;
};

// Each requisite of a primary document, in the words the act prints it:
// the name and date of the document, who made it, what was done, its
// measure in money and units, the positions and names of those who sign.
TEST_F(ClosingPdf, ActCarriesEveryRequisiteOfAPrimaryDocument) {
  // This invoice has an empty foundation, so the act is expected to name the invoice itself, by
  // number and date, as its basis.
  const auto pdf =
      export_pdf(invoice(), {{"kind", "act"}, {"number", "17"}, {"date", "2026-03-05"}});
  const std::string text = flat(text_of(pdf));
  const char* expected[] = {
      "Акт № 17 от 5 марта 2026 г.",
      "Исполнитель: ООО «Вектор», ИНН 7701234567, КПП 770101001, г. Москва, ул. Тверская, д. 7",
      "Заказчик: ООО «Ромашка», ИНН 6901000001, КПП 690101001, 170100, г. Тверь, ул. Лесная, д. 1",
      "Основание: Счет № СЧ-2026-004 от 10 февраля 2026 г.",
      "№ Наименование работ, услуг Кол-во Ед. Цена Сумма",
      "1 Консультация по учёту 2.0 ч 6 100,00 12 200,00",
      "2 Справочник бухгалтера 1.0 шт 1 100,00 1 100,00",
      "Итого: 13 300,00",
      "В том числе НДС 22 %: 2 200,00",
      "В том числе НДС 10 %: 100,00",
      "Всего оказано услуг 2, на сумму 13 300,00 руб.",
      "Тринадцать тысяч триста рублей 00 копеек",
      "Вышеперечисленные услуги выполнены полностью и в срок. Заказчик претензий по объему, "
      "качеству и срокам оказания услуг не имеет.",
      "ИСПОЛНИТЕЛЬ ЗАКАЗЧИК",
      "Генеральный директор Директор",
      "/ Иванов И. И. /",
      "/ Сидоров С. С. /",
      "М.П. М.П.",
  };
  // Each phrase is looked for on its own; their order on the page is not checked.
  for (const char* e : expected) EXPECT_NE(std::string::npos, text.find(e)) << e << "\n" << text;
  // A4 upright, in points: 210 mm / 25.4 × 72 = 595.276.
  EXPECT_NE(std::string::npos, info(pdf).find("595.276 x 841.89"));
}

// The exempt case still uses an invoice whose lines carry 22 and 10 % and whose VAT is 2300: the
// seller's setting must win, with the sum left at 13300. In the on-top case the tax must be added
// after the total and not be called included.
TEST_F(ClosingPdf, ActVatFollowsTheSellerAndTheInvoice) {
  struct {
    const char* name;
    bool vat_payer, on_top;
    std::string foundation;
    std::vector<const char*> present, absent;
  } cases[] = {
      {"exempt seller",
       false,
       false,
       "",
       {"Без налога (НДС)", "на сумму 13 300,00 руб."},
       {"НДС 22", "НДС 10"}},
      {"VAT on top",
       true,
       true,
       "Договор № 5 от 01.02.2026",
       {"Итого: 13 300,00", "НДС 22 %: 2 684,00", "НДС 10 %: 110,00", "Всего с НДС: 16 094,00",
        "на сумму 16 094,00 руб.", "Шестнадцать тысяч девяносто четыре рубля 00 копеек",
        "Основание: Договор № 5 от 01.02.2026"},
       {"В том числе", "Без налога"}},
  };
  for (const auto& c : cases) {
    // Both cases share one fixture, so each saves its own vat_payer and does not inherit the
    // previous one.
    fx.call("save_settings", {{{"company_name", "ООО «Вектор»"}, {"vat_payer", c.vat_payer}}});
    const std::string text =
        flat(text_of(export_pdf(invoice(c.foundation, c.on_top), {{"kind", "act"}})));
    for (const char* p : c.present)
      EXPECT_NE(std::string::npos, text.find(p)) << c.name << ": " << p << "\n" << text;
    for (const char* a : c.absent)
      EXPECT_EQ(std::string::npos, text.find(a)) << c.name << ": " << a;
  }
}

// The УПД: landscape, the status, the lines (1) to (8) with 5а and 5б, the
// columns with their numbers in the form's order, VAT per line and per rate.
TEST_F(ClosingPdf, UpdHasTheFormsLinesAndColumns) {
  // One invoice serves all three УПД of this test. Its foundation text must be printed as the
  // basis of the transfer.
  const int64_t inv = invoice("Договор № 5 от 01.02.2026");
  for (int status : {1, 2}) {
    const auto pdf = export_pdf(inv, {{"kind", "upd"},
                                      {"number", "У-" + std::to_string(status)},
                                      {"date", "2026-04-02"},
                                      {"upd_status", status}});
    EXPECT_NE(std::string::npos, info(pdf).find("841.89 x 595.276")) << "landscape A4";
    // Without layout pdftotext reads the left block, then the right one.
    const std::string text = flat(text_of(pdf, false));
    const std::string number = "У-" + std::to_string(status);
    const std::vector<std::string> expected = {
        "Универсальный передаточный документ",
        "Статус: " + std::to_string(status),
        "Счет-фактура № " + number + " от 2 апреля 2026 г. (1)",
        "Исправление № -- от -- (1а)",
        "Продавец: ООО «Вектор» (2)",
        "Адрес: г. Москва, ул. Тверская, д. 7 (2а)",
        "ИНН/КПП продавца: 7701234567/770101001 (2б)",
        "Грузоотправитель и его адрес: он же (3)",
        "Грузополучатель и его адрес: ООО «Ромашка», 170100, г. Тверь, ул. Лесная, д. 1 (4)",
        "К платежно-расчетному документу № -- от -- (5)",
        "Документ об отгрузке: № п/п 1-2 № " + number + " от 2 апреля 2026 г. (5а)",
        "(5б)",
        "Покупатель: ООО «Ромашка» (6)",
        "ИНН/КПП покупателя: 6901000001/690101001 (6б)",
        "Валюта: наименование, код Российский рубль, 643 (7)",
        "(8)",
        "Основание передачи (сдачи) / получения (приемки): Договор № 5 от 01.02.2026",
        "Дата отгрузки, передачи (сдачи): 2 апреля 2026 г.",
        "Главный бухгалтер или иное уполномоченное лицо _______________ Петрова А. А.",
    };
    for (const auto& e : expected)
      EXPECT_NE(std::string::npos, text.find(e)) << status << ": " << e << "\n" << text;
  }
  // Each row of the table is one line of the layout text.
  const auto pdf = export_pdf(inv, {{"kind", "upd"}, {"date", "2026-04-02"}});
  const std::string raw = rows(text_of(pdf));
  // Prices are shown without the tax the invoice has inside them: 6100 / 1.22 = 5000 and 1100 /
  // 1.10 = 1000. The net 11000 and the VAT 2300 add up to the invoice's 13300. The order checked
  // is that of the cells within a row.
  const char* in_order[] = {
      "А 1 1а 1б 2 2а 3 4 5 6 7 8 9 10 10а 11 12 12а 13",
      "-- 1 Консультация по учёту -- 356 ч 2.0 5 000,00 10 000,00 без акциза 22 % 2 200,00 "
      "12 200,00 -- -- -- -- -- --",
      "-- 2 Справочник бухгалтера -- 796 шт 1.0 1 000,00 1 000,00 без акциза 10 % 100,00 "
      "1 100,00 -- -- -- -- -- --",
      "Всего к оплате (9) 11 000,00 X 2 300,00 13 300,00",
      "в том числе по ставке 22 % 10 000,00 X 2 200,00 12 200,00",
      "в том числе по ставке 10 % 1 000,00 X 100,00 1 100,00",
  };
  for (const char* e : in_order) EXPECT_NE(std::string::npos, raw.find(e)) << e << "\n" << raw;
}

TEST_F(ClosingPdf, ExemptSellersUpdCarriesNoTax) {
  fx.call("save_settings", {{{"company_name", "ООО «Вектор»"}, {"vat_payer", false}}});
  const std::string raw =
      rows(text_of(export_pdf(invoice(), {{"kind", "upd"}, {"date", "2026-04-02"}})));
  // No upd_status is passed, so the 2 has to come from the seller being exempt.
  EXPECT_NE(std::string::npos, raw.find("Статус: 2")) << raw;
  // With no tax to take out, the price stays 6100, and the sums before and after tax are both
  // 12200.
  EXPECT_NE(std::string::npos,
            raw.find("1 Консультация по учёту -- 356 ч 2.0 6 100,00 12 200,00 без акциза без "
                     "НДС без НДС 12 200,00"))
      << raw;
  EXPECT_NE(std::string::npos, raw.find("Всего к оплате (9) 13 300,00 X без НДС 13 300,00")) << raw;
}

// A long УПД goes on over further sheets with the column header again.
TEST_F(ClosingPdf, LongUpdRepeatsTheHeaderOnEverySheet) {
  Json data{{"company_id", company_id}, {"number", "Д"},      {"date", "2026-02-10"},
            {"total_amount", 12200},    {"vat_amount", 2200}, {"total_with_vat", 12200}};
  data["items"] = Json::array();
  // Sixty lines are meant to overflow one landscape sheet; the test stops below if they do not.
  for (int i = 0; i < 60; ++i)
    data["items"].push_back(Json{{"product_name", "Позиция " + std::to_string(i + 1)},
                                 {"quantity", 1},
                                 {"unit", "шт"},
                                 {"price", 122},
                                 {"amount", 122},
                                 {"vat_rate", 22}});
  const Json r = fx.call("create_invoice", Json::array({data}));
  const auto pdf = export_pdf(r.value("id", int64_t(0)), {{"kind", "upd"}});
  std::smatch m;
  // The match results point into the searched string, so it needs a name and must outlive `m`.
  const std::string pdf_info = info(pdf);
  ASSERT_TRUE(std::regex_search(pdf_info, m, std::regex("Pages:\\s+(\\d+)")));
  const int pages = std::stoi(m[1]);
  ASSERT_GE(pages, 2);
  const std::string all = rows(text_of(pdf));
  EXPECT_NE(std::string::npos, all.find("Позиция 60")) << all;
  // The total follows the lines and not the invoice's own 12200: 60 × 122 = 7320, of which 60 ×
  // 100 = 6000 is net and 1320 is VAT.
  EXPECT_NE(std::string::npos, all.find("Всего к оплате (9) 6 000,00 X 1 320,00 7 320,00")) << all;
  size_t headers = 0;
  // Counts the row of column numbers, stepping one byte past each hit so that the search moves on.
  // One per page means that no sheet lacks the header or has it twice.
  for (size_t at = all.find("А 1 1а 1б 2 2а 3 4 5 6 7 8 9 10 10а 11 12 12а 13");
       at != std::string::npos; at = all.find("А 1 1а 1б", at + 1))
    ++headers;
  EXPECT_EQ(size_t(pages), headers);
  EXPECT_NE(std::string::npos, all.find("Лист 1 из " + std::to_string(pages)));
  EXPECT_NE(std::string::npos, all.find("Продолжение. Лист 2 из " + std::to_string(pages)));
  // The first sheet is not a continuation. The space after the 1 keeps sheets 10 and up from
  // matching.
  EXPECT_EQ(std::string::npos, all.find("Продолжение. Лист 1 "));
}

}  // namespace
}  // namespace quillory
