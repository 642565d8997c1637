#pragma once
// The one JSON type of the program. Ordered, because the pages and the tests
// rely on record keys coming in field order.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace quillory {
using Json = nlohmann::ordered_json;

// What JSON from outside (a request body, a model's answer) may hold. An
// ordered object finds a key by looking at each one before it, so one
// object of n members costs n²/2 comparisons to build: the member bound
// keeps the worst object at a few milliseconds. The value bound keeps the
// parsed form of the largest body the bridge takes (72 MB) near 100 MB,
// where twenty million empty strings would take gigabytes. Real inputs
// stay far inside: a record has tens of fields, an invoice of a thousand
// lines some fifteen thousand values.
struct JsonLimits {
  size_t max_depth = 64;
  size_t max_members = 1000;
  size_t max_values = 1000000;
};

// The outcome of parse_outside_json: the value, or the reason there is none.
struct ParsedJson {
  Json value;           // discarded when there is no value
  bool syntax = false;  // the text is not JSON at all
  std::string refusal;  // Russian: why there is no value; empty when there is one
  bool ok() const { return refusal.empty(); }
};

// Parses JSON text from outside after a first pass that builds nothing and
// stops at the first bound passed, so a hostile text costs neither time nor
// memory beyond the bounds. Never throws for any text.
ParsedJson parse_outside_json(std::string_view text, const JsonLimits& limits = {});

}  // namespace quillory
