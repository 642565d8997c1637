/*
 * Runs the email and phone checks over tables of accepted and refused values. For refusals it also
 * looks for a fragment of the message: each bad address has a fragment for its own kind of error,
 * while bad phones share one general wording. An empty value passes both checks, so a contact may
 * leave either out.
 */
#include "requisites/contact_check.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

TEST(ContactCheck, EmailAddresses) {
  const char* good[] = {"", "ivanov@mail.ru", " olga.petrova+счета@sever.example.com ",
                        "oleg@почта.рф", "a_b-c@my-firm.ru"};
  // Spaces around an address are tolerated, though one inside it is refused below, and Cyrillic is
  // accepted on both sides of the @.
  for (const char* e : good) EXPECT_TRUE(check_email_address(e).ok) << e;

  struct {
    const char* value;
    const char* message_part;
  } errors[] = {
      {"oleg@", "«oleg@» без домена после @"},
      {"oleg", "без знака @"},
      {"@mail.ru", "без имени до @"},
      {"oleg@mail", "без зоны домена"},
      {"oleg@@mail.ru", "больше одного @"},
      {"oleg ivanov@mail.ru", "без пробелов"},
      {"a@b.ru, c@d.ru", "укажите один адрес"},
      {"oleg@mail..ru", "с ошибкой в домене «mail..ru»"},
      {"oleg@-mail.ru", "с ошибкой в домене"},
      {"oleg@mail.r", "с ошибкой в домене"},
      {"ol..eg@mail.ru", "недопустимыми знаками до @"},
      {"ol\"eg@mail.ru", "недопустимыми знаками до @"},
  };
  for (const auto& e : errors) {
    const RequisiteCheck r = check_email_address(e.value);
    EXPECT_FALSE(r.ok) << e.value;
    EXPECT_NE(std::string::npos, r.message.find(e.message_part)) << e.value << " -> " << r.message;
  }
}

TEST(ContactCheck, PhoneNumbers) {
  const char* good[] = {"",
                        "+7 495 123-45-67",
                        "8 (812) 123-45-67",
                        "+7(916)0001122",
                        "22-33-44",
                        "+7 495 111-22-33 доб. 123",
                        "8 (812) 123-45-67, доб. 12",
                        "+7 495 111-22-33, +7 916 000-11-22",
                        "8.800.555.35.35; 12345 ext 7"};
  // One value may hold several numbers, split by a comma or semicolon, each with its own
  // extension.
  for (const char* p : good) EXPECT_TRUE(check_phone(p).ok) << p;

  // Length matters at both ends: 3 digits and 16 digits are refused, while the 5 of "12345" pass
  // above. A plus after the first digit, an extension word without digits and trailing commas are
  // refused too.
  const char* bad[] = {"не телефон",        "123",
                       "+7 495 ab1-22-33",  "7+495 111 22 33",
                       "1234567890123456",  "+7 495 111-22-33 доб.",
                       "+7 495 111-22-33,,"};
  for (const char* p : bad) {
    const RequisiteCheck r = check_phone(p);
    EXPECT_FALSE(r.ok) << p;
    EXPECT_NE(std::string::npos, r.message.find("не похож на номер")) << p << " -> " << r.message;
  }
}

}  // namespace
}  // namespace quillory
