// Whole RFC 5322 message -> row fields and attachments.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mail/mime_message.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillory;
  using namespace quillory::mail;
  // No result is compared, so a finding is a crash, a sanitizer report or an escaped exception.
  // The helpers below get the fields as the parser left them.
  const ParsedMessage m =
      parse_message(std::string_view(reinterpret_cast<const char*>(data), size));
  ascii_json_string_list(m.to);
  ascii_json_string_list(m.cc);
  for (const auto& a : m.attachments) safe_attachment_name(a.filename);
  return 0;
}
