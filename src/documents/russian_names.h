#pragma once
// Russian personal names and positions in the genitive case, for contract
// phrases such as «в лице Генерального директора Петрова Петра Петровича».
// Our own rules for the common patterns of Russian names; what they cannot
// decline safely (a surname of unknown sex ending in a consonant, foreign
// names ending in a vowel, «оглы»/«кызы» names) stays as typed. Pure
// functions; safe from several threads; never throw.
#include <string>
#include <string_view>

namespace quillory {

// "Петров Петр Петрович" -> "Петрова Петра Петровича", "Иванова Анна
// Сергеевна" -> "Ивановой Анны Сергеевны", "Петров-Водкин К. С." ->
// "Петрова-Водкина К. С.". The surname comes first, or last when the name
// starts with initials. Letter case and spacing are kept.
std::string person_genitive(std::string_view full_name);

// "Генеральный директор" -> "Генерального директора", "Директор" ->
// "Директора", "Председатель правления" -> "Председателя правления": the
// leading adjectives and the first noun decline, the rest stays.
std::string position_genitive(std::string_view position);

// The position a director signs under when none is typed.
inline constexpr const char* kDefaultDirectorPosition = "Генеральный директор";

// "Генерального директора Петрова Петра Петровича"; an empty position
// stands for kDefaultDirectorPosition, an empty name gives the position
// alone.
std::string director_genitive(std::string_view position, std::string_view full_name);

}  // namespace quillory
