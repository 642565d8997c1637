#pragma once
// Byte encodings shared by the bridge and the exported documents: standard
// base64 (RFC 4648, section 4) and random hexadecimal identifiers.
#include <cstddef>
#include <string>

namespace quillory {

// Standard base64 with padding.
std::string encode_base64(const std::string& bytes);

// Lenient decoding of what pages send: characters outside the alphabet
// (line breaks, spaces) are skipped, data after the padding ends the text;
// a length that does not fit the padding throws std::runtime_error.
std::string decode_base64_lenient(const std::string& text);

// n bytes from a cryptographically secure source; throws when none are had.
std::string random_bytes(size_t n);

// Lowercase hexadecimal digits of the bytes.
std::string to_hex(const std::string& bytes);

}  // namespace quillory
