#pragma once
// How the printed documents write dates, money and numbers: the genitive
// month names and the "5 марта 2025 г." form, amounts as "1 234 567,50",
// quantities as "2.5". Pure functions; safe from several threads.
#include <cstdint>
#include <optional>
#include <string>

#include "util/money.h"

namespace quillory {

// "5 марта 2025 г." for day 5, month 3, year 2025; the year with at least
// four digits (0999 stays 0999). The date must exist: callers check it with
// date_exists first.
std::string date_in_words_ru(int year, int month, int day);

// Whether the day exists in the Gregorian calendar (29 February only in
// leap years); years from 1.
bool date_exists(int year, int month, int day);

// The invoice's date rule: YYYY-M[M]-D[D] (four-digit year, nothing else)
// of an existing day -> "5 марта 2025 г."; any other text, the empty text
// included, comes back unchanged.
std::string fmt_date(const std::string& text);

// 1234567.5 -> "1 234 567,50", -1234.5 -> "-1 234,50"; plain spaces, two
// decimals rounded by round_to_kopecks (what it cannot hold is printed
// with two decimals as printf rounds them).
std::string fmt_money(double value);

// What a payer writes in a payment order for an invoice: «Оплата по счету
// № {number} от {ДД.ММ.ГГГГ}, в т.ч. НДС {1234.50} руб.», or «…, без НДС»
// when the VAT rounds to zero kopecks. An ISO date is written with dots,
// any other text as it is.
std::string invoice_payment_purpose(const std::string& number, const std::string& date,
                                    double vat_amount);

// The shortest decimal form that reads back as the same number, with at
// least one decimal digit and no exponent: 1 -> "1.0", 2.5 -> "2.5",
// 1e16 -> "10000000000000000.0"; infinities and NaN as "inf", "-inf", "nan".
std::string fmt_decimal(double value);

}  // namespace quillory
