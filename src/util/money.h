#pragma once
// Money rounded to whole kopecks, in one place: the printed forms, the
// payment QR code and the sums of what is paid and owed all round through
// here, so an invoice is never owed one kopeck more or less than it prints.
// Pure functions; safe from several threads.
#include <cstdint>
#include <optional>

namespace quillory {

// An amount rounded once to whole kopecks. Every printed form takes its
// figures and its words from this one value, so that they never disagree.
struct Kopecks {
  bool negative = false;  // never set for a zero amount
  uint64_t roubles = 0;
  unsigned kopecks = 0;  // 0 to 99
};

// Rounds half away from zero, as accountants do, on the amount as it was
// written: its shortest decimal form, so 0.995 (stored as 0.99499999…) is
// 1 рубль 00 копеек, 0.015 is 02 копейки and 1.115 is 1 рубль 12 копеек.
// nullopt for infinities, NaN and amounts of 10^18 roubles and more.
std::optional<Kopecks> round_to_kopecks(double amount);

// The same rounding as one signed count of kopecks; nullopt where
// round_to_kopecks has none or the count does not fit in 64 bits.
std::optional<int64_t> kopecks_of(double amount);

}  // namespace quillory
