#pragma once
// JSON text formatting in one place: the bridge's answers and every JSON
// text the program stores go through here.
#include <cstddef>
#include <string>
#include <string_view>

#include "models/json.h"

namespace quillory {

// Compact UTF-8 JSON text. Invalid UTF-8 in strings is replaced by U+FFFD
// instead of failing, so a damaged byte never loses a whole answer.
std::string json_text(const Json& value);

// True when no array or object in `text` is nested deeper than `max_depth`
// (a flat array is depth 1). Brackets inside strings do not count. Only the
// nesting is looked at, without recursion, so it is safe to run on any
// text before a parser that recurses sees it.
bool json_nesting_within(std::string_view text, size_t max_depth);

}  // namespace quillory
