// The payment orders file against our own statement reader: whatever a
// supplier's card holds, the file stays one order per section and one
// value per line, in cp1251.
#include "documents/payment_orders.h"

#include <gtest/gtest.h>

#include "documents/bank_exchange.h"

namespace quillory {
namespace {

PaymentOrder order_with(const std::string& payee_name, const std::string& purpose) {
  PaymentOrder o;
  o.number = "7";
  o.date = "2026-02-05";
  o.amount_kopecks = 123456;
  o.payer = {"ООО «Вектор»", "7728168971", "772801001",           "40702810800000001234",
             "АО «ТБанк»",   "044525974",  "30101810145250000974"};
  o.payee = {payee_name,     "7736207543", "773601001",           "40702810938000012345",
             "ПАО Сбербанк", "044525225",  "30101810400000000225"};
  o.purpose = purpose;
  return o;
}

TEST(PaymentOrders, ValuesNeverBreakTheFile) {
  struct {
    const char* name;
    std::string payee, purpose;
    std::string read_payee, read_purpose;
  } cases[] = {
      {"обычные", "ООО «Канцторг»", "Оплата по счету № 1 от 05.02.2026, без НДС", "ООО «Канцторг»",
       "Оплата по счету № 1 от 05.02.2026, без НДС"},
      // A line break typed into a card would start a key of its own.
      {"перевод строки", "ООО «Канц\nторг»", "Оплата\r\nКонецДокумента", "ООО «Канц торг»",
       "Оплата  КонецДокумента"},
      // Characters cp1251 lacks cost a «?» each, not the file.
      {"вне cp1251", "ООО «Ω-Сервис» 😀", "Оплата € 5", "ООО «?-Сервис» ?", "Оплата € 5"},
      {"ё и №", "ИП Семёнов", "Счёт №5", "ИП Семёнов", "Счёт №5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = write_payment_orders(
        {order_with(c.payee, c.purpose), order_with("Второй", "Второе")}, "2026-02-06", "10:00:00");
    const BankStatement st = read_bank_statement(bytes);
    EXPECT_EQ("Windows", st.encoding);
    ASSERT_EQ(2u, st.documents.size());
    EXPECT_EQ(c.read_payee, st.documents[0].payee_name);
    EXPECT_EQ(c.read_purpose, st.documents[0].purpose);
    EXPECT_EQ(123456, st.documents[0].amount_kopecks);
    EXPECT_EQ("2026-02-05", st.documents[0].date);
    EXPECT_EQ("Второй", st.documents[1].payee_name);
  }
}

}  // namespace
}  // namespace quillory
