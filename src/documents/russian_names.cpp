// Genitive of Russian names and positions. A word is declined on its lower
// case form by cutting some letters from its end and adding an ending; the
// letters kept are the word's own, so «МакГрегор» keeps its capitals and
// only a word typed wholly in capitals gets its ending in capitals.
#include "documents/russian_names.h"

#include <array>
#include <optional>
#include <vector>

#include "util/text.h"

namespace quillory {
namespace {

std::u32string to_u32(std::string_view text) {
  std::u32string out;
  size_t pos = 0;
  while (pos < text.size()) {
    const auto cp = next_code_point(text, pos);
    out += cp ? *cp : U'\uFFFD';
  }
  return out;
}

std::string to_utf8(std::u32string_view text) {
  std::string out;
  for (char32_t cp : text) append_utf8(out, cp);
  return out;
}

char32_t lower(char32_t c) {
  if (c >= U'А' && c <= U'Я') return c + 32;
  if (c == U'Ё') return U'ё';
  if (c >= U'A' && c <= U'Z') return c + 32;
  return c;
}

char32_t upper(char32_t c) {
  if (c >= U'а' && c <= U'я') return c - 32;
  if (c == U'ё') return U'Ё';
  if (c >= U'a' && c <= U'z') return c - 32;
  return c;
}

bool is_upper(char32_t c) { return lower(c) != c; }
bool is_letter(char32_t c) { return lower(c) != upper(c); }

std::u32string lower(std::u32string_view w) {
  std::u32string out(w);
  for (auto& c : out) c = lower(c);
  return out;
}

bool ends(std::u32string_view w, std::u32string_view suffix) {
  return w.size() >= suffix.size() && w.substr(w.size() - suffix.size()) == suffix;
}

bool one_of(char32_t c, std::u32string_view set) {
  return set.find(c) != std::u32string_view::npos;
}

constexpr std::u32string_view kVowels = U"аеёиоуыэюя";
constexpr std::u32string_view kVelarsAndHushing = U"кгхжшчщ";

// How to change a word: drop `cut` letters from its end, add `ending`.
struct Change {
  size_t cut = 0;
  std::u32string_view ending;
};

// The word with the change applied; the ending in capitals when the word
// was typed in capitals (two letters or more, no lower-case one).
std::u32string apply(std::u32string_view word, const std::optional<Change>& change) {
  if (!change || change->cut > word.size()) return std::u32string(word);
  bool all_caps = word.size() > 1;
  for (char32_t c : word)
    if (is_letter(c) && !is_upper(c)) all_caps = false;
  std::u32string out(word.substr(0, word.size() - change->cut));
  for (char32_t c : change->ending) out += all_caps ? upper(c) : c;
  return out;
}

// A noun of the first declension ending in -а/-я: «Никита» -> «Никиты»,
// «Глинка» -> «Глинки», «Илья» -> «Ильи», «Берия» -> «Берии». After a vowel
// (-уа, -оа, as in French names) the word does not decline.
std::optional<Change> first_declension(std::u32string_view w) {
  if (w.size() < 2) return std::nullopt;
  const char32_t last = w.back(), before = w[w.size() - 2];
  if (last == U'я') return Change{1, U"и"};
  if (last != U'а' || one_of(before, kVowels)) return std::nullopt;
  return Change{1, one_of(before, kVelarsAndHushing) ? U"и" : U"ы"};
}

// An adjective in the masculine or feminine nominative: «Толстой»,
// «Достоевский», «Белый», «Толстая», «Синяя».
std::optional<Change> adjective(std::u32string_view w, bool male) {
  if (w.size() < 4) return std::nullopt;
  if (male) {
    if (ends(w, U"ый") || ends(w, U"ой")) return Change{2, U"ого"};
    if (ends(w, U"ий")) return Change{2, one_of(w[w.size() - 3], U"кгх") ? U"ого" : U"его"};
  } else {
    if (ends(w, U"ая")) return Change{2, U"ой"};
    if (ends(w, U"яя")) return Change{2, U"ей"};
  }
  return std::nullopt;
}

std::optional<Change> surname(std::u32string_view w, bool male) {
  if (w.size() < 2) return std::nullopt;
  // «Черных», «Седых»: old genitive plural forms, never declined.
  if (ends(w, U"ых") || ends(w, U"их")) return std::nullopt;
  if (auto a = adjective(w, male)) return a;
  if (!male) {
    for (std::u32string_view s : {U"ова", U"ева", U"ёва", U"ина", U"ына"})
      if (ends(w, s)) return Change{1, U"ой"};
    // A woman's surname ending in a consonant (Шевчук, Смит) or in -о, -е,
    // -и does not decline; one in -а/-я does, as a noun.
    return first_declension(w);
  }
  const char32_t last = w.back();
  if (last == U'а' || last == U'я') return first_declension(w);
  if (last == U'ь' || last == U'й') return Change{1, U"я"};
  // Шевченко, Дурново, Гёте, Камю: no ending to change.
  if (one_of(last, kVowels) || !is_letter(last)) return std::nullopt;
  return Change{0, U"а"};
}

// First names whose form does not follow from their ending.
struct Irregular {
  std::u32string_view name, genitive_tail;
  size_t cut;
};
constexpr std::array<Irregular, 3> kIrregularMale = {{
    {U"павел", U"ла", 2},
    {U"лев", U"ьва", 2},
    {U"пётр", U"етра", 3},
}};

std::optional<Change> first_name(std::u32string_view w, bool male) {
  if (w.size() < 2) return std::nullopt;
  const char32_t last = w.back();
  if (male) {
    for (const auto& irregular : kIrregularMale)
      if (w == irregular.name) return Change{irregular.cut, irregular.genitive_tail};
    if (ends(w, U"ий")) return Change{1, U"я"};  // Юрий -> Юрия
    if (last == U'й' || last == U'ь') return Change{1, U"я"};
    if (last == U'а' || last == U'я') return first_declension(w);
    if (one_of(last, kVowels) || !is_letter(last)) return std::nullopt;
    return Change{0, U"а"};
  }
  if (ends(w, U"ия")) return Change{1, U"и"};
  if (last == U'а' || last == U'я') return first_declension(w);
  if (last == U'ь') return Change{1, U"и"};  // Любовь -> Любови
  return std::nullopt;                       // Мари, Элизабет
}

std::optional<Change> patronymic(std::u32string_view w, bool male) {
  if (male && ends(w, U"ич")) return Change{0, U"а"};
  if (!male && ends(w, U"на")) return Change{1, U"ы"};
  return std::nullopt;
}

enum class Sex { kUnknown, kMale, kFemale };

// Men's names ending in -а/-я and women's in -ь: the rest follow the
// ending.
bool in(std::u32string_view w, std::initializer_list<std::u32string_view> list) {
  for (auto x : list)
    if (w == x) return true;
  return false;
}

Sex sex_of_first_name(std::u32string_view w) {
  if (w.empty()) return Sex::kUnknown;
  if (in(w, {U"никита", U"илья", U"кузьма", U"фома", U"лука", U"савва", U"данила", U"гаврила",
             U"фока", U"иона", U"муса", U"иса", U"зосима"}))
    return Sex::kMale;
  if (in(w, {U"любовь", U"нинель", U"адель", U"ассоль", U"рахиль", U"эсфирь", U"юдифь"}))
    return Sex::kFemale;
  const char32_t last = w.back();
  if (last == U'а' || last == U'я') return Sex::kFemale;
  if (last == U'й' || last == U'ь' || (is_letter(last) && !one_of(last, kVowels)))
    return Sex::kMale;
  return Sex::kUnknown;
}

Sex sex_of_surname(std::u32string_view w) {
  for (std::u32string_view s : {U"ова", U"ева", U"ёва", U"ина", U"ына", U"ская", U"цкая", U"ая"})
    if (ends(w, s)) return Sex::kFemale;
  for (std::u32string_view s : {U"ов", U"ев", U"ёв", U"ин", U"ын", U"ский", U"цкий", U"ой", U"ый"})
    if (ends(w, s)) return Sex::kMale;
  return Sex::kUnknown;
}

bool is_initial(std::u32string_view w) { return w.find(U'.') != std::u32string_view::npos; }

std::vector<std::u32string> split(std::u32string_view text, char32_t sep) {
  std::vector<std::u32string> parts;
  size_t from = 0;
  while (true) {
    const size_t at = text.find(sep, from);
    parts.emplace_back(text.substr(from, at == std::u32string_view::npos ? text.npos : at - from));
    if (at == std::u32string_view::npos) return parts;
    from = at + 1;
  }
}

std::u32string join(const std::vector<std::u32string>& parts, char32_t sep) {
  std::u32string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Each part of a hyphenated word declines on its own: «Петров-Водкин» ->
// «Петрова-Водкина», «Римская-Корсакова» -> «Римской-Корсаковой».
template <class Rule>
std::u32string decline_parts(std::u32string_view word, Rule rule) {
  auto parts = split(word, U'-');
  for (auto& part : parts) part = apply(part, rule(lower(part)));
  return join(parts, U'-');
}

}  // namespace

std::string person_genitive(std::string_view full_name) {
  auto words = split(to_u32(full_name), U' ');
  // Indexes of the words that are names, not initials or blanks.
  std::vector<size_t> names;
  bool starts_with_initial = false;
  for (size_t i = 0; i < words.size(); ++i) {
    if (words[i].empty()) continue;
    if (is_initial(words[i])) {
      if (names.empty()) starts_with_initial = true;
      continue;
    }
    names.push_back(i);
  }
  if (names.empty()) return std::string(full_name);

  // «Мамедов Ильхам Гейдар оглы»: the father's name with оглы/кызы stays.
  constexpr size_t kNone = static_cast<size_t>(-1);
  size_t turkic = kNone;
  for (size_t k = 0; k < names.size(); ++k)
    if (in(lower(words[names[k]]), {U"оглы", U"кызы", U"гызы", U"улы", U"уулу"})) turkic = k;

  const size_t surname_at = starts_with_initial ? names.back() : names[0];
  const size_t first_at = !starts_with_initial && names.size() > 1 ? names[1] : kNone;
  const size_t patronymic_at =
      !starts_with_initial && names.size() > 2 && turkic == kNone ? names[2] : kNone;

  Sex sex = Sex::kUnknown;
  if (turkic != kNone) {
    sex = in(lower(words[names[turkic]]), {U"кызы", U"гызы"}) ? Sex::kFemale : Sex::kMale;
  } else if (patronymic_at != kNone) {
    const auto p = lower(words[patronymic_at]);
    if (ends(p, U"ич")) sex = Sex::kMale;
    if (ends(p, U"вна") || ends(p, U"чна") || ends(p, U"шна")) sex = Sex::kFemale;
  }
  if (sex == Sex::kUnknown && first_at != kNone) sex = sex_of_first_name(lower(words[first_at]));
  if (sex == Sex::kUnknown) sex = sex_of_surname(lower(split(words[surname_at], U'-').back()));
  // Not knowing whether a man or a woman is meant, a wrong ending would be
  // worse than the nominative: the name stays as typed.
  if (sex == Sex::kUnknown) return std::string(full_name);
  const bool male = sex == Sex::kMale;

  words[surname_at] =
      decline_parts(words[surname_at], [&](std::u32string_view w) { return surname(w, male); });
  if (first_at != kNone)
    words[first_at] =
        decline_parts(words[first_at], [&](std::u32string_view w) { return first_name(w, male); });
  if (patronymic_at != kNone)
    words[patronymic_at] = decline_parts(
        words[patronymic_at], [&](std::u32string_view w) { return patronymic(w, male); });
  return to_utf8(join(words, U' '));
}

std::string position_genitive(std::string_view position) {
  auto words = split(to_u32(position), U' ');
  for (auto& word : words) {
    if (word.empty()) continue;
    // «И. о.», «зам.»: an abbreviation is not ours to decline, nor what follows.
    if (!is_letter(word.back())) break;
    const auto w = lower(word);
    if (auto a = adjective(w, true)) {
      word = apply(word, a);
      continue;
    }
    if (auto a = adjective(w, false)) {
      word = apply(word, a);
      continue;
    }
    std::optional<Change> noun;
    const char32_t last = w.back();
    if (last == U'а' || last == U'я') {
      noun = first_declension(w);
    } else if (last == U'ь' || last == U'й') {
      noun = Change{1, U"я"};
    } else if (!one_of(last, kVowels)) {
      noun = Change{0, U"а"};
    }
    word = apply(word, noun);
    break;
  }
  return to_utf8(join(words, U' '));
}

std::string director_genitive(std::string_view position, std::string_view full_name) {
  const std::string_view typed = trim_space(position);
  std::string out = position_genitive(typed.empty() ? kDefaultDirectorPosition : typed);
  const std::string_view name = trim_space(full_name);
  if (!name.empty()) out += " " + person_genitive(name);
  return out;
}

}  // namespace quillory
