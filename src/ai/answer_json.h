#pragma once
// Reading the JSON a language model put into its answer. Pure function;
// safe from several threads.
#include <optional>
#include <string_view>

#include "models/json.h"

namespace quillory {

// The JSON value in a model's answer: the first ```json fenced block when
// it parses, else the span from the first "{" to the last "}" when that
// parses as an object; nullopt otherwise. No repair is attempted.
std::optional<Json> extract_json(std::string_view text);

// JSON that a model's service sent, parsed within the bounds of outside
// input. Throws Json::parse_error, with the parser's own words, for text
// that is not JSON, and std::runtime_error ("Ответ модели отклонён: …")
// for JSON beyond the bounds.
Json parse_model_json(std::string_view text);

}  // namespace quillory
