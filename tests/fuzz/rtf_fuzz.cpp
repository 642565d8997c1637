// libFuzzer target: any bytes through the RTF converter, the way load_rtf
// passes them (ill-formed UTF-8 dropped first). The converter must answer
// every input with valid UTF-8 and without a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/extract/text_rules.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = quillory::extract::rtf_to_text(quillory::extract::drop_bad_utf8(bytes));
  if (!quillory::is_valid_utf8(text)) std::abort();
  return 0;
}
