#pragma once
// Byte encodings in one place: standard base64 (RFC 4648, section 4) for
// the pages and the exported documents, URL-safe base64 (section 5) for the
// Fernet tokens, and random hexadecimal identifiers.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillory {

// Standard base64 with padding.
std::string encode_base64(const std::string& bytes);
// The same, appended to `out` without an intermediate copy (for request
// bodies of many megabytes).
void append_base64(std::string& out, std::string_view bytes);

// Lenient decoding of what pages send: characters outside the alphabet
// (line breaks, spaces) are skipped, data after the padding ends the text;
// a length that does not fit the padding throws std::runtime_error.
std::string decode_base64_lenient(const std::string& text);

// URL-safe base64 with padding.
std::string encode_base64url(std::string_view bytes);

// Strict decoding of URL-safe base64: alphabet characters (the standard
// alphabet's '+' and '/' are taken too, as other Fernet implementations do),
// then padding to a multiple of four. nullopt for anything else.
std::optional<std::string> decode_base64url(std::string_view text);

// n bytes from a cryptographically secure source; throws when none are had.
std::string random_bytes(size_t n);

// Lowercase hexadecimal digits of the bytes.
std::string to_hex(const std::string& bytes);

}  // namespace quillory
