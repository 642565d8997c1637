// libFuzzer target: any bytes as word/document.xml through the stream
// reader, fed whole and again in pieces whose size the first byte picks;
// both must end alike (the same text or the same refusal), without a fault.
// Bytes that open like a zip archive also go through docx_to_text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <string_view>

#include "ai/extract/extract.h"
#include "ai/extract/text_rules.h"

namespace {

std::string read_out(std::string_view xml, size_t piece) {
  quillory::extract::WordXmlText reader(1u << 20);
  try {
    for (size_t at = 0; at < xml.size(); at += piece) reader.feed(xml.substr(at, piece));
    return "text:" + reader.finish();
  } catch (const std::runtime_error& e) {
    return std::string("failure:") + e.what();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 7;
  const std::string_view xml(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (read_out(xml, xml.size() + 1) != read_out(xml, piece)) std::abort();
  if (xml.substr(0, 2) == "PK") {
    try {
      quillory::extract::docx_to_text(std::string(xml));
    } catch (const std::runtime_error&) {
    }
  }
  return 0;
}
