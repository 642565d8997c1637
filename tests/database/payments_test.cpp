// How an invoice number is found in the purpose of a payment, on purposes
// as payers really write them.
#include <gtest/gtest.h>

#include "database/payment_store.h"

namespace quillory {
namespace {

TEST(PurposeNamesInvoice, FindsTheNumberAsPayersWriteIt) {
  struct {
    const char* purpose;
    const char* number;
    bool named;
  } cases[] = {
      {"Оплата по счету № СЧ-2026-001 от 09.01.2026, в т.ч. НДС 22%", "СЧ-2026-001", true},
      {"Оплата по счёту №СЧ-2026-001 от 09.01.2026", "СЧ-2026-001", true},
      {"оплата по сч-2026-001", "СЧ-2026-001", true},
      {"Оплата по сч.2026-001 за услуги", "СЧ-2026-001", true},
      {"Оплата по сч. № 2026-001", "СЧ-2026-001", true},
      {"Оплата счет2026-001", "СЧ-2026-001", true},
      {"ОПЛАТА ПО СЧЕТУ N СЧ-2026-001", "сч-2026-001", true},
      {"Опл. по счету N15 от 15.01.2026 без НДС", "15", true},
      {"Оплата по счету № 15 от 10.01.2026", "15", true},
      {"Оплата по счету 15, НДС не облагается", "Счет 15", true},
      {"Оплата по счету А-15 от 01.02.2026", "а-15", true},
      {"Оплата по счетам 14, 15 и 16", "15", true},
      {"Оплата по счету 1 от 01.02.2026", "1", true},
      // Not a whole word: a longer number, a part of a date, an amount, a
      // contract number, another year.
      {"Оплата по счету № СЧ-2026-0011", "СЧ-2026-001", false},
      {"Оплата по счету № СЧ-2026-001/1", "СЧ-2026-001", false},
      {"Оплата по счету 115 от 10.01.2026", "15", false},
      {"Оплата по договору от 15.01.2026", "15", false},
      {"Оплата 1500.15 руб.", "15", false},
      {"Оплата по договору 15/2026", "15", false},
      {"Оплата по счету СЧ-2025-001", "СЧ-2026-001", false},
      {"Оплата за услуги, без НДС", "СЧ-2026-001", false},
      {"Оплата по счету", "Счет", false},  // nothing but the word names no invoice
      {"", "15", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.named, purpose_names_invoice(c.purpose, c.number))
        << "purpose: " << c.purpose << "\nnumber: " << c.number;
}

}  // namespace
}  // namespace quillory
