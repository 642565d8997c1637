#pragma once
// Conversion of the values that pages send into record values. Every group
// of exposed functions uses these, so that "12,50" fails the same way
// everywhere. A failed conversion throws ConversionError with a Russian
// message naming the value; the bridge turns it into the failure result.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "models/json.h"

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

}  // namespace quillory
