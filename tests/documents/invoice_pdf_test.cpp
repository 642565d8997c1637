/*
 * Checks the invoice PDF at three depths: the formatting helpers on their own, render_invoice_pdf
 * on invoices built in memory, and the bridge call export_invoice_to_pdf on invoices stored in a
 * database. Finished PDFs are judged from outside, by running pdftotext, pdfinfo, pdffonts and
 * pdftoppm, so those programs have to be installed. The database tests share one path: write the
 * seller's settings, create an invoice through the bridge, export it, save the decoded bytes, then
 * search the extracted text. White space is flattened before most of these searches, and tests
 * about page breaks read the pages separately.
 */
#include "documents/invoice_pdf.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "api/exposed.h"
#include "support/test_support.h"
#include "util/encoding.h"

namespace quillory {
namespace {

using testing::BridgeFixture;
using testing::read_file;

// Rounding has to come before grouping: 999.999 rounds to 1000.00, and only then gains its
// thousands blank. The minus sign stays outside the grouping, as in -1 234,50.
TEST(InvoiceFormats, Money) {
  struct {
    double value;
    const char* expected;
  } cases[] = {
      {1234567.5, "1 234 567,50"}, {0.0, "0,00"},
      {-1234.5, "-1 234,50"},      {999.999, "1 000,00"},
      {100.0, "100,00"},           {12.345, "12,35"},  // 12.345 is 12.3450000000000006
      {1000.0, "1 000,00"},        {0.1, "0,10"},
      {123456.0, "123 456,00"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, fmt_money(c.value)) << c.value;
}

// A text that is not a real calendar date comes back unchanged. So 2024-02-29 is put into words
// but 2025-02-29 is not, 2025 being no leap year. One-digit months and days are accepted, while a
// two-digit year, a three-digit month or anything after the day is refused. The year keeps its
// leading zero, the day loses it.
TEST(InvoiceFormats, DateInWordsOnlyForIsoDates) {
  struct {
    const char* text;
    const char* expected;
  } cases[] = {
      {"2025-01-28", "28 января 2025 г."},
      {"2025-03-05", "5 марта 2025 г."},
      {"2025-3-5", "5 марта 2025 г."},
      {"2024-12-31", "31 декабря 2024 г."},
      {"2024-02-29", "29 февраля 2024 г."},
      {"2025-02-29", "2025-02-29"},
      {"28.01.2025", "28.01.2025"},
      {"", ""},
      {"2025-13-01", "2025-13-01"},
      {"2025-01-28T10:00", "2025-01-28T10:00"},
      {"25-01-28", "25-01-28"},
      {"2025-001-28", "2025-001-28"},
      {"0999-01-05", "5 января 0999 г."},
      {"2025-1-", "2025-1-"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, fmt_date(c.text)) << c.text;
}

// One decimal is the minimum, not a limit: 3.0 keeps its zero, and 1.25 keeps both digits.
TEST(InvoiceFormats, QuantityKeepsOneDecimal) {
  struct {
    double value;
    const char* expected;
  } cases[] = {{1.0, "1.0"}, {3.0, "3.0"},           {2.5, "2.5"},   {0.0, "0.0"},
               {0.1, "0.1"}, {100000.0, "100000.0"}, {1.25, "1.25"}, {-2.0, "-2.0"}};
  for (const auto& c : cases) EXPECT_EQ(c.expected, fmt_decimal(c.value)) << c.value;
}

// Rendering without the database, for the tests of size and threads.
Invoice invoice_of(int lines, const std::string& name = "Услуга по договору") {
  Invoice inv;
  inv.number = "П-" + std::to_string(lines);
  inv.date = "2025-03-05";
  inv.buyer_name = "ООО «Покупатель»";
  // Agrees with the lines below, each being one unit at 100: three lines give 300. The other
  // totals keep the defaults of Invoice.
  inv.total_with_vat = lines * 100.0;
  for (int i = 1; i <= lines; ++i) {
    InvoiceItem item;
    // The number makes each name differ, so a lost or swapped line would change the extracted
    // text.
    item.product_name = name + " " + std::to_string(i);
    item.quantity = 1;
    item.unit = "шт";
    item.price = item.amount = 100;
    inv.items.push_back(item);
  }
  return inv;
}

// Holds what rendering needs without a database: default settings and a temporary directory for
// the files that pdftotext reads and writes.
class InvoiceRender : public ::testing::Test {
 protected:
  std::string text_of(const std::string& pdf_bytes) {
    // The counter gives each PDF its own name, while render.txt is overwritten by the next call.
    // Neither is guarded by a lock, so call text_of from the test's own thread, after any workers
    // are joined.
    const auto pdf = dir / ("render_" + std::to_string(++files) + ".pdf");
    testing::write_file(pdf, pdf_bytes);
    const auto out = dir / "render.txt";
    testing::output_of({"pdftotext", "-layout", pdf.string(), out.string()});
    return read_file(out);
  }
  static size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // The search resumes one byte on, not one match on. For a single UTF-8 letter this still
    // counts exactly: Ж takes two bytes, and its second byte cannot begin another match.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }
  testing::TempDir dir;
  Settings settings;
  int files = 0;
};

// An unbroken word, however long, is printed up to 300 characters and cut
// there with "…"; the layout of what is left stays quick. Once took ten
// seconds for 200 KB and never finished for 10 MB.
TEST_F(InvoiceRender, AnOverlongWordIsCutAndQuick) {
  struct {
    size_t bytes;
    double seconds;  // generous bounds: the work is a few milliseconds
  } cases[] = {{200 * 1024, 1.0}, {10 * 1024 * 1024, 5.0}};
  // The sizes are in bytes, so the smaller case is 204800 / 2 = 102400 letters, far over the limit
  // of 300.
  for (const auto& c : cases) {
    std::string word;
    word.reserve(c.bytes);
    while (word.size() < c.bytes) word += "Ж";  // two bytes a character
    Invoice inv = invoice_of(1);
    // The same word goes into three fields, alone, between two other words and with a tail, which
    // is why the checks below expect three cuts.
    inv.buyer_name = word;
    inv.items[0].product_name = "Товар " + word + " после";
    inv.foundation = word + "x";  // the cut keeps whole characters
    // Only the rendering is timed; building the word and running pdftotext stay outside the
    // measure.
    const auto t0 = std::chrono::steady_clock::now();
    const std::string pdf = render_invoice_pdf(inv, std::nullopt, settings);
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(took, c.seconds) << c.bytes << " bytes";
    const std::string text = text_of(pdf);
    // One "…" for each of the three fields. The count also relies on the fixed text of the invoice
    // having no such sign.
    EXPECT_EQ(3u, count(text, "…")) << c.bytes;
    EXPECT_EQ(3u * 300u, count(text, "Ж")) << c.bytes;            // 300 characters of each
    EXPECT_NE(std::string::npos, text.find("после")) << c.bytes;  // the next word stays
    // The x stood after the last Ж of the foundation, past the cut, so it must not be printed. The
    // check needs the rest of the page to be free of a Latin x.
    EXPECT_EQ(std::string::npos, text.find("x")) << c.bytes;
  }
}

// Words up to 300 characters print whole; cutting counts characters, not bytes.
TEST_F(InvoiceRender, WordsUpToTheLimitPrintWhole) {
  Invoice inv = invoice_of(1);
  // Exactly at the limit, so nothing is cut. The Latin capitals Q, W and Z appear nowhere else on
  // the page, which lets the letters be counted over the whole text.
  inv.buyer_name = std::string(300, 'Q');
  // The limit applies to a word, not to a field: 150 + 300 letters parted by a blank all print,
  // giving the 450 counted below.
  inv.foundation = std::string(150, 'W') + " " + std::string(300, 'W');
  // One letter over the limit: 300 are printed and the last is replaced by the only "…" of the
  // document.
  inv.items[0].product_name = std::string(301, 'Z');
  const std::string text = text_of(render_invoice_pdf(inv, std::nullopt, settings));
  EXPECT_EQ(300u, count(text, "Q"));
  EXPECT_EQ(450u, count(text, "W"));
  EXPECT_EQ(300u, count(text, "Z"));
  EXPECT_EQ(1u, count(text, "…"));
}

// Exports on several threads at once give the same document as one alone.
TEST_F(InvoiceRender, ThreadsRenderSideBySide) {
  const Invoice small = invoice_of(3), large = invoice_of(40);
  // The reference texts are made before any thread starts, so they show what a lone export gives.
  const std::string small_alone = text_of(render_invoice_pdf(small, std::nullopt, settings));
  const std::string large_alone = text_of(render_invoice_pdf(large, std::nullopt, settings));
  // Sized before the threads start and never resized, so each thread writes to its own element
  // without a lock.
  std::vector<std::string> pdfs(4);
  std::vector<std::thread> threads;
  // The index is captured by value because the loop goes on changing it. Even threads render the
  // small invoice and odd ones the large, three times over, so that different documents overlap;
  // the last round's bytes are kept.
  for (size_t t = 0; t < pdfs.size(); ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round)
        pdfs[t] = render_invoice_pdf(t % 2 ? large : small, std::nullopt, settings);
    });
  for (auto& t : threads) t.join();
  // The extracted text is compared, not the bytes of the PDFs, and only after the join has made
  // the results visible here.
  for (size_t t = 0; t < pdfs.size(); ++t)
    EXPECT_EQ(t % 2 ? large_alone : small_alone, text_of(pdfs[t])) << "thread " << t;
}

// A long export does not hold up a small one started after it.
TEST_F(InvoiceRender, ASlowExportDoesNotBlockASmallOne) {
  // The large invoice must take clearly longer than the pause below plus the small export. If
  // rendering becomes much faster, raise the 4000, or the test will fail without any blocking.
  const Invoice huge = invoice_of(4000), small = invoice_of(2);
  std::atomic<bool> started{false}, huge_done{false};
  std::thread slow([&] {
    started = true;
    render_invoice_pdf(huge, std::nullopt, settings);
    huge_done = true;
  });
  while (!started) std::this_thread::yield();
  // The flag is set just before rendering begins, so the pause gives the slow export time to get
  // well into its work, where a shared lock would be held.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const std::string pdf = render_invoice_pdf(small, std::nullopt, settings);
  // Has to be read before the join, after which huge_done is true in any case.
  const bool small_first = !huge_done;
  // Joined before the checks: a std::thread destroyed while joinable ends the program, and the
  // thread uses locals of this test by reference.
  slow.join();
  EXPECT_TRUE(small_first) << "the small export waited for the large one";
  EXPECT_NE(std::string::npos, text_of(pdf).find("Всего наименований 2,"));
}

// All runs of white space as one blank, so that checks do not depend on
// where pdftotext puts columns and line breaks.
std::string flat(const std::string& text) {
  // The form feeds that pdftotext puts between pages count as white space too, so page limits
  // vanish here. Split the text into pages first where they matter.
  return std::regex_replace(text, std::regex("\\s+"), " ");
}

// Every test gets a bridge and database of its own holding one company. No settings are written
// here, so a test that exports calls set_settings first.
class InvoicePdf : public ::testing::Test {
 protected:
  InvoicePdf() {
    Connection conn = fx.db->get_connection();
    Statement st(conn, "INSERT INTO companies (name, inn, legal_address) VALUES (?, ?, ?)");
    st.bind_all("ООО «Ромашка»", "6901000001", "170100, г. Тверь, ул. Лесная, д. 1");
    st.run();
    // Read on the same connection that did the insert, since SQLite keeps the last row id per
    // connection.
    company_id = conn.last_insert_rowid();
  }

