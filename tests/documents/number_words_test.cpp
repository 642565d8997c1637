/*
 * Pins the Russian wording of numbers and money: cardinals, the noun form a number governs, whole
 * amounts in roubles and kopecks, and the capital that opens a phrase. Each test walks a table of
 * inputs and exact expected strings, so a changed word shows up as a failed row. The rounding test
 * holds amount_in_words_ru, fmt_money and round_to_kopecks together, since the figures and the
 * words of one amount must not disagree.
 */
#include "documents/number_words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "documents/russian_format.h"

namespace quillory {
namespace {

// The thousand is feminine and the larger scales masculine, hence «одна тысяча» but «один
// миллион». A group of zeros leaves no word behind: 1000001 is «один миллион один». The last row
// is the largest uint64_t.
TEST(NumberWords, CardinalsWithTheGenderOfEachScale) {
  struct {
    uint64_t n;
    const char* expected;
  } cases[] = {
      {0, "ноль"},
      {1, "один"},
      {2, "два"},
      {5, "пять"},
      {10, "десять"},
      {11, "одиннадцать"},
      {14, "четырнадцать"},
      {19, "девятнадцать"},
      {20, "двадцать"},
      {21, "двадцать один"},
      {40, "сорок"},
      {99, "девяносто девять"},
      {100, "сто"},
      {101, "сто один"},
      {110, "сто десять"},
      {212, "двести двенадцать"},
      {999, "девятьсот девяносто девять"},
      {1000, "одна тысяча"},
      {1001, "одна тысяча один"},
      {2000, "две тысячи"},
      {4000, "четыре тысячи"},
      {5000, "пять тысяч"},
      {11000, "одиннадцать тысяч"},
      {12000, "двенадцать тысяч"},
      {21000, "двадцать одна тысяча"},
      {22000, "двадцать две тысячи"},
      {111000, "сто одиннадцать тысяч"},
      {1000000, "один миллион"},
      {2000000, "два миллиона"},
      {5000000, "пять миллионов"},
      {1000001, "один миллион один"},
      {21000000, "двадцать один миллион"},
      {1000000000, "один миллиард"},
      {1234567890,
       "один миллиард двести тридцать четыре миллиона пятьсот шестьдесят семь тысяч "
       "восемьсот девяносто"},
      {999999999999,
       "девятьсот девяносто девять миллиардов девятьсот девяносто девять миллионов "
       "девятьсот девяносто девять тысяч девятьсот девяносто девять"},
      {2000000000000, "два триллиона"},
      {18446744073709551615ull,
       "восемнадцать квинтиллионов четыреста сорок шесть квадриллионов семьсот сорок четыре "
       "триллиона семьдесят три миллиарда семьсот девять миллионов пятьсот пятьдесят одна "
       "тысяча шестьсот пятнадцать"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, number_to_words_ru(c.n)) << c.n;
  // The gender reaches the final unit word only: 22 turns into «двадцать две» with the tens
  // unchanged. The calls above leave it out and get the masculine.
  EXPECT_EQ("одна", number_to_words_ru(1, Gender::kFeminine));
  EXPECT_EQ("двадцать две", number_to_words_ru(22, Gender::kFeminine));
}

// The last two digits are decisive before the last one: 11, 12, 14 and 111 take the third form,
// though 21 and 101 take the first and 22 and 1002 the second.
TEST(NumberWords, NounFormFollowsTheNumber) {
  struct {
    uint64_t n;
    const char* expected;
  } cases[] = {{0, "рублей"},   {1, "рубль"},   {2, "рубля"},     {4, "рубля"},   {5, "рублей"},
               {11, "рублей"},  {12, "рублей"}, {14, "рублей"},   {21, "рубль"},  {22, "рубля"},
               {111, "рублей"}, {101, "рубль"}, {1000, "рублей"}, {1002, "рубля"}};
  for (const auto& c : cases)
    EXPECT_STREQ(c.expected, plural_ru(c.n, "рубль", "рубля", "рублей")) << c.n;
}

// Kopecks stay in figures, padded to two digits, and their noun still agrees: 2.01 ends in «01
// копейка», 2000.22 in «22 копейки». A negative zero gets no «Минус».
TEST(NumberWords, AmountInWords) {
  struct {
    double amount;
    const char* expected;
  } cases[] = {
      {0.0, "Ноль рублей 00 копеек"},
      {1.0, "Один рубль 00 копеек"},
      {2.01, "Два рубля 01 копейка"},
      {21.0, "Двадцать один рубль 00 копеек"},
      {100.0, "Сто рублей 00 копеек"},
      {1234.5, "Одна тысяча двести тридцать четыре рубля 50 копеек"},
      {2000.22, "Две тысячи рублей 22 копейки"},
      {21000.11, "Двадцать одна тысяча рублей 11 копеек"},
      {1000000.0, "Один миллион рублей 00 копеек"},
      {0.05, "Ноль рублей 05 копеек"},
      {1.999, "Два рубля 00 копеек"},  // 99.9 kopecks are a rouble
      {-1234.5, "Минус одна тысяча двести тридцать четыре рубля 50 копеек"},
      {-0.0, "Ноль рублей 00 копеек"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, amount_in_words_ru(c.amount)) << c.amount;
  EXPECT_THROW(amount_in_words_ru(1e18), std::invalid_argument);
}

// An amount is rounded once, half away from zero on the decimal the user
// typed, and its figures and its words both come from that one value.
// 0.995 is stored as 0.99499999…: rounding the double itself printed «0,99»
// beside «Один рубль 00 копеек».
TEST(NumberWords, FiguresAndWordsRoundTheSameWay) {
  // The sign is decided after rounding: -0.005 becomes one kopeck and keeps its minus, -0.004
  // becomes zero and loses it in the figures and the words alike.
  struct {
    double amount;
    const char* figures;
    const char* words;
  } cases[] = {
      {0.995, "1,00", "Один рубль 00 копеек"},
      {0.015, "0,02", "Ноль рублей 02 копейки"},
      {1.115, "1,12", "Один рубль 12 копеек"},
      {1.005, "1,01", "Один рубль 01 копейка"},
      {2.675, "2,68", "Два рубля 68 копеек"},
      {0.125, "0,13", "Ноль рублей 13 копеек"},  // half away from zero, not to even
      {0.994999, "0,99", "Ноль рублей 99 копеек"},
      {-0.005, "-0,01", "Минус ноль рублей 01 копейка"},
      {-0.004, "0,00", "Ноль рублей 00 копеек"},
      {1234567.895, "1 234 567,90",
       "Один миллион двести тридцать четыре тысячи пятьсот "
       "шестьдесят семь рублей 90 копеек"},
      {999999.995, "1 000 000,00", "Один миллион рублей 00 копеек"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.figures, fmt_money(c.amount)) << c.amount;
    EXPECT_EQ(c.words, amount_in_words_ru(c.amount)) << c.amount;
  }
  // An amount out of range and a NaN both give an empty result here, while amount_in_words_ru
  // throws for the same 1e18.
  EXPECT_FALSE(round_to_kopecks(1e18));
  EXPECT_FALSE(round_to_kopecks(std::nan("")));
  // Doubles of this size lie 16 apart, so the literal ending in 678 is already 680 when the call
  // receives it.
  const auto big = round_to_kopecks(123456789012345678.0);
  ASSERT_TRUE(big);
  EXPECT_EQ(123456789012345680u, big->roubles);  // the nearest double
}

// In UTF-8 the small letters from «р» on have another lead byte than their capitals, so «сто» and
// «яблоко» change both bytes where «пять» changes one. «ё» lies outside the а–я range. Empty text
// and a capital come back as they are.
TEST(NumberWords, CapitalizesTheFirstLetter) {
  struct {
    const char* text;
    const char* expected;
  } cases[] = {{"ноль", "Ноль"},     {"пять", "Пять"}, {"сто", "Сто"}, {"ёлка", "Ёлка"},
               {"яблоко", "Яблоко"}, {"abc", "Abc"},   {"", ""},       {"Уже", "Уже"}};
  for (const auto& c : cases) EXPECT_EQ(c.expected, capitalize_first_ru(c.text)) << c.text;
}

}  // namespace
}  // namespace quillory
