// The IMAP answer reader and the FETCH and SEARCH items on arbitrary server
// bytes, fed in pieces whose sizes the input's first byte chooses. Small
// caps, so that the over-cap paths are reached too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mail/internal/imap_response.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillory::mail::internal;
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::string_view wire(reinterpret_cast<const char*>(data) + 1, size - 1);
  ResponseReader reader(ResponseLimits{4096, 1 << 16, 1 << 17});
  try {
    for (size_t at = 0; at < wire.size(); at += piece) {
      reader.feed(wire.substr(at, piece));
      while (auto r = reader.next()) {
        (void)r->status();
        (void)r->status_text();
        (void)parse_search(*r);
        (void)parse_fetch(*r);
      }
    }
    reader.finish();
  } catch (const ResponseError&) {
    // A refused answer is an outcome, not a fault.
  }
  return 0;
}
