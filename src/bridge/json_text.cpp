#include "bridge/json_text.h"

#include <stdexcept>

namespace quillory {

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json parse_json_text(std::string_view text) {
  // Far beyond any text of ours, far below what exhausts the stack.
  constexpr size_t kStackSafeDepth = 512;
  if (!json_nesting_within(text, kStackSafeDepth))
    throw std::runtime_error("Некорректный JSON: слишком глубокая вложенность");
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw std::runtime_error(std::string("Некорректный JSON: ") + e.what());
  }
}

bool json_nesting_within(std::string_view text, size_t max_depth) {
  size_t depth = 0;
  bool in_string = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;  // the escaped character never ends the string
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace quillory
