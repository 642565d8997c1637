#include "requisites/requisites_check.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

// Real requisites of Russian companies and banks (published in the state
// register), and the same values with one digit changed by one.
TEST(RequisitesCheck, TaxNumbersOfRealCompaniesAndOneDigitOff) {
  struct {
    const char* value;
    bool ok;
  } inn[] = {
      {"7707083893", true},     // ПАО Сбербанк
      {"7710140679", true},     // АО «ТБанк»
      {"7736207543", true},     // ООО «Яндекс»
      {"500100732259", true},   // a person's INN: both control digits
      {"7707083894", false},    // last digit off by one
      {"7707083883", false},    // a middle digit off: the control digit no longer fits
      {"500100732258", false},  // second control digit off
      {"500100732269", false},  // first control digit off
      {"770708389", false},     // 9 digits
      {"77070838930", false},   // 11 digits
      {"77070838 3", false},    // a space inside
      {"", false},
  };
  for (const auto& c : inn) EXPECT_EQ(c.ok, check_inn(c.value).ok) << "ИНН " << c.value;

  struct {
    const char* value;
    bool ok;
  } ogrn[] = {
      {"1027700132195", true},    // ПАО Сбербанк
      {"1027739642281", true},    // АО «ТБанк»
      {"1027700229193", true},    // ООО «Яндекс»
      {"304500116000157", true},  // ОГРНИП
      {"316861700133226", true},  // ОГРНИП
      {"1027700132196", false},   {"1027700132185", false},  {"304500116000158", false},
      {"304500116000147", false}, {"10277001321950", false},  // 14 digits
      {"102770013219", false},
  };
  for (const auto& c : ogrn) EXPECT_EQ(c.ok, check_ogrn(c.value).ok) << "ОГРН " << c.value;

  struct {
    const char* value;
    bool ok;
  } kpp[] = {
      {"773601001", true}, {"7736AB001", true},   {"7736ab001", false}, {"77A601001", false},
      {"77360100", false}, {"7736010011", false}, {"", false},
  };
  for (const auto& c : kpp) EXPECT_EQ(c.ok, check_kpp(c.value).ok) << "КПП " << c.value;
}

TEST(RequisitesCheck, AccountsAgainstTheirBank) {
  struct {
    const char* account;
    const char* bik;
    bool corr;
    bool ok;
  } cases[] = {
      {"30101810400000000225", "044525225", true, true},   // Сбербанк, Москва
      {"30101810145250000974", "044525974", true, true},   // ТБанк
      {"30101810400000000226", "044525225", true, false},  // last digit off
      {"30101810400000000225", "044030653", true, false},  // a bank of another region
      // The correspondent key reads only BIK digits 5–6: Moscow banks share them.
      {"30101810400000000225", "044525974", true, true},
      // The settlement accounts' key digit (the ninth) set by the same rule.
      {"40702810938000012345", "044525225", false, true},
      {"40702810800000001234", "044525974", false, true},
      {"40702810938000012346", "044525225", false, false},
      {"40702810838000012345", "044525225", false, false},  // the key itself off
      {"40702810800000001234", "044525225", false, false},  // account of another bank
      {"4070281093800001234", "044525225", false, false},   // 19 digits
  };
  for (const auto& c : cases) {
    const auto r =
        c.corr ? check_corr_account(c.account, c.bik) : check_settlement_account(c.account, c.bik);
    EXPECT_EQ(c.ok, r.ok) << c.account << " / " << c.bik << ": " << r.message;
  }
}

TEST(RequisitesCheck, MessagesSayWhatIsWrong) {
  EXPECT_EQ("ИНН верен", check_inn("7707083893").message);
  EXPECT_EQ("Неверное контрольное число ИНН", check_inn("7707083894").message);
  EXPECT_EQ("ИНН должен состоять из 10 или 12 цифр", check_inn("12345").message);
  EXPECT_EQ("Неверное контрольное число ОГРНИП", check_ogrn("304500116000158").message);
  EXPECT_EQ("БИК должен состоять из 9 цифр", check_bik("04452522").message);
  // An account cannot be checked against a missing or malformed BIK.
  const auto no_bik = check_settlement_account("40702810938000012345", std::nullopt);
  EXPECT_FALSE(no_bik.ok);
  EXPECT_EQ("Расчётный счёт нельзя проверить без верного БИК", no_bik.message);
  EXPECT_FALSE(check_corr_account("30101810400000000225", "04452522X").ok);
  EXPECT_EQ("Корреспондентский счёт не соответствует БИК: неверный контрольный ключ",
            check_corr_account("30101810400000000226", "044525225").message);
}

}  // namespace
}  // namespace quillory
