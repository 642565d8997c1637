#pragma once
// How the printed documents write dates and money in Russian: the genitive
// month names and the "5 марта 2025 г." form, and amounts as
// "1 234 567,50". Pure functions; safe from several threads.
#include <string>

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
// decimals as fixed-point formatting rounds them.
std::string fmt_money(double value);

}  // namespace quillory
