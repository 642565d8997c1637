// The bridge's HTTP reader on arbitrary client bytes: the head is found and
// read, and what follows it is read as a chunked body fed in pieces whose
// sizes the input's first byte chooses, under a small cap so that the
// over-cap path is reached too. A refusal is an outcome; a crash, a leak, a
// body past its cap or bytes consumed that were never fed are faults.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/http_message.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace quillory::bridge::internal;
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;
  const std::string_view wire(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string_view rest = wire;
  if (const auto end = find_head_end(wire)) {
    if (*end > wire.size()) std::abort();
    const auto parsed = parse_request_head(wire.substr(0, *end));
    if (parsed.head.has_value() == parsed.failure.has_value()) std::abort();
    if (parsed.head) {
      (void)parsed.head->keep_alive();
      (void)parsed.head->chunked();
      (void)parsed.head->query_value("pictures");
      if (const auto length = parse_content_length(parsed.head->header("Content-Length")))
        (void)*length;
      HttpAnswer answer;
      answer.body = parsed.head->path;
      (void)answer_head(answer, parsed.head->keep_alive(), std::chrono::seconds(1));
    }
    rest = wire.substr(*end);
  }

  constexpr size_t kCap = 4096;
  ChunkedDecoder decoder(kCap);
  std::string body;
  for (size_t at = 0; at < rest.size(); at += piece) {
    const std::string_view in = rest.substr(at, piece);
    size_t used = 0;
    const auto state = decoder.feed(in, body, used);
    if (used > in.size() || body.size() > kCap) std::abort();
    if (state != ChunkedDecoder::State::kMore) break;
  }
  return 0;
}
