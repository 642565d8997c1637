#include "bridge/json_text.h"

#include <stdexcept>

namespace quillory {

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json parse_json_text(std::string_view text) {
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& e) {
    throw std::runtime_error(std::string("Некорректный JSON: ") + e.what());
  }
}

}  // namespace quillory