  void set_settings(const std::string& bank_name, const std::string& accountant) {
    Connection conn = fx.db->get_connection();
    // Clearing first leaves exactly one row, whatever was there before.
    conn.exec("DELETE FROM settings");
    Statement st(conn,
                 "INSERT INTO settings (company_name, company_inn, company_kpp, company_address, "
                 "company_phone, company_director, company_accountant, bank_name, bank_bik, "
                 "bank_corr_account, bank_settlement_account) "
                 "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // The quotes and the ampersand in the name show that such characters reach the page as typed.
    // The VAT status is not among the columns, so it takes the column's default.
    st.bind_all("ООО \"Вектор & Ко\"", "7701234567", "770101001", "г. Москва, ул. Тверская, д. 7",
                "+7 495 123-45-67", "Иванов И. И.", accountant, bank_name, "044525974",
                "30101810145250000974", "40702810510000012345");
    st.run();
  }

  // Takes the object by value, so adding the company does not change the caller's copy.
  int64_t create(Json data) {
    data["company_id"] = company_id;
    const Json r = fx.call("create_invoice", Json::array({data}));
    EXPECT_EQ(true, r["success"]) << r.dump();
    // An id of 0 stands for a reply without one; the check above has then normally failed already.
    return r.value("id", int64_t(0));
  }

  // Quantity, price and amount are fixed, so tests vary only the name, the rate and the unit.
  static Json line(const std::string& name, double vat_rate, const std::string& unit = "шт") {
    return Json{{"product_name", name}, {"quantity", 1}, {"unit", unit},
                {"price", 100},         {"amount", 100}, {"vat_rate", vat_rate}};
  }

  // Exports through the bridge and writes the PDF into the test directory.
  std::filesystem::path export_pdf(int64_t id, Json* reply = nullptr) {
    // The whole reply is handed back on request, for callers that also check fields such as the
    // file name.
    const Json r = fx.call("export_invoice_to_pdf", {id});
    if (reply) *reply = r;
    EXPECT_EQ(true, r["success"]) << r.dump();
    // The id in the name keeps several exports of one test apart.
    const auto path = fx.dir / ("invoice_" + std::to_string(id) + ".pdf");
    testing::write_file(path, decode_base64_lenient(r.value("data", std::string())));
    // QUILLORY_KEEP_PDF=1 leaves a copy in /tmp to look at.
    if (std::getenv("QUILLORY_KEEP_PDF"))
      std::filesystem::copy_file(
          path,
          std::string("/tmp/quillory_") +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
              std::to_string(id) + ".pdf",
          std::filesystem::copy_options::overwrite_existing);
    return path;
  }

  std::string pdf_text(const std::filesystem::path& pdf, int page = 0) {
    const auto out = fx.dir / "text.txt";
    std::vector<std::string> argv = {"pdftotext", "-layout"};
    // Page 0 means the whole document. Otherwise the same number is given as first and last page;
    // pdftotext counts from 1.
    if (page) argv.insert(argv.end(), {"-f", std::to_string(page), "-l", std::to_string(page)});
    argv.insert(argv.end(), {pdf.string(), out.string()});
    testing::output_of(argv);
    return read_file(out);
  }

  int page_count(const std::filesystem::path& pdf) {
    std::smatch m;
    // Kept in a named variable because the match results point into this string and are read after
    // the search.
    const std::string info = testing::output_of({"pdfinfo", pdf.string()});
    // Output without a page count gives 0, which fails the callers' checks instead of throwing.
    if (!std::regex_search(info, m, std::regex("Pages:\\s+(\\d+)"))) return 0;
    return std::stoi(m[1]);
  }

  BridgeFixture fx;
  int64_t company_id = 0;
};

TEST_F(InvoicePdf, PrintsThePaymentInvoice) {
  set_settings("ПАО Сбербанк", "Петрова А. А.");
  Json data{{"number", "СЧ-2025-007"},
            {"date", "2025-01-28"},
            {"buyer_name", "ООО «Рога & Копыта»"},
            {"buyer_inn", "5001000002"},
            {"buyer_kpp", "500101001"},
            {"buyer_address", "г. Химки, ул. Новая, д. 3"},
            {"foundation", "Договор № 5 от 10.01.2025"},
            {"total_amount", 1028.75},
            {"vat_amount", 205.75},
            {"total_with_vat", 1234.5}};
  // The sums agree with the totals above: 3 × 300 = 900 and 2.5 × 51.5 = 128.75 make 1028.75, and
  // 20% of that is 205.75, so 1234.50 is due. The empty unit is there to be printed as "---", and
  // the angle brackets must not be taken for markup.
  data["items"] = {Json{{"product_name", "Разработка сайта"},
                        {"quantity", 3},
                        {"unit", ""},
                        {"price", 300},
                        {"amount", 900},
                        {"vat_rate", 20}},
                   Json{{"product_name", "Кабель <UTP> 5e"},
                        {"quantity", 2.5},
                        {"unit", "м"},
                        {"price", 51.5},
                        {"amount", 128.75},
                        {"vat_rate", 20}}};
  Json reply;
  const auto pdf = export_pdf(create(data), &reply);
  EXPECT_EQ("Счет_СЧ-2025-007.pdf", reply["filename"]);
  EXPECT_EQ("%PDF-", read_file(pdf).substr(0, 5));

  const std::string text = flat(pdf_text(pdf));
  // Each fragment is searched for on its own, so this proves presence, not the order of the
  // fragments on the page.
  for (const char* expected : {
           "БИК 044525974",
           "Сч. № 30101810145250000974",
           "ИНН 7701234567 КПП 770101001",
           "Сч. № 40702810510000012345",
           "Банк",
           "получателя",
           "Получатель",
           "Счет на оплату № СЧ-2025-007 от 28 января 2025 г.",
           "Поставщик (Исполнитель): ООО \"Вектор & Ко\", ИНН 7701234567, КПП 770101001, г. "
           "Москва, ул. Тверская, д. 7, тел.: +7 495 123-45-67",
           "Покупатель (Заказчик): ООО «Рога & Копыта», ИНН 5001000002, КПП 500101001, г. "
           "Химки, ул. Новая, д. 3",
           "Основание: Договор № 5 от 10.01.2025",
           "№ Товары (работы, услуги) Кол-во Ед. Цена Сумма",
           "1 Разработка сайта 3.0 --- 300,00 900,00",
           "2 Кабель <UTP> 5e 2.5 м 51,50 128,75",
           "Итого: 1 028,75",
           "Итого: 1 028,75 НДС: 205,75 Всего к оплате: 1 234,50",
           "Всего наименований 2, на сумму 1 234,50 руб.",
           "Одна тысяча двести тридцать четыре рубля 50 копеек",
           "Оплата данного счета означает согласие Заказчика с условиями оказания услуг:",
           "1. Исполнитель обязуется оказать Заказчику услуги, а Заказчик обязуется их принять "
           "и оплатить.",
           "2. Сведения об оказываемых услугах содержатся в настоящем счете.",
           "реквизитов настоящего счета.",
           "4. Приемка оказанных услуг осуществляется путем подписания Заказчиком и "
           "Исполнителем акта об оказании услуг.",
           "Руководитель Иванов И. И. _______________",
           "Бухгалтер Петрова А. А. _______________",
       })
    EXPECT_NE(std::string::npos, text.find(expected)) << expected << "\n" << text;
  // The bank's name as typed: no legal form or town of our own around it;
  // VAT charged on top is not "included" in the total.
  for (const char* absent : {"АО \"", "\"ПАО Сбербанк\"", "В том числе"})
    EXPECT_EQ(std::string::npos, text.find(absent)) << absent << "\n" << text;
  // The first printed characters of the page must be the bank's name itself, with nothing put in
  // front of it.
  EXPECT_EQ(text.find_first_not_of(' '), text.find("ПАО Сбербанк "))
      << text;  // the cell's first line
  EXPECT_EQ(1, page_count(pdf));

  // The font is embedded, and bold runs use the bold face.
  const std::string font_list = testing::output_of({"pdffonts", pdf.string()});
  EXPECT_NE(std::string::npos, font_list.find("DejaVuSans-Bold")) << font_list;
  // The white space after the name tells the regular face from DejaVuSans-Bold, where a hyphen
  // follows.
  EXPECT_TRUE(std::regex_search(font_list, std::regex("DejaVuSans\\s"))) << font_list;
}

// With no accountant the director's name is printed for both. With no buyer the company's name and
// address step in, but not its INN, although the company has one: the labels stay with nothing
// after them.
TEST_F(InvoicePdf, EmptyValuesFallBack) {
  set_settings("", "");
  Json data{{"number", "7"}, {"date", ""}, {"total_with_vat", 100}};
  data["items"] = {line("Услуга", 20)};
  const std::string text = flat(pdf_text(export_pdf(create(data))));
  for (const char* expected : {
           "БИК 044525974",
           "Бухгалтер Иванов И. И. _______________",
           "Покупатель (Заказчик): ООО «Ромашка», ИНН , КПП , 170100, г. Тверь, ул. Лесная, "
           "д. 1",
           "Счет на оплату № 7 от ",
           "Сто рублей 00 копеек",
       })
    EXPECT_NE(std::string::npos, text.find(expected)) << expected << "\n" << text;
  // No bank named: none is made up.
  for (const char* absent : {"ТБанк", "АО \"", "\"\""})
    EXPECT_EQ(std::string::npos, text.find(absent)) << absent << "\n" << text;

  // A date not in ISO form prints as typed.
  Json dotted{{"number", "8"}, {"date", "28.01.2025"}};
  EXPECT_NE(std::string::npos,
            flat(pdf_text(export_pdf(create(dotted)))).find("Счет на оплату № 8 от 28.01.2025"));
}

// The rates are looked at first: if there are lines and none has a rate above zero, no tax is
// printed even when the totals differ, as with 275 and 330. Otherwise the totals decide: equal
// ones mean VAT is included, a larger total_with_vat means it was charged on top. An invoice with
// no lines does not count as untaxed.
TEST_F(InvoicePdf, VatLineFollowsTheRatesAndTheTotals) {
  set_settings("Точка", "");
  struct {
    std::vector<double> rates;
    double total_amount, total_with_vat;
    const char* expected;
    const char* absent;
  } cases[] = {
      {{0, 0}, 0, 0, "Без налога (НДС) -", "НДС:"},
      {{-1}, 0, 0, "Без налога (НДС) -", "НДС:"},
      {{0, 0}, 275, 330, "Без налога (НДС) -", "НДС:"},
      {{0, 20}, 0, 0, "В том числе НДС: 55,00", "Без налога"},
      {{10}, 0, 0, "В том числе НДС: 55,00", "Без налога"},
      {{}, 0, 0, "В том числе НДС: 55,00", "Без налога"},
      // VAT inside the total, and VAT charged on top of it.
      {{20}, 330, 330, "В том числе НДС: 55,00", "Без налога"},
      {{20}, 275, 330, "Итого: 275,00 НДС: 55,00 Всего к оплате: 330,00", "В том числе"},
      {{0, 20}, 0.3, 0.1 + 0.2, "В том числе НДС: 55,00", "Без налога"},  // float noise
  };
  for (const auto& c : cases) {
    // The tax is 55 in every case, even where no tax may be printed, so the wording depends on the
    // rates and totals alone. In the last case 0.1 + 0.2 is slightly more than 0.3 as a double, so
    // the totals cannot be compared exactly.
    Json data{{"number", "НДС"},
              {"vat_amount", 55},
              {"total_amount", c.total_amount},
              {"total_with_vat", c.total_with_vat}};
    data["items"] = Json::array();
    for (double rate : c.rates) data["items"].push_back(line("Позиция", rate));
    const std::string text = flat(pdf_text(export_pdf(create(data))));
    const std::string label = Json(c.rates).dump() + " " + std::to_string(c.total_amount) + " " +
                              std::to_string(c.total_with_vat);
    EXPECT_NE(std::string::npos, text.find(c.expected)) << label << "\n" << text;
    EXPECT_EQ(std::string::npos, text.find(c.absent)) << label;
    // For the case without rates this expects a count of 0, and the table header below is still
    // printed.
    EXPECT_NE(std::string::npos,
              text.find("Всего наименований " + std::to_string(c.rates.size()) + ","))
        << label;
    EXPECT_NE(std::string::npos, text.find("№ Товары (работы, услуги) Кол-во Ед. Цена Сумма"));
  }
}

// A company exempt from VAT prints no tax whatever rate its lines carry.
TEST_F(InvoicePdf, ExemptSellerPrintsNoTax) {
  set_settings("Точка", "");
  // Must follow set_settings, which replaces the row and would undo this update.
  testing::exec_sql(*fx.db, "UPDATE settings SET vat_payer = 0");
  // Equal totals and a line taxed at 22 would otherwise give "В том числе НДС: 18,00"; the
  // seller's status has to win over both.
  Json data{{"number", "БН"}, {"vat_amount", 18}, {"total_amount", 100}, {"total_with_vat", 100}};
  data["items"] = Json::array({line("Позиция", 22)});
  const std::string text = flat(pdf_text(export_pdf(create(data))));
  EXPECT_NE(std::string::npos, text.find("Без налога (НДС)")) << text;
  // The colon matters: the "Без налога (НДС)" line has a bracket after the letters, so it does not
  // match.
  EXPECT_EQ(std::string::npos, text.find("НДС:")) << text;
}

TEST_F(InvoicePdf, ManyLinesFlowOntoFurtherPagesWithTheHeaderRepeated) {
  set_settings("Точка", "");
  Json data{{"number", "150"}, {"total_with_vat", 15000}};
  data["items"] = Json::array();
  // The name repeats the position, so the printed row number can be compared with the line it
  // belongs to.
  for (int i = 1; i <= 150; ++i) data["items"].push_back(line("Позиция " + std::to_string(i), 20));
  const auto pdf = export_pdf(create(data));
  const int pages = page_count(pdf);
  ASSERT_GE(pages, 3);
  int last_seen = 0;
  int pages_with_rows = 0;
  for (int page = 1; page <= pages; ++page) {
    const std::string text = pdf_text(pdf, page);
    // Every line once, in order, none lost at a page break.
    std::regex row("(\\d+)\\s+Позиция (\\d+)\\s");
    int rows = 0;
    // The iterator keeps a pointer to the regex, so the regex has to be a named object that
    // outlives the loop.
    for (auto it = std::sregex_iterator(text.begin(), text.end(), row);
         it != std::sregex_iterator(); ++it, ++rows) {
      EXPECT_EQ((*it)[1], (*it)[2]);
      // last_seen carries over from page to page, so a line dropped or printed twice at a page
      // break shows up here.
      EXPECT_EQ(last_seen + 1, std::stoi((*it)[2])) << "page " << page;
      last_seen = std::stoi((*it)[2]);
    }
    // A page may hold only the totals and signatures, and then needs no table header.
    if (rows == 0) continue;
    ++pages_with_rows;
    // The header row heads the table on every page it runs over.
    const auto header = text.find("Товары (работы, услуги)");
    EXPECT_NE(std::string::npos, header) << "page " << page;
    // Compares with the first row on the page: a header printed lower down would not pass.
    EXPECT_LT(header, text.find("Позиция")) << "page " << page;
  }
  EXPECT_EQ(150, last_seen);
  EXPECT_GE(pages_with_rows, 3);
  const std::string all = flat(pdf_text(pdf));
  EXPECT_NE(std::string::npos, all.find("Всего наименований 150, на сумму 15 000,00 руб."));
  EXPECT_NE(std::string::npos, all.find("Пятнадцать тысяч рублей 00 копеек"));
  EXPECT_NE(std::string::npos, flat(pdf_text(pdf, pages)).find("Руководитель"));
}

// Whatever the number of lines, the totals, the amount in words and the
// signatures stand on one page, and a multi-page invoice numbers its pages
// «Страница N из M» (a one-page invoice has no number). The range of line
// counts crosses every page end a short invoice can meet.
TEST_F(InvoicePdf, TotalsWordsAndSignaturesStayTogetherAndPagesAreNumbered) {
  set_settings("Точка", "");
  bool some_multi_page = false;
  for (int lines = 25; lines <= 75; ++lines) {
    // A multiple of 100 makes the amount in words end in "рублей 00 копеек" for every count, which
    // lets one fixed fragment be searched for below.
    Json data{{"number", "N" + std::to_string(lines)}, {"total_with_vat", 100 * lines}};
    data["items"] = Json::array();
    for (int i = 1; i <= lines; ++i)
      data["items"].push_back(line("Позиция " + std::to_string(i), 20));
    const auto pdf = export_pdf(create(data));
    const int pages = page_count(pdf);
    std::vector<std::string> sheets;
    const std::string all = pdf_text(pdf);
    // Cuts the text at form feeds, one sheet per page. When none is left, the end of the text
    // closes the sheet and the loop stops; a form feed at the very end adds no empty sheet.
    for (size_t from = 0, ff; from < all.size(); from = ff + 1) {
      ff = all.find('\f', from);
      if (ff == std::string::npos) ff = all.size();
      sheets.push_back(flat(all.substr(from, ff - from)));
    }
    // Stops the test before sheets is indexed by page number below.
    ASSERT_GE(sheets.size(), size_t(pages)) << lines;
    const std::string& last = sheets[pages - 1];
    for (const char* together :
         {"Итого:", "Всего к оплате:", "рублей 00 копеек", "Руководитель", "Бухгалтер"})
      EXPECT_NE(std::string::npos, last.find(together)) << lines << " lines: " << together << "\n"
                                                        << last;
    for (int page = 1; page <= pages; ++page) {
      const std::string number =
          "Страница " + std::to_string(page) + " из " + std::to_string(pages);
      if (pages > 1)
        EXPECT_NE(std::string::npos, sheets[page - 1].find(number)) << lines << " " << number;
      else
        EXPECT_EQ(std::string::npos, sheets[0].find("Страница")) << lines;
    }
    some_multi_page = some_multi_page || pages > 1;
  }
  // Without a multi-page invoice in the range, the page numbers would never have been checked.
  EXPECT_TRUE(some_multi_page);
}

// An invoice without a foundation prints no empty «Основание:» line.
TEST_F(InvoicePdf, NoFoundationLineWithoutAFoundation) {
  set_settings("Точка", "");
  struct {
    const char* foundation;
    bool printed;
  } cases[] = {{"", false}, {"Договор № 5", true}};
  for (const auto& c : cases) {
    Json data{{"number", "F"}, {"foundation", c.foundation}};
    data["items"] = {line("Услуга", 20)};
    const std::string text = flat(pdf_text(export_pdf(create(data))));
    // Searched without the colon, so a bare label would be caught as well.
    EXPECT_EQ(c.printed, text.find("Основание") != std::string::npos) << c.foundation << "\n"
                                                                      << text;
  }
}

// A line whose name alone is longer than a page continues on the next page
// instead of being cut off.
TEST_F(InvoicePdf, ALineTallerThanAPageContinues) {
  set_settings("Точка", "");
  std::string name;
  // Each word is far below the 300-character limit, so the name is wrapped over many rows and not
  // shortened.
  for (int i = 1; i <= 900; ++i) name += "слово" + std::to_string(i) + " ";
  Json data{{"number", "long"}};
  data["items"] = {line(name, 20), line("После длинной", 20)};
  const auto pdf = export_pdf(create(data));
  EXPECT_GE(page_count(pdf), 2);
  const std::string text = flat(pdf_text(pdf));
  // Samples the start, middle and end of the name, then the line after it. The blank after each
  // number keeps "слово1 " from matching "слово10".
  for (const char* word : {"слово1 ", "слово450 ", "слово900 ", "После длинной"})
    EXPECT_NE(std::string::npos, text.find(word)) << word;
}

// A viewer can draw the file: poppler renders page 1 into a picture.
TEST_F(InvoicePdf, RendersAsAnImage) {
  set_settings("Точка", "");
  Json data{{"number", "1"}, {"date", "2025-03-05"}};
  data["items"] = {line("Услуга", 20)};
  const auto pdf = export_pdf(create(data));
  const auto png = fx.dir / "page";
  // With -singlefile, pdftoppm adds only ".png" to the given name and no page number, hence the
  // fixed name read below.
  testing::output_of({"pdftoppm", "-r", "80", "-png", "-f", "1", "-l", "1", "-singlefile",
                      pdf.string(), png.string()});
  const std::string image = read_file(fx.dir / "page.png");
  ASSERT_GT(image.size(), 5000u);
  // A PNG begins with the byte 0x89 and the letters PNG. The hex escape ends by itself before the
  // P, which is not a hex digit.
  EXPECT_EQ("\x89PNG", image.substr(0, 4));
}

TEST_F(InvoicePdf, UnknownOrBadIdIsRefused) {
  // The extra parentheses are needed because the preprocessor would split the macro's arguments at
  // the commas inside the braces.
  EXPECT_EQ((Json{{"success", false}, {"error", "Счёт не найден"}}),
            fx.call("export_invoice_to_pdf", {424242}));
  // An unknown id is an ordinary answer and leaves no trace in the log. This has to be checked
  // before the next call, which does write the method's name there.
  EXPECT_EQ(std::string::npos, read_file(fx.log_path).find("export_invoice_to_pdf"));

  // An id of the wrong type takes the other path: the call still returns a reply with an error,
  // and the failure is logged.
  const Json bad = fx.call("export_invoice_to_pdf", {"abc"});
  EXPECT_EQ(false, bad["success"]);
  EXPECT_TRUE(bad.contains("error"));
  EXPECT_NE(std::string::npos, read_file(fx.log_path).find("Ошибка export_invoice_to_pdf: "));
}

}  // namespace
}  // namespace quillory
