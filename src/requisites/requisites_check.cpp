/*
 * Tests Russian requisites by length, allowed characters and, where there is one, control digit.
 * The form is settled first, since the arithmetic helpers index and convert characters without
 * testing them. Account checks also go through check_bik, because part of the BIK enters the key.
 * Input is taken as it is: a surrounding space makes a value wrong.
 */
#include "requisites/requisites_check.h"

#include <array>
#include <cstddef>

namespace quillory {
namespace {

// True for an empty string, so callers test the length as well.
bool all_digits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

int digit(char c) { return c - '0'; }

// Sum of digits[i] * weights[i] over the weights' length.
template <size_t N>
int weighted_sum(std::string_view digits, const std::array<int, N>& weights) {
  // The view must hold at least N digits; further ones, such as the control digit itself, are
  // ignored.
  int sum = 0;
  for (size_t i = 0; i < N; ++i) sum += digit(digits[i]) * weights[i];
  return sum;
}

// The INN control digit: weighted sum mod 11, and 10 counts as 0.
int inn_control(std::string_view digits, const auto& weights) {
  return weighted_sum(digits, weights) % 11 % 10;
}

RequisiteCheck good(std::string message) { return {true, std::move(message)}; }
RequisiteCheck bad(std::string message) { return {false, std::move(message)}; }

// The long number as digits, mod m, one digit at a time (15 digits fit in
// 64 bits, but the rule is the same for both lengths this way).
int mod_of(std::string_view digits, int m) {
  int r = 0;
  // r stays below m, so the product cannot overflow with the small moduli used here. "125" mod 11
  // runs 1, 1, 4.
  for (char c : digits) r = (r * 10 + digit(c)) % m;
  return r;
}

// The key of a bank account: the 23 digits (three of the BIK + the 20 of
// the account) weighted 7, 1, 3 repeated must sum to a multiple of 10.
bool account_key_matches(std::string_view prefix, std::string_view account) {
  static constexpr int kWeights[3] = {7, 1, 3};
  const std::string all = std::string(prefix) + std::string(account);
  int sum = 0;
  // 7, 1 and 3 share no factor with 10, so changing one digit always changes the last digit of the
  // sum.
  for (size_t i = 0; i < all.size(); ++i) sum += digit(all[i]) * kWeights[i % 3];
  return sum % 10 == 0;
}

RequisiteCheck check_account(std::string_view account, std::optional<std::string_view> bik,
                             bool correspondent) {
  const char* what = correspondent ? "Корреспондентский счёт" : "Расчётный счёт";
  if (account.size() != 20 || !all_digits(account))
    return bad(std::string(what) + " должен состоять из 20 цифр");
  // The substr calls below rely on a BIK of nine digits, so this test must stay ahead of them.
  if (!bik || !check_bik(*bik).ok)
    return bad(std::string(what) + " нельзя проверить без верного БИК");
  // For BIK 012345678 a settlement account takes "678" and a correspondent one "045": a zero, then
  // the fifth and sixth digits.
  const std::string prefix =
      correspondent ? "0" + std::string(bik->substr(4, 2)) : std::string(bik->substr(6, 3));
  if (!account_key_matches(prefix, account))
    return bad(std::string(what) + " не соответствует БИК: неверный контрольный ключ");
  return good(std::string(what) + " верен");
}

}  // namespace

RequisiteCheck check_inn(std::string_view inn) {
  if (!all_digits(inn) || (inn.size() != 10 && inn.size() != 12))
    return bad("ИНН должен состоять из 10 или 12 цифр");
  if (inn.size() == 10) {
    static constexpr std::array<int, 9> kW{2, 4, 10, 3, 5, 9, 4, 6, 8};
    // For 1234567894 the weighted sum is 279, and 279 % 11 = 4 equals the last digit.
    if (inn_control(inn, kW) != digit(inn[9])) return bad("Неверное контрольное число ИНН");
    return good("ИНН верен");
  }
  static constexpr std::array<int, 10> kW11{7, 2, 4, 10, 3, 5, 9, 4, 6, 8};
  static constexpr std::array<int, 11> kW12{3, 7, 2, 4, 10, 3, 5, 9, 4, 6, 8};
  // The second control digit is computed over eleven digits, the first control digit included. For
  // 123456789047 the sums are 257 and 282, giving 4 and 7.
  if (inn_control(inn, kW11) != digit(inn[10]) || inn_control(inn, kW12) != digit(inn[11]))
    return bad("Неверное контрольное число ИНН");
  return good("ИНН верен");
}

RequisiteCheck check_kpp(std::string_view kpp) {
  bool form = kpp.size() == 9;
  for (size_t i = 0; form && i < kpp.size(); ++i) {
    const char c = kpp[i];
    const bool is_digit = c >= '0' && c <= '9';
    // The reason code (positions 5 and 6) may be letters A–Z.
    form = is_digit || ((i == 4 || i == 5) && c >= 'A' && c <= 'Z');
  }
  if (!form)
    return bad(
        "КПП должен состоять из 9 символов: цифры, в 5-й и 6-й позиции допустимы латинские буквы "
        "A–Z");
  return good("КПП верен");
}

RequisiteCheck check_ogrn(std::string_view ogrn) {
  if (!all_digits(ogrn) || (ogrn.size() != 13 && ogrn.size() != 15))
    return bad("ОГРН должен состоять из 13 цифр (ОГРНИП — из 15)");
  const bool person = ogrn.size() == 15;
  // The remainder can reach 10, or 12 for a person, so % 10 keeps its last digit. For
  // 1234567890127 the first twelve digits leave 7, which matches.
  const int control = mod_of(ogrn.substr(0, ogrn.size() - 1), person ? 13 : 11) % 10;
  if (control != digit(ogrn.back()))
    return bad(person ? "Неверное контрольное число ОГРНИП" : "Неверное контрольное число ОГРН");
  return good(person ? "ОГРНИП верен" : "ОГРН верен");
}

RequisiteCheck check_bik(std::string_view bik) {
  if (bik.size() != 9 || !all_digits(bik)) return bad("БИК должен состоять из 9 цифр");
  return good("БИК верен");
}

RequisiteCheck check_settlement_account(std::string_view account,
                                        std::optional<std::string_view> bik) {
  return check_account(account, bik, false);
}

RequisiteCheck check_corr_account(std::string_view account, std::optional<std::string_view> bik) {
  return check_account(account, bik, true);
}

}  // namespace quillory
