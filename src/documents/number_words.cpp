/*
 * Spells whole numbers and rouble amounts in Russian. A number is cut into groups of three digits,
 * and the groups are spoken from the highest down, each followed by its scale word in the form
 * that fits the count. Amounts are first rounded to kopecks; the roubles then go through the same
 * path, while the kopecks stay as two digits. The word tables are constant, so calls share no
 * changing state.
 */
#include "documents/number_words.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "documents/russian_format.h"

namespace quillory {
namespace {

// The empty entry for 0 lets append_triad look up any digit without a test, since append_word
// ignores empty words.
constexpr const char* kUnits[] = {"",     "один",  "два",  "три",    "четыре",
                                  "пять", "шесть", "семь", "восемь", "девять"};
constexpr const char* kTeens[] = {"десять",       "одиннадцать", "двенадцать",  "тринадцать",
                                  "четырнадцать", "пятнадцать",  "шестнадцать", "семнадцать",
                                  "восемнадцать", "девятнадцать"};
// Entry 1 is empty because 10 to 19 are taken from kTeens.
constexpr const char* kTens[] = {
    "",          "",           "двадцать",  "тридцать",    "сорок",
    "пятьдесят", "шестьдесят", "семьдесят", "восемьдесят", "девяносто"};
constexpr const char* kHundreds[] = {"",        "сто",      "двести",  "триста",    "четыреста",
                                     "пятьсот", "шестьсот", "семьсот", "восемьсот", "девятьсот"};

// The three forms follow the argument order of plural_ru; the gender decides how a final 1 or 2
// before the scale word is spelled.
struct Scale {
  const char* one;
  const char* few;
  const char* many;
  Gender gender;
};
// Thousands are feminine ("одна тысяча", "две тысячи"); the larger scales
// are masculine. Index k stands for 1000^k.
constexpr Scale kScales[] = {
    {"", "", "", Gender::kMasculine},
    {"тысяча", "тысячи", "тысяч", Gender::kFeminine},
    {"миллион", "миллиона", "миллионов", Gender::kMasculine},
    {"миллиард", "миллиарда", "миллиардов", Gender::kMasculine},
    {"триллион", "триллиона", "триллионов", Gender::kMasculine},
    {"квадриллион", "квадриллиона", "квадриллионов", Gender::kMasculine},
    {"квинтиллион", "квинтиллиона", "квинтиллионов", Gender::kMasculine},
};

void append_word(std::string& out, const char* word) {
  // Returning before the blank is added keeps missing digits from leaving double spaces.
  if (!*word) return;
  if (!out.empty()) out += ' ';
  out += word;
}

// Words of 1..999 in the given gender.
void append_triad(std::string& out, unsigned n, Gender gender) {
  // `n` must be below 1000, or the index runs past the table.
  append_word(out, kHundreds[n / 100]);
  const unsigned rest = n % 100;
  // These are single words that do not change with gender, so no unit may follow them.
  if (rest >= 10 && rest < 20) {
    append_word(out, kTeens[rest - 10]);
    return;
  }
  append_word(out, kTens[rest / 10]);
  const unsigned unit = rest % 10;
  // Only 1 and 2 have a feminine form here: 21 thousand gives "двадцать одна", 25 thousand plain
  // "двадцать пять".
  if (gender == Gender::kFeminine && unit == 1)
    append_word(out, "одна");
  else if (gender == Gender::kFeminine && unit == 2)
    append_word(out, "две");
  else
    append_word(out, kUnits[unit]);
}

}  // namespace

const char* plural_ru(uint64_t n, const char* one, const char* few, const char* many) {
  const uint64_t last_two = n % 100;
  // Must come before the last digit is examined: 11 and 112 take `many` although they end in 1 and
  // 2, while 121 takes `one`.
  if (last_two >= 11 && last_two <= 14) return many;
  switch (n % 10) {
    case 1:
      return one;
    case 2:
    case 3:
    case 4:
      return few;
    default:
      return many;
  }
}

std::string number_to_words_ru(uint64_t n, Gender gender) {
  // The loops below would return an empty string for zero.
  if (n == 0) return "ноль";
  // The largest uint64_t has 20 digits, which make seven groups, matching the seven entries of
  // kScales.
  unsigned triads[7] = {};
  int top = 0;
  for (uint64_t rest = n; rest; rest /= 1000) triads[top++] = unsigned(rest % 1000);
  std::string out;
  for (int k = top - 1; k >= 0; --k) {
    const unsigned t = triads[k];
    // An empty group drops its scale word too: 1000005 becomes "один миллион пять".
    if (t == 0) continue;
    const Scale& scale = kScales[k];
    // The caller's gender applies to the last group only: 2002 in the masculine is "две тысячи
    // два".
    append_triad(out, t, k == 0 ? gender : scale.gender);
    if (k > 0) append_word(out, plural_ru(t, scale.one, scale.few, scale.many));
  }
  return out;
}

std::string capitalize_first_ru(const std::string& text) {
  if (text.empty()) return text;
  std::string out = text;
  const auto b0 = static_cast<unsigned char>(out[0]);
  if (b0 >= 'a' && b0 <= 'z') {
    out[0] = char(b0 - 'a' + 'A');
  } else if (out.size() >= 2) {
    const auto b1 = static_cast<unsigned char>(out[1]);
    // UTF-8 "а".."п" are D0 B0..BF, "р".."я" D1 80..8F, "ё" D1 91; their
    // capitals are D0 90..AF and D0 81.
    if (b0 == 0xD0 && b1 >= 0xB0 && b1 <= 0xBF) {
      // For example, "д" is D0 B4 and becomes D0 94, "Д".
      out[1] = char(b1 - 0x20);
    } else if (b0 == 0xD1 && b1 >= 0x80 && b1 <= 0x8F) {
      out[0] = char(0xD0);
      // The capital has another lead byte: "с", D1 81, becomes D0 A1.
      out[1] = char(b1 + 0x20);
    } else if (b0 == 0xD1 && b1 == 0x91) {
      out[0] = char(0xD0);
      out[1] = char(0x81);
    }
  }
  return out;
}

std::string amount_in_words_ru(double amount) {
  const auto money = round_to_kopecks(amount);
  if (!money)
    throw std::invalid_argument("Сумму " + std::to_string(amount) + " нельзя записать прописью");
  const uint64_t roubles = money->roubles;
  const unsigned kop = money->kopecks;
  char kop_text[8];
  std::snprintf(kop_text, sizeof kop_text, "%02u", kop);

  std::string out;
  // The sign is a word of its own, so -21.05 gives "Минус двадцать один рубль 05 копеек".
  if (money->negative) out = "минус ";
  out += number_to_words_ru(roubles);
  out += ' ';
  out += plural_ru(roubles, "рубль", "рубля", "рублей");
  out += ' ';
  out += kop_text;
  out += ' ';
  out += plural_ru(kop, "копейка", "копейки", "копеек");
  // Done last, when the first word is known to be either the sign or the number.
  return capitalize_first_ru(out);
}

}  // namespace quillory
