/*
 * Turns loosely typed JSON values into C++ numbers, flags, texts and row ids, and throws
 * ConversionError with the offending value quoted when one does not fit. The field helpers reach
 * their key through find_key(), which insists on an object, and pass a present value to the
 * matching converter; the default stands in only for a missing key. to_row_id() builds on
 * to_integer() but answers nullopt where that throws.
 */
#include "bridge/ui_values.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "bridge/json_text.h"
#include "util/text.h"

namespace quillory {
namespace {

std::string shown(const Json& value) {
  if (value.is_null()) return "пустое значение";
  std::string text = value.is_string() ? value.get<std::string>() : json_text(value);
  return "«" + excerpt(text, 60) + "»";
}

}  // namespace

double to_real(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1.0 : 0.0;
  if (value.is_number()) {
    double d = value.get<double>();
    // NaN and infinity fall through to the throw at the end.
    if (std::isfinite(d)) return d;
  } else if (value.is_string()) {
    const std::string t(trim_ascii(value.get_ref<const std::string&>()));
    // strtod() also reads hexadecimal such as "0x1F" or "0x1p3"; refusing these letters keeps the
    // input decimal.
    if (!t.empty() && t.find_first_of("xXpP") == std::string::npos) {
      // strtod() sets errno on a range error but never clears it, so an old ERANGE would refuse a
      // good number.
      errno = 0;
      char* end = nullptr;
      const double d = std::strtod(t.c_str(), &end);
      // The whole text must be consumed: "12abc" stops at "a" and fails. "inf" parses but is not
      // finite, and "1e999" is out of range.
      if (end == t.c_str() + t.size() && std::isfinite(d) && errno != ERANGE) return d;
    }
  }
  throw ConversionError("Не удалось преобразовать в число: " + shown(value));
}

int64_t to_integer(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? 1 : 0;
  if (value.is_number_integer()) {
    // Without this check 9223372036854775808 would wrap to a negative number in the int64_t read
    // below.
    if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT64_MAX))
      throw ConversionError("Слишком большое целое число: " + shown(value));
    return value.get<int64_t>();
  }
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // The bound lies just under 2^63 (about 9.223e18), since casting a double outside int64_t is
    // undefined. -2.7 gives -2.
    if (std::isfinite(d) && std::fabs(d) < 9.2e18) return int64_t(std::trunc(d));
  } else if (value.is_string()) {
    const std::string t(trim_ascii(value.get_ref<const std::string&>()));
    if (!t.empty()) {
      size_t i = (t[0] == '+' || t[0] == '-') ? 1 : 0;
      // A lone sign leaves no digits and fails.
      bool digits = i < t.size();
      for (size_t k = i; k < t.size(); ++k) digits = digits && (t[k] >= '0' && t[k] <= '9');
      if (digits) {
        errno = 0;
        const long long v = std::strtoll(t.c_str(), nullptr, 10);
        if (errno == ERANGE) throw ConversionError("Слишком большое целое число: " + shown(value));
        return v;
      }
    }
  }
  throw ConversionError("Не удалось преобразовать в целое число: " + shown(value));
}

// Only emptiness counts for a text, so "0" and "false" are true; null, arrays and objects are
// false.
bool to_flag(const Json& value) {
  if (value.is_boolean()) return value.get<bool>();
  if (value.is_number()) return value.get<double>() != 0.0;
  if (value.is_string()) return !value.get<std::string>().empty();
  return false;
}

std::optional<std::string> to_text(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_string()) return value.get<std::string>();
  // Gives "1" or "0", not "true" or "false".
  if (value.is_boolean()) return std::string(value.get<bool>() ? "1" : "0");
  if (value.is_number()) return json_text(value);
  throw ConversionError("Ожидался текст, получено: " + shown(value));
}

std::optional<int64_t> to_row_id(const Json& value) {
  // Booleans must stop here, or to_integer() would turn true into row 1.
  if (value.is_boolean() || value.is_null() || value.is_array() || value.is_object())
    return std::nullopt;
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // to_integer() would cut 1.5 to 1 and name the wrong row, so fractions are refused first.
    if (!std::isfinite(d) || d != std::trunc(d) || std::fabs(d) >= 9.2e18) return std::nullopt;
  }
  try {
    return to_integer(value);
  } catch (const ConversionError&) {
    return std::nullopt;
  }
}

void require_object(const Json& data) {
  if (!data.is_object())
    throw ConversionError("Ожидался объект с данными, получено: " + shown(data));
}

// The pointer leads into `data` and is good only while that object lives unchanged. A key holding
// null gives a pointer to a null value, not nullptr.
const Json* find_key(const Json& data, const char* key) {
  require_object(data);
  auto it = data.find(key);
  return it == data.end() ? nullptr : &*it;
}

// A null that is present does not take `def`; to_real() throws on it.
double real_field(const Json& data, const char* key, double def) {
  const Json* v = find_key(data, key);
  return v ? to_real(*v) : def;
}

int64_t integer_field(const Json& data, const char* key, int64_t def) {
  const Json* v = find_key(data, key);
  return v ? to_integer(*v) : def;
}

std::optional<int64_t> opt_integer_field(const Json& data, const char* key) {
  const Json* v = find_key(data, key);
  if (!v || v->is_null()) return std::nullopt;
  return to_integer(*v);
}

// A present null gives false even when `def` is true.
bool flag_field(const Json& data, const char* key, bool def) {
  const Json* v = find_key(data, key);
  return v ? to_flag(*v) : def;
}

std::optional<std::string> text_field(const Json& data, const char* key, const std::string& def) {
  const Json* v = find_key(data, key);
  return v ? to_text(*v) : std::optional<std::string>(def);
}

void throw_required_field(const char* key) {
  throw ConversionError(std::string("Не заполнено обязательное поле «") + key + "»");
}

// With the default "" a missing key passes as an empty text; only an explicit null throws.
std::string required_text_field(const Json& data, const char* key, const std::string& def) {
  auto v = text_field(data, key, def);
  if (!v) throw_required_field(key);
  return *v;
}

// `def` serves a missing key only; an explicit null gives "" whatever `def` is.
std::string plain_text_field(const Json& data, const char* key, const std::string& def) {
  return text_field(data, key, def).value_or("");
}

}  // namespace quillory
