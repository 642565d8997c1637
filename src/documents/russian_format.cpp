// Russian dates, money and numbers on printed documents: one month table,
// one date form and one number form for the invoice and the contract text
// alike.
#include "documents/russian_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace quillory {
namespace {

// Builds Russian text for dates and amounts, keeping no state between calls. fmt_date parses the
// text, date_exists rejects impossible days, and only then does date_in_words_ru index this table
// with month - 1, which it does not range-check itself. fmt_money and invoice_payment_purpose both
// round through round_to_kopecks, so the same amount shows the same kopecks in both; fmt_money
// falls back to printf when that returns nothing.
constexpr const char* kMonthsGenitive[] = {"января",   "февраля", "марта",  "апреля",
                                           "мая",      "июня",    "июля",   "августа",
                                           "сентября", "октября", "ноября", "декабря"};

}  // namespace

bool date_exists(int year, int month, int day) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // The month must be range-checked before this lookup. For February 2000 the limit is 28 + 1, for
  // 1900 it stays 28.
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

std::string date_in_words_ru(int year, int month, int day) {
  std::string y = std::to_string(year);
  if (y.size() < 4) y.insert(0, 4 - y.size(), '0');
  return std::to_string(day) + " " + kMonthsGenitive[month - 1] + " " + y + " г.";
}

std::string fmt_date(const std::string& text) {
  // YYYY-M[M]-D[D] and nothing else: the invoice prints other forms as typed.
  int value[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int field = 0;
  for (char c : text) {
    if (c == '-') {
      if (++field > 2) return text;
    } else if (c >= '0' && c <= '9') {
      value[field] = value[field] * 10 + (c - '0');
      ++digits[field];
    } else {
      return text;
    }
  }
  // Counting digits separates 0999 from 999, whose parsed values are equal.
  if (field != 2 || digits[0] != 4 || digits[1] < 1 || digits[1] > 2 || digits[2] < 1 ||
      digits[2] > 2)
    return text;
  if (!date_exists(value[0], value[1], value[2])) return text;
  return date_in_words_ru(value[0], value[1], value[2]);
}

std::string fmt_money(double value) {
  if (const auto k = round_to_kopecks(value)) {
    const std::string digits = std::to_string(k->roubles);
    std::string out = k->negative ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
      // A space goes in where a multiple of three digits remains: 1234567 gets one before i = 1 (6
      // left) and i = 4 (3 left).
      if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
      out += digits[i];
    }
    char kop[4];
    std::snprintf(kop, sizeof kop, "%02u", k->kopecks);
    return out + "," + kop;
  }
  // DBL_MAX needs 309 digits, plus sign, point and two decimals, so 400 is enough.
  char buf[400];
  const int n = std::snprintf(buf, sizeof buf, "%.2f", value);
  std::string text(buf, n > 0 ? std::min<size_t>(size_t(n), sizeof buf - 1) : 0);
  // Must come before the search for the point: "inf" has none, and would end up as "inf,inf".
  if (!std::isfinite(value)) return text;
  const size_t sign = text[0] == '-' ? 1 : 0;
  const size_t dot = text.find('.');
  const std::string digits = text.substr(sign, dot - sign);
  std::string out = text.substr(0, sign);
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ' ';
    out += digits[i];
  }
  return out + "," + text.substr(dot + 1);
}

std::string fmt_decimal(double value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
  // Room for the longest fixed form: 309 digits of DBL_MAX, or the 324
  // decimals of the smallest subnormal.
  char buf[400];
  // to_chars writes no terminating zero, so r.ptr marks the end of the text.
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string text(buf, r.ptr);
  if (text.find('.') == std::string::npos) text += ".0";
  return text;
}

std::string invoice_payment_purpose(const std::string& number, const std::string& date,
                                    double vat_amount) {
  std::string when = date;
  // Only the length and the dashes are checked. 2025-03-05 becomes 05.03.2025, while 2025-3-5,
  // which fmt_date accepts, stays as typed.
  if (date.size() == 10 && date[4] == '-' && date[7] == '-')
    when = date.substr(8, 2) + "." + date.substr(5, 2) + "." + date.substr(0, 4);
  std::string out = "Оплата по счету № " + number + " от " + when;
  const auto vat = round_to_kopecks(vat_amount);
  // A negative amount, or one round_to_kopecks cannot hold, also takes the no-VAT branch.
  if (vat && !vat->negative && (vat->roubles != 0 || vat->kopecks != 0)) {
    std::string cents = std::to_string(vat->kopecks);
    // Without the padding 5 kopecks would read as ".5", that is fifty.
    if (cents.size() < 2) cents.insert(0, "0");
    out += ", в т.ч. НДС " + std::to_string(vat->roubles) + "." + cents + " руб.";
  } else {
    out += ", без НДС";
  }
  return out;
}

}  // namespace quillory
