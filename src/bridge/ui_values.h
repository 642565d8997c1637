#pragma once
// Conversion of the values that pages send into record values. Every group
// of exposed functions uses these, so that "12,50" fails the same way
// everywhere. A failed conversion throws ConversionError with a Russian
// message naming the value; the bridge turns it into the failure result.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "models/json.h"
#include "models/records.h"

namespace quillory {

class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A number, a boolean (1.0/0.0) or a text holding a decimal number with a
// point ("12.5", " 7 ", "1e3"). Null, "", "12,50", non-finite values,
// arrays and objects fail.
double to_real(const Json& value);

// A number (a real number is cut toward zero), a boolean, or a text holding
// an integer ("7", " -3 "). Null, "", "1.1" and the rest fail.
int64_t to_integer(const Json& value);

// True for a boolean true, a non-zero number or a non-empty text.
bool to_flag(const Json& value);

// A text as sent; a number or boolean becomes its JSON text; null gives
// nullopt. Arrays and objects fail.
std::optional<std::string> to_text(const Json& value);

// A row id sent by a page: an integer, a real number without fraction or a
// text holding an integer. Anything else (null, "abc", 1.5, an object)
// names no row and gives nullopt; it never fails.
std::optional<int64_t> to_row_id(const Json& value);

// Throws ConversionError unless `data` is a JSON object.
void require_object(const Json& data);

// Lookups in a data object sent by a page. A missing key takes `def`; a key
// that is present is converted as sent. `data` that is not an object fails.
const Json* find_key(const Json& data, const char* key);
double real_field(const Json& data, const char* key, double def);
int64_t integer_field(const Json& data, const char* key, int64_t def);
std::optional<int64_t> opt_integer_field(const Json& data, const char* key);  // null stays null
bool flag_field(const Json& data, const char* key, bool def);
std::optional<std::string> text_field(const Json& data, const char* key, const std::string& def);
// Like text_field, for a text that must not be null: null fails with the
// message "Не заполнено обязательное поле «key»".
std::string required_text_field(const Json& data, const char* key, const std::string& def = "");
// Null becomes the empty text.
std::string plain_text_field(const Json& data, const char* key, const std::string& def = "");

// The message of a NOT NULL text sent as null.
[[noreturn]] void throw_required_field(const char* key);

// One value of a page's object into a field of type T, by the common rules
// of records.h: texts as sent (null becomes "" unless `required`), numbers
// and flags converted, null for an optional value stays null.
inline void page_value(const Json& v, std::string& out, bool required, const char* key) {
  auto text = to_text(v);
  if (!text && required) throw_required_field(key);
  out = text ? std::move(*text) : std::string();
}
inline void page_value(const Json& v, std::optional<std::string>& out, bool, const char*) {
  out = to_text(v);
}
inline void page_value(const Json& v, int64_t& out, bool, const char*) { out = to_integer(v); }
inline void page_value(const Json& v, std::optional<int64_t>& out, bool required, const char*) {
  if (v.is_null() && !required)
    out.reset();
  else
    out = to_integer(v);
}
inline void page_value(const Json& v, double& out, bool, const char*) { out = to_real(v); }
inline void page_value(const Json& v, std::optional<double>& out, bool required, const char*) {
  if (v.is_null() && !required)
    out.reset();
  else
    out = to_real(v);
}
inline void page_value(const Json& v, bool& out, bool, const char*) { out = to_flag(v); }

// A record from a page's object, key by key along its field table: a missing
// key takes the record default (or the field's stored default), a present
// key is converted as sent, other keys are ignored. Fields the database
// fills, parent ids and fields with their own step are left at their
// defaults for the caller. A failing conversion throws ConversionError.
template <class R>
R record_from_page(const Json& data) {
  R record;
  for_each_field<R>([&](const auto& f) {
    using T = typename std::decay_t<decltype(f)>::Type;
    if (f.has(kByDatabase | kParentId | kOwnPageStep)) return;
    auto& value = record.*(f.member);
    const Json* v = find_key(data, f.name);
    if (!v || (v->is_null() && f.has(kPageNullIsDefault))) {
      if constexpr (std::is_same_v<T, double>)
        if (f.has(kStoredDefault)) value = f.stored_default;
      return;
    }
    page_value(*v, value, f.has(kRequired), f.name);
  });
  return record;
}

}  // namespace quillory
