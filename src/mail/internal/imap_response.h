#pragma once
// Reading an IMAP server's answers (RFC 3501 section 7, RFC 7888 for {n+}):
// bytes in, whole response lines out, each with the literals it carries.
// Pure: no socket, no library; the connection feeds it what it reads. It
// holds at most one response plus the bytes that followed it, and refuses
// lines and literals above its caps, so a hostile server cannot make it
// hold more. Not safe from several threads (one per connection).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::mail::internal {

enum class ResponseKind { kUntagged, kTagged, kContinuation };

struct ImapResponse {
  ResponseKind kind = ResponseKind::kUntagged;
  std::string tag;  // "*", "+" or the command's tag
  // The line without its final CRLF. Every literal stays in it as its
  // marker ("{123}"); the bytes are in `literals`, in order, and
  // `literal_ends[i]` is the offset in `text` just after the i-th marker.
  std::string text;
  std::vector<std::string> literals;
  std::vector<size_t> literal_ends;

  // "OK", "NO", "BAD", "BYE", "PREAUTH" for a status response, upper case;
  // else empty. For "* 12 FETCH ..." it is empty too.
  std::string status() const;
  // The text after the status word (and after the tag), for error texts.
  std::string status_text() const;
};

struct ResponseLimits {
  size_t max_line = 8u << 20;      // bytes of line text, literals aside
  size_t max_literal = 64u << 20;  // bytes of one literal
  size_t max_total = 72u << 20;    // line text plus all its literals
};

// Thrown for a malformed or oversized answer; what() is Russian.
class ResponseError : public std::exception {
 public:
  explicit ResponseError(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

class ResponseReader {
 public:
  explicit ResponseReader(ResponseLimits limits = {}) : limits_(limits) {}

  // Appends bytes read from the server.
  void feed(std::string_view bytes);
  // The next whole response, or nothing until more bytes are fed. Throws
  // ResponseError for an answer over a cap or a malformed literal marker.
  std::optional<ImapResponse> next();
  // The server closed the connection: throws ResponseError when a response
  // was begun (a line or a literal cut short), so a cut message never
  // passes as whole.
  void finish() const;
  // Bytes held: the response being read and what followed it.
  size_t buffered() const { return buffer_.size() - consumed_; }

 private:
  ResponseLimits limits_;
  std::string buffer_;
  size_t consumed_ = 0;  // bytes of buffer_ already handed out
  // The response being read: its text so far, its literals, and the size
  // of a literal announced at the end of the text and not read yet.
  ImapResponse current_;
  bool in_response_ = false;
  std::optional<size_t> pending_literal_;
  size_t total_ = 0;
};

// The items of one "* n FETCH (...)" response that the inbox pass uses.
struct FetchItems {
  int64_t sequence = 0;
  int64_t uid = -1;   // -1 when the server left UID out
  int64_t size = -1;  // RFC822.SIZE, -1 when absent
  bool has_body = false;
  // BODY[]: the literal moved out of the response, or a quoted string's
  // contents; empty for NIL.
  std::string body;
};

// Parses an untagged FETCH response; nothing for any other response, or
// for a FETCH whose list is malformed (then the caller skips it).
std::optional<FetchItems> parse_fetch(ImapResponse& response);

// The numbers of "* SEARCH 3 5 7" (empty for another response).
std::vector<int64_t> parse_search(const ImapResponse& response);

// IMAP quoted string (RFC 3501 "quoted") for text of printable 7-bit bytes;
// nothing when a byte cannot go in a quoted string (8-bit, CR, LF, NUL, and
// other control bytes): such text must travel as a literal.
std::optional<std::string> quoted(std::string_view text);

}  // namespace quillory::mail::internal
