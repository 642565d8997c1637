// libFuzzer target: any bytes through the HTML-to-text rule (charset
// sniffing, the tokenizer, the folding of lines). The answer must be valid UTF-8,
// one line without a double space.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "ai/extract/text_rules.h"
#include "util/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string text = quillory::extract::html_to_text(bytes);
  if (!quillory::is_valid_utf8(text)) std::abort();
  if (text.find('\n') != std::string::npos || text.find("  ") != std::string::npos) std::abort();
  return 0;
}
