#pragma once
// The one JSON type of the program. Ordered, because the pages and the tests
// rely on record keys coming in field order.
#include <nlohmann/json.hpp>

namespace quillory {
using Json = nlohmann::ordered_json;
}  // namespace quillory
