#pragma once
// HTTP/1.1 as the bridge speaks it (RFC 9112), private to the bridge: the
// request head read from bytes a client sent, the chunked body decoder and
// the answer written back. Everything here reads outside input, so nothing
// trusts it: every size is capped, every malformed form is an error value,
// never an exception, never undefined behaviour. Pure functions and plain
// values; safe from several threads.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillory::bridge::internal {

// The longest request target we take (414 beyond it).
inline constexpr size_t kMaxTargetBytes = 8192;
// Header fields a request may have (431 beyond it).
inline constexpr size_t kMaxHeaderFields = 100;

// Where the head of the request at the start of `data` ends: the offset just
// past the empty line after the headers (CRLF or bare LF line ends); empty
// lines before the request line belong to the head. nullopt while the empty
// line has not arrived.
std::optional<size_t> find_head_end(std::string_view data);

struct RequestHead {
  std::string method;     // as sent: "GET", "POST"
  std::string target;     // as sent: "/a%20b?x=1"
  std::string path;       // the target before '?', percent-decoded (may hold NUL)
  std::string query;      // after '?', as sent
  int minor_version = 1;  // HTTP/1.<minor_version>
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent

  // The value of the first field of that name (case-insensitive); "" when
  // there is none.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  // How many fields of that name came (case-insensitive).
  size_t header_count(std::string_view name) const;
  // The value of a query parameter, decoded ('+' is a space); "" when absent.
  std::string query_value(std::string_view name) const;
  // Transfer-Encoding is exactly "chunked".
  bool chunked() const;
  // The client keeps the connection: HTTP/1.1 without "Connection: close",
  // or HTTP/1.0 with "Connection: keep-alive".
  bool keep_alive() const;
};

struct ParseFailure {
  int status;           // 400, 414, 431 or 505
  std::string message;  // Russian, for the answer
};

// Reads a whole head as find_head_end() delimits it. Refuses (with the
// status to answer) a malformed request line, a target that is not a path,
// an HTTP version other than 1.0/1.1, folded or nameless header lines,
// white space before a colon, too many fields, and Content-Length fields
// that disagree or are not a number.
struct ParsedHead {
  std::optional<RequestHead> head;
  std::optional<ParseFailure> failure;  // set exactly when head is not
};
ParsedHead parse_request_head(std::string_view head);

// The number in a Content-Length value: decimal digits only, at most 19;
// nullopt for anything else.
std::optional<uint64_t> parse_content_length(std::string_view value);

// Percent-decoding of a path: "%2e" becomes '.', "%00" a NUL; a '%' not
// followed by two hexadecimal digits stays as it is; '+' stays '+'.
std::string percent_decode(std::string_view text);

// Reads a chunked body (RFC 9112 section 7.1) from bytes that come in
// pieces of any size, appending the data to `out` and never holding more
// than `limit` bytes of it. Chunk extensions and trailer fields are read
// and dropped; chunk-size lines and trailers are capped in length.
class ChunkedDecoder {
 public:
  enum class State { kMore, kDone, kTooLarge, kMalformed };
  explicit ChunkedDecoder(size_t limit) : limit_(limit) {}

  // Consumes bytes of `in` up to the end of the body (kDone; `used` tells
  // how many were consumed, the rest belongs to the next request), or all
  // of them (kMore). Once kTooLarge or kMalformed, it stays so.
  State feed(std::string_view in, std::string& out, size_t& used);
  State state() const { return state_; }

 private:
  enum class Part { kSize, kExtension, kSizeLf, kData, kDataEnd, kTrailer };
  const size_t limit_;
  State state_ = State::kMore;
  Part part_ = Part::kSize;
  uint64_t remaining_ = 0;
  size_t size_digits_ = 0;
  size_t line_bytes_ = 0;  // bytes of the extension, line end or trailer line so far
  size_t taken_ = 0;       // data bytes appended so far
  bool last_cr_ = false;   // the trailer byte before was a CR
};

// An answer, written with Content-Length (never chunked).
struct HttpAnswer {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // besides the framing
  std::string body;
  std::string content_type;  // none when empty
};

// "Not Found" for 404 and so on; "Unknown" for a status we never send.
const char* reason_phrase(int status);

// The status line and header block of `answer`, Content-Length included
// (the body's length even for HEAD, whose body is not sent), and
// Connection: close or keep-alive as `keep_alive` says.
std::string answer_head(const HttpAnswer& answer, bool keep_alive,
                        std::chrono::seconds keep_alive_time);

}  // namespace quillory::bridge::internal
