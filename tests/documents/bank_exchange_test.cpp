// The bank statement reader on files as banks write them, and on files it
// must refuse.
#include "documents/bank_exchange.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"
#include "util/codepages.h"

namespace quillory {
namespace {

using testing::read_fixture;

// One text in three encodings, line ends and endings: the same documents.
TEST(BankExchange, ReadsEveryEncodingAndLayoutAlike) {
  struct {
    const char* file;
    const char* encoding;
  } cases[] = {
      {"bank/statement_cp1251.txt", "Windows"},  // CR LF, «КонецФайла»
      {"bank/statement_dos.txt", "DOS"},  // cp866, LF, blank lines, no «КонецФайла»
      {"bank/statement_utf8_bom.txt", "UTF-8"},  // BOM; «КонецФайла» in cp1251
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const BankStatement s = read_bank_statement(read_fixture(c.file));
    EXPECT_EQ(c.encoding, s.encoding);
    ASSERT_EQ(4u, s.documents.size());
    const BankDocument& first = s.documents[0];
    EXPECT_EQ("Платежное поручение", first.kind);
    EXPECT_EQ("101", first.number);
    EXPECT_EQ("2026-01-10", first.date);
    EXPECT_EQ("2026-01-11", first.received_date);
    EXPECT_EQ(150050, first.amount_kopecks);
    EXPECT_EQ("ООО \"Ромашка\"", first.payer_name);  // Плательщик1, not the combined field
    EXPECT_EQ("7701234567", first.payer_inn);
    EXPECT_EQ("40702810500000000111", first.payer_account);
    EXPECT_EQ("40702810900000000001", first.payee_account);
    EXPECT_EQ("Оплата по счету № СЧ-2026-001 от 09.01.2026, в т.ч. НДС 22% - 270.58 руб.",
              first.purpose);
    const BankDocument& second = s.documents[1];
    EXPECT_EQ(400000, second.amount_kopecks);
    // The combined field without the INN this bank puts in front.
    EXPECT_EQ("ИП Сидоров Иван Петрович", second.payer_name);
    EXPECT_EQ("40702810900000000001", second.payee_account);  // ПолучательРасчСчет
    EXPECT_EQ("Оплата за услуги по договору поставки, без НДС", second.purpose);
    EXPECT_EQ("", s.documents[2].kind);  // a bare «СекцияДокумент»
    EXPECT_EQ("Возврат займа", s.documents[2].purpose);
    EXPECT_EQ("ООО \"Неизвестный\"", s.documents[2].payer_name);
    EXPECT_EQ("40702810600000000444", s.documents[3].payee_account);
  }
}

TEST(BankExchange, ReadsAmountsWithoutFloatingPoint) {
  struct {
    const char* amount;
    int64_t kopecks;
  } cases[] = {{"0.01", 1},
               {"1500", 150000},
               {"1500.5", 150050},
               {"1 500,05", 150005},
               {"999999999999.99", 99999999999999},
               {"10.10", 1010},
               {"0.290", 29}};
  for (const auto& c : cases) {
    const std::string file = std::string("1CClientBankExchange\nСекцияДокумент\nСумма=") +
                             c.amount + "\nКонецДокумента\n";
    const auto s = read_bank_statement(file);
    ASSERT_EQ(1u, s.documents.size()) << c.amount;
    EXPECT_EQ(c.kopecks, s.documents[0].amount_kopecks) << c.amount;
  }
}

// A file that is not a statement is refused, naming its first bad line.
TEST(BankExchange, RefusesNamingTheFirstBadLine) {
  struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"", "строка 1 «»"},
      {"Hello\nСекцияДокумент\n", "строка 1 «Hello»"},
      {"%PDF-1.4\n", "строка 1 «%PDF-1.4»"},
      {"1CClientBankExchange\nВерсияФормата=1.03\nкакой-то текст\nКодировка=Windows\n",
       "строка 3 «какой-то текст»"},
      {"1CClientBankExchange\nСекцияДокумент\nСумма=12.3.4\nКонецДокумента\n",
       "строка 3 «Сумма=12.3.4» — сумма не читается"},
      {"1CClientBankExchange\nСекцияДокумент\nСумма=abc\nКонецДокумента\n", "строка 3"},
      {"1CClientBankExchange\nСекцияДокумент\nСумма=1\nДата=2026-01-10\nКонецДокумента\n",
       "строка 4 «Дата=2026-01-10» — дата не читается"},
      {"1CClientBankExchange\nСекцияДокумент\nНомер=1\nКонецДокумента\n",
       "строка 2 «СекцияДокумент» — в документе нет суммы"},
      // A file cut off in the middle of a document.
      {"1CClientBankExchange\n\nСекцияДокумент=Платежное поручение\nСумма=10\n",
       "строка 3 «СекцияДокумент=Платежное поручение» — документ не закончен"},
      {"1CClientBankExchange\nСекцияДокумент\nСумма=10\nСекцияДокумент\n", "строка 4"},
      {"1CClientBankExchange\nКонецДокумента\nКонецФайла\n", "строка 2"},
      {"1CClientBankExchange\n=10\n", "строка 2"},
  };
  for (const auto& c : cases) {
    try {
      read_bank_statement(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const BankExchangeError& e) {
      const std::string message = e.what();
      EXPECT_NE(std::string::npos, message.find(c.message)) << message;
      EXPECT_EQ(0u, message.find("Файл не похож на выписку банка в формате 1С")) << message;
    }
  }
}

TEST(BankExchange, TakesWhatRealFilesDo) {
  // Unknown keys, spaces around «=», a garbled last line, text after
  // «КонецФайла».
  const std::string text =
      "1CClientBankExchange\r\nНовыйКлюч=1\r\n\r\nСекцияДокумент = Платежное поручение\r\n"
      "Сумма = 10\r\nНазначениеПлатежа=a=b\r\nКонецДокумента\r\n";
  const auto s = read_bank_statement(encode_strict(text, CodePage::kCp1251).value() +
                                     encode_strict("КонецФайла", CodePage::kCp866).value());
  ASSERT_EQ(1u, s.documents.size());
  EXPECT_EQ("Платежное поручение", s.documents[0].kind);
  EXPECT_EQ(1000, s.documents[0].amount_kopecks);
  EXPECT_EQ("a=b", s.documents[0].purpose);
  const auto after =
      read_bank_statement("1CClientBankExchange\nКонецФайла\nчто угодно\nСекцияДокумент\n");
  EXPECT_TRUE(after.documents.empty());
}

}  // namespace
}  // namespace quillory
