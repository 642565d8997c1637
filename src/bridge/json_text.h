#pragma once
// JSON text formatting in one place: the bridge's answers and every JSON
// text the program stores go through here.
#include <string>

#include "models/json.h"

namespace quillory {

// Compact UTF-8 JSON text. Invalid UTF-8 in strings is replaced by U+FFFD
// instead of failing, so a damaged byte never loses a whole answer.
std::string json_text(const Json& value);

}  // namespace quillory
