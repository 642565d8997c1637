// RFC 2047 header decoding and charset conversion.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mail/mime_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillory::mail;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  decode_header(text);
  // The first byte picks a charset, the rest is converted from it.
  static const char* charsets[] = {"koi8-r", "windows-1251", "utf-8", "iso-2022-jp", "x-unknown"};
  if (size > 0) to_utf8(text.substr(1), charsets[data[0] % 5]);
  return 0;
}
