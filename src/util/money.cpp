#include "util/money.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace quillory {

std::optional<Kopecks> round_to_kopecks(double amount) {
  if (!std::isfinite(amount) || std::fabs(amount) >= 1e18) return std::nullopt;
  // The shortest form that reads back as the same double is the decimal the
  // user typed (or the nearest one), so the half is judged on it and not on
  // the binary value a hair below it.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, amount, std::chars_format::fixed);
  std::string_view text(buf, size_t(r.ptr - buf));
  Kopecks k;
  const bool minus = !text.empty() && text[0] == '-';
  if (minus) text.remove_prefix(1);
  const size_t dot = text.find('.');
  const std::string_view whole = text.substr(0, dot);
  const std::string_view fraction =
      dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  for (char c : whole) k.roubles = k.roubles * 10 + uint64_t(c - '0');
  auto digit = [&](size_t i) { return i < fraction.size() ? unsigned(fraction[i] - '0') : 0u; };
  k.kopecks = digit(0) * 10 + digit(1);
  if (digit(2) >= 5 && ++k.kopecks == 100) {
    k.kopecks = 0;
    ++k.roubles;
  }
  k.negative = minus && (k.roubles || k.kopecks);
  return k;
}

std::optional<int64_t> kopecks_of(double amount) {
  const auto k = round_to_kopecks(amount);
  constexpr uint64_t kMaxRoubles = uint64_t(std::numeric_limits<int64_t>::max()) / 100 - 1;
  if (!k || k->roubles > kMaxRoubles) return std::nullopt;
  const auto value = static_cast<int64_t>(k->roubles * 100 + k->kopecks);
  return k->negative ? -value : value;
}

}  // namespace quillory
