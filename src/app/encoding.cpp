/*
 * Turns raw bytes into text and back: base64 in both directions, hexadecimal digits outward only,
 * and random bytes from OpenSSL. The functions keep no state between calls and use std::string as
 * a plain byte container. std::runtime_error reports padding that does not fit the data and a
 * random generator that gives nothing.
 */
#include "app/encoding.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cstdint>
#include <stdexcept>

namespace quillory {
namespace {

int base64_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string encode_base64(const std::string& bytes) {
  // Four characters per started group of three bytes, plus one for the NUL that EVP_EncodeBlock
  // appends; the resize drops it. 4 bytes give 4 * 2 + 1 = 9, of which 8 remain.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                int(bytes.size()));
  out.resize(size_t(n));
  return out;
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
  const size_t rest = data_chars % 4;
  if (rest == 1 || (rest == 2 && pad < 2) || (rest == 3 && pad < 1))
    throw std::runtime_error("Некорректные данные base64: неверное дополнение (padding)");
  // Two characters carry 12 bits, of which the low 4 are filler: "TQ==" gives 1232, and 1232 >> 4
  // is 77, "M".
  if (rest == 2) out.push_back(char((acc >> 4) & 0xff));
  if (rest == 3) {
    out.push_back(char((acc >> 10) & 0xff));
    out.push_back(char((acc >> 2) & 0xff));
  }
  return out;
}

std::string random_bytes(size_t n) {
  std::string out(n, '\0');
  if (n && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), int(n)) != 1)
    throw std::runtime_error("Не удалось получить случайные байты");
  return out;
}

std::string to_hex(const std::string& bytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
  }
  return out;
}

}  // namespace quillory
