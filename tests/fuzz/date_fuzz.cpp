// The date rule.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mail/mime_message.h"

// The result is dropped; only a crash or an escaping exception fails a run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quillory::mail::iso_date(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
