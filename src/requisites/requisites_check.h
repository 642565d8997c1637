#pragma once
// Control digits of Russian requisites: a misread digit in an INN or an
// account makes a counterparty that cannot be paid. Pure functions of their
// text; safe from several threads. Each answers whether the value is right
// and a Russian message for the form that shows it.
#include <optional>
#include <string>
#include <string_view>

namespace quillory {

struct RequisiteCheck {
  bool ok = false;
  std::string message;
};

// INN: 10 digits (a company, one control digit) or 12 (a person, two).
RequisiteCheck check_inn(std::string_view inn);
// KPP: 9 characters, digits except positions 5 and 6, which may be A–Z.
RequisiteCheck check_kpp(std::string_view kpp);
// OGRN of 13 digits (mod 11) or OGRNIP of 15 digits (mod 13).
RequisiteCheck check_ogrn(std::string_view ogrn);
// BIK: 9 digits.
RequisiteCheck check_bik(std::string_view bik);
// A settlement or correspondent account: 20 digits whose key matches the
// bank's BIK. Without a valid BIK the key cannot be checked, and the
// answer says so (ok false).
RequisiteCheck check_settlement_account(std::string_view account,
                                        std::optional<std::string_view> bik);
RequisiteCheck check_corr_account(std::string_view account, std::optional<std::string_view> bik);

}  // namespace quillory
