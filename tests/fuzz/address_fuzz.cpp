// The address, name and address-list rules.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mail/mime_message.h"
#include "util/text.h"

// Results are dropped: a run fails only by a crash, a sanitizer report or an escaping exception.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillory;
  using namespace quillory::mail;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::string address = address_of(text);
  name_of(text);
  // Pairs the extracted address with the raw bytes, which need not be valid UTF-8.
  ascii_json_string_list({address, std::string(text)});
  safe_attachment_name(std::string(text));
  strip_angles(text);
  return 0;
}
