#include "util/text.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

TEST(Trim, AsciiAndUnicodeSpaces) {
  struct {
    const char* in;
    const char* ascii;
    const char* unicode;
  } cases[] = {
      {"", "", ""},
      {"  a b \t\r\n", "a b", "a b"},
      {"\xC2\xA0Договор\xE2\x80\x83", "\xC2\xA0Договор\xE2\x80\x83", "Договор"},  // NBSP, em space
      {"\xE3\x80\x80x\xE2\x80\xA8", "\xE3\x80\x80x\xE2\x80\xA8", "x"},            // U+3000, U+2028
      {"\xC2", "\xC2", "\xC2"},  // a truncated sequence is no space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.ascii, trim_ascii(c.in)) << "input: " << c.in;
    EXPECT_EQ(c.unicode, trim_space(c.in)) << "input: " << c.in;
  }
}

TEST(ReplaceAll, ReplacementsAreNotSearchedAgain) {
  std::string s = "{a}{a}{b}";
  replace_all(s, "{a}", "{a}{a}");
  EXPECT_EQ("{a}{a}{a}{a}{b}", s);
  replace_all(s, "", "x");  // nothing to look for: unchanged
  EXPECT_EQ("{a}{a}{a}{a}{b}", s);
}

TEST(Utf8, WellFormedAndRepaired) {
  struct {
    std::string in;
    bool valid;
    std::string repaired;
  } cases[] = {
      {"Счёт № 15 🙂", true, "Счёт № 15 🙂"},
      {"a\x80z", false, "a\xEF\xBF\xBDz"},                              // stray continuation byte
      {"\xC0\xAF", false, "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong '/'
      {"\xED\xA0\x80", false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // surrogate
      {"\xF4\x90\x80\x80", false,
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
      {"ab\xD0", false, "ab\xEF\xBF\xBD"},                   // truncated at the end
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.valid, is_valid_utf8(c.in)) << "input: " << c.in;
    EXPECT_EQ(c.repaired, repair_utf8(c.in)) << "input: " << c.in;
  }
}

TEST(Utf8, AppendRoundTrips) {
  for (char32_t cp : {U'A', U'\u00e9', U'\u0416', U'\u20bd', U'\U0001F642'}) {
    std::string s;
    append_utf8(s, cp);
    size_t pos = 0;
    EXPECT_EQ(cp, next_code_point(s, pos).value_or(0));
    EXPECT_EQ(s.size(), pos);
  }
}

TEST(RussianOrder, FoldsCaseAndYo) {
  struct {
    const char* text;
    const char* folded;
  } cases[] = {
      {"Ёлка", "елка"}, {"ЁЖИК ёжик", "ежик ежик"}, {"ООО «Альфа-Z»", "ооо «альфа-z»"},
      {"Ђ", "ђ"},       {"\xff Я", "\xff я"},       {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.folded, fold_russian(c.text)) << "text: " << c.text;

  // In alphabet order, «Ё» with «Е»; equal folded forms by bytes, so the
  // order stays total.
  const char* ordered[] = {"1С", "Zeta", "альфа", "Бета", "ЁЖ", "ёж", "Елена", "Ёлка", "Яблоко"};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    EXPECT_LT(compare_russian(ordered[i], ordered[i + 1]), 0)
        << ordered[i] << " / " << ordered[i + 1];
    EXPECT_GT(compare_russian(ordered[i + 1], ordered[i]), 0)
        << ordered[i + 1] << " / " << ordered[i];
  }
  EXPECT_EQ(0, compare_russian("Ёлка", "Ёлка"));
}

}  // namespace
// Stored JSON holds only printable ASCII, whatever wrote it; the escapes are
// the ones the stored rows have always had.
TEST(AsciiJson, EscapesAsStoredRowsHaveThem) {
  struct Case {
    std::vector<std::string> items;
    std::string json;
  };
  const Case cases[] = {
      {{}, "[]"},
      {{"a@b.ru", ""}, R"(["a@b.ru", ""])"},
      {{"я@рф"}, R"(["\u044f@\u0440\u0444"])"},
      {{"\"q\" \\ \n\r\t\b\f"}, R"(["\"q\" \\ \n\r\t\b\f"])"},
      {{std::string("\x01\x1f\x7f", 3)}, R"(["\u0001\u001f\u007f"])"},
      {{"😀"}, R"(["\ud83d\ude00"])"},
      {{"a\xff"
        "b"},
       R"(["a\ufffdb"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.json, ascii_json_string_list(c.items)) << c.json;
}

}  // namespace quillory
