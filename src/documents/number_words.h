#pragma once
// Russian cardinal numbers and amounts in words, as printed on payment
// documents. Pure functions; safe from several threads.
#include <cstdint>
#include <string>

namespace quillory {

enum class Gender { kMasculine, kFeminine };

// The cardinal words of n in lower case: 0 is "ноль", 21 000 is "двадцать
// одна тысяча", 2 in the feminine is "две". Covers the whole uint64_t range.
std::string number_to_words_ru(uint64_t n, Gender gender = Gender::kMasculine);

// The form of a noun that goes with n: one ("рубль"), few ("рубля") or
// many ("рублей"); 11 to 14 take "many".
const char* plural_ru(uint64_t n, const char* one, const char* few, const char* many);

// The amount line of an invoice: "Одна тысяча двести тридцать четыре рубля
// 50 копеек". The amount is rounded to kopecks by round_to_kopecks
// (russian_format.h), as its figures are printed, and the kopecks always
// have two digits. A negative amount begins with "Минус". Throws
// std::invalid_argument for a non-finite amount or one of 10^18 and more.
std::string amount_in_words_ru(double amount);

// The text with its first letter in upper case (Cyrillic and Latin).
std::string capitalize_first_ru(const std::string& text);

}  // namespace quillory
