#include "bridge/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace quillory {

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

Json parse_json_text(std::string_view text) {
  // Far beyond any text of ours, far below what exhausts the stack; our own
  // lists may hold any number of values.
  JsonLimits depth_only;
  depth_only.max_depth = 512;
  depth_only.max_members = SIZE_MAX;
  depth_only.max_values = SIZE_MAX;
  ParsedJson parsed = parse_outside_json(text, depth_only);
  if (parsed.ok()) return std::move(parsed.value);
  if (!parsed.syntax) throw std::runtime_error("Некорректный JSON: слишком глубокая вложенность");
  try {
    return Json::parse(text);  // throws, with the parser's own words
  } catch (const Json::parse_error& e) {
    throw std::runtime_error(std::string("Некорректный JSON: ") + e.what());
  }
}

namespace {

// True when `text` is valid UTF-8 (shortest forms, no surrogates, nothing
// above U+10FFFF) without a control character, quote or backslash, so that
// it stands in JSON text as it is.
bool plain_json_string(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      if (c < 0x20 || c == '"' || c == '\\') return false;
      ++p;
      continue;
    }
    int n;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
      n = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
      n = 2;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      n = 3;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (end - p <= n) return false;
    if (p[1] < lo || p[1] > hi) return false;
    for (int i = 2; i <= n; ++i)
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    p += n + 1;
  }
  return true;
}

}  // namespace

void JsonWriter::key(std::string_view name) {
  separate();
  string(name);
  out_ += ':';
  need_comma_ = false;
}

void JsonWriter::value(std::string_view text) {
  separate();
  string(text);
}

void JsonWriter::string(std::string_view text) {
  if (plain_json_string(text)) {
    out_ += '"';
    out_ += text;
    out_ += '"';
    return;
  }
  // Escapes and damaged bytes are rare: the library's own writer handles
  // them, so there is one set of rules for them.
  out_ += json_text(Json(text));
}

void JsonWriter::value(int64_t number) {
  separate();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, number);
  out_.append(buf, r.ptr);
}

void JsonWriter::value(double number) {
  separate();
  if (!std::isfinite(number)) {
    out_ += "null";
    return;
  }
  // The library's shortest round-trip form, as json_text() writes it.
  char buf[64];
  char* end = nlohmann::detail::to_chars(buf, buf + sizeof buf, number);
  out_.append(buf, end);
}

void JsonWriter::value(bool flag) {
  separate();
  out_ += flag ? "true" : "false";
}

void JsonWriter::null() {
  separate();
  out_ += "null";
}

}  // namespace quillory
