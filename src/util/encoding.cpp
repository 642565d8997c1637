/*
 * Turns bytes into text and back: two base64 alphabets, hexadecimal digits, and random bytes taken
 * from OpenSSL. The standard-alphabet encoders leave the work to EVP_EncodeBlock, while the
 * URL-safe encoder and both decoders shift bits themselves. The decoders share one character
 * lookup but treat bad input differently: the strict one returns nullopt, the lenient one skips it
 * or throws. Nothing is kept between calls.
 */
#include "util/encoding.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace quillory {
namespace {

// Gives -1 for '=', '-' and '_' too, so callers deal with padding and the URL-safe characters
// themselves.
int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

constexpr char kUrlAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

}  // namespace

std::string encode_base64url(std::string_view bytes) {
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t size = bytes.size();
  std::string out;
  out.reserve((size + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    // Three bytes make one 24-bit number, cut into four sextets from the top: "Man" is 0x4D616E,
    // sextets 19, 22, 5, 46, text "TWFu".
    const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    out += kUrlAlphabet[(v >> 18) & 63];
    out += kUrlAlphabet[(v >> 12) & 63];
    out += kUrlAlphabet[(v >> 6) & 63];
    out += kUrlAlphabet[v & 63];
  }
  // A lone byte fills two sextets, the second padded with four zero bits: 0xFF gives 63 and 48,
  // text "_w==".
  if (size - i == 1) {
    const uint32_t v = uint32_t(data[i]) << 16;
    out += kUrlAlphabet[(v >> 18) & 63];
    out += kUrlAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (size - i == 2) {
    const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8);
    out += kUrlAlphabet[(v >> 18) & 63];
    out += kUrlAlphabet[(v >> 12) & 63];
    out += kUrlAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::string> decode_base64url(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && text[end - 1] == '=') --end;
  // Both conditions look at the length with its padding, so "QQ" is refused where "QQ==" is taken.
  // Empty text passes and decodes to an empty string.
  if (text.size() - end > 2 || text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(end * 3 / 4);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < end; ++i) {
    const char c = text[i];
    const int v = c == '-' ? 62 : c == '_' ? 63 : base64_value(static_cast<unsigned char>(c));
    // An '=' before the trailing run lands here as well, so padding in the middle is refused.
    if (v < 0) return std::nullopt;
    // Bits already written out are never cleared: they drift off the top of the unsigned value,
    // and the 0xFF mask below hides those that remain.
    acc = (acc << 6) | uint32_t(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((acc >> bits) & 0xFF));
    }
  }
  if (bits >= 6) return std::nullopt;  // a lone sextet cannot end a quantum
  return out;
}

std::string encode_base64(const std::string& bytes) {
  // The extra byte is for the NUL that EVP_EncodeBlock writes after the text. Its return value
  // does not count that NUL, so the resize below drops it.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

// `bytes` must not point into `out`, whose buffer may move when it grows.
void append_base64(std::string& out, std::string_view bytes) {
  // EVP_EncodeBlock counts in int: encode in slices of whole 3-byte groups.
  constexpr size_t kSlice = size_t(3) << 20;
  out.reserve(out.size() + 4 * ((bytes.size() + 2) / 3));
  for (size_t pos = 0; pos < bytes.size(); pos += kSlice) {
    // A full slice is a multiple of three bytes, so '=' can appear only at the end of the last
    // slice and the joined text is one valid base64 string.
    const size_t len = std::min(kSlice, bytes.size() - pos);
    const size_t start = out.size();
    out.resize(start + 4 * ((len + 2) / 3) + 1);
    const int n =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start),
                        reinterpret_cast<const unsigned char*>(bytes.data() + pos), int(len));
    // Cuts off the NUL so that the next slice starts right after the text.
    out.resize(start + size_t(n));
  }
}

std::string decode_base64_lenient(const std::string& text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 3);
  uint32_t acc = 0;
  size_t data_chars = 0;
  size_t pad = 0;
  for (unsigned char c : text) {
    if (c == '=') {
      ++pad;
      continue;
    }
    const int v = base64_value(c);
    if (v < 0) continue;  // line breaks and other noise are skipped
    if (pad) break;       // data after the padding ends the text
    acc = (acc << 6) | uint32_t(v);
    if (++data_chars % 4 == 0) {
      out.push_back(char((acc >> 16) & 0xff));
      out.push_back(char((acc >> 8) & 0xff));
      out.push_back(char(acc & 0xff));
      acc = 0;
    }
  }
  // One left-over character carries 6 bits, less than a byte, and is refused. Two need at least
  // two '=' and three at least one; surplus '=' is accepted.
  const size_t rest = data_chars % 4;
  if (rest == 1 || (rest == 2 && pad < 2) || (rest == 3 && pad < 1))
    throw std::runtime_error("Некорректные данные base64: неверное дополнение (padding)");
  // Two sextets hold 12 bits, of which the low four are filler: "QQ==" gives 1040, and 1040 >> 4
  // is 65, 'A'.
  if (rest == 2) out.push_back(char((acc >> 4) & 0xff));
  if (rest == 3) {
    out.push_back(char((acc >> 10) & 0xff));
    out.push_back(char((acc >> 2) & 0xff));
  }
  return out;
}

std::string random_bytes(size_t n) {
  std::string out(n, '\0');
  // RAND_bytes reports success as 1. Any other result throws, so the zero-filled buffer is never
  // returned as random data.
  if (n && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n)) != 1)
    throw std::runtime_error("Не удалось получить случайные байты");
  return out;
}

std::string to_hex(const std::string& bytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type keeps bytes from 0x80 up from becoming negative indexes into the digits.
  for (unsigned char c : bytes) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

}  // namespace quillory
