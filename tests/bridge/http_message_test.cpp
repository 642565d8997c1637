// The bridge's HTTP reader on requests written out byte for byte, and the
// refusals decided from a head alone.
#include "bridge/http_message.h"

#include <gtest/gtest.h>

#include <string>

#include "bridge/request_screen.h"
#include "bridge/server.h"

namespace quillory::bridge::internal {
namespace {

// The result is an offset from the start of the buffer to just past the empty line, so leading
// empty lines count towards it. In the fourth row, 4 bytes of leading CRLFs, 16 of request line
// and 2 of the closing CRLF give 22. CRLF and bare LF may be mixed within one head, and empty
// lines with no request after them do not make a head.
TEST(HttpHead, EndsAtTheFirstEmptyLine) {
  struct {
    const char* data;
    std::optional<size_t> end;
  } cases[] = {
      {"GET / HTTP/1.1\r\nHost: a\r\n\r\nrest", 27},
      {"GET / HTTP/1.1\nHost: a\n\nrest", 24},
      {"GET / HTTP/1.1\r\nHost: a\n\r\n", 26},
      {"\r\n\r\nGET / HTTP/1.1\r\n\r\n", 22},  // empty lines between requests
      {"GET / HTTP/1.1\r\nHost: a\r\n", std::nullopt},
      {"GET / HTTP/1.1\r\nHost: a\r\n\r", std::nullopt},
      {"\r\n\r\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(c.end, find_head_end(c.data)) << c.data;
}

// One request covers several decoding rules: %5F in the path becomes an underscore, while in the
// query a plus sign becomes a space as well. Blanks around a header value are dropped, and header
// names match in any case.
TEST(HttpHead, ReadsAWellFormedHead) {
  const auto parsed = parse_request_head(
      "POST /api/get%5Femails?pictures=1&x=a+b%21 HTTP/1.1\r\n"
      "Host: 127.0.0.1:80\r\ncontent-length:  12 \r\nX-Empty:\r\nConnection: close\r\n\r\n");
  // The assertion must come before the dereference below. The streamed message is evaluated only
  // on failure, so the failure member is not touched when a head was parsed.
  ASSERT_TRUE(parsed.head) << parsed.failure->message;
  const RequestHead& h = *parsed.head;
  EXPECT_EQ("POST", h.method);
  EXPECT_EQ("/api/get_emails", h.path);
  EXPECT_EQ("1", h.query_value("pictures"));
  EXPECT_EQ("a b!", h.query_value("x"));
  EXPECT_EQ("", h.query_value("none"));
  EXPECT_EQ("12", h.header("Content-Length"));
  // An empty header and an absent one both read as an empty value, so has_header is what tells
  // them apart.
  EXPECT_TRUE(h.has_header("x-empty"));
  EXPECT_EQ("", h.header("X-Empty"));
  EXPECT_FALSE(h.keep_alive());
  EXPECT_FALSE(h.chunked());
}

// HTTP/1.1 stays open and HTTP/1.0 closes unless a Connection header says otherwise. The value is
// matched in any case, as the row with a capital C shows.
TEST(HttpHead, KeepsTheConnectionAsTheVersionAndHeaderSay) {
  struct {
    const char* head;
    bool keep_alive;
  } cases[] = {
      {"GET / HTTP/1.1\r\n\r\n", true},
      {"GET / HTTP/1.1\r\nConnection: Close\r\n\r\n", false},
      {"GET / HTTP/1.0\r\n\r\n", false},
      {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_request_head(c.head);
    ASSERT_TRUE(parsed.head) << c.head;
    EXPECT_EQ(c.keep_alive, parsed.head->keep_alive()) << c.head;
  }
}

TEST(HttpHead, RefusesMalformedHeads) {
  // The leading slash plus kMaxTargetBytes letters makes a target exactly one byte over the limit.
  const std::string long_target = "GET /" + std::string(kMaxTargetBytes, 'a') + " HTTP/1.1\r\n\r\n";
  std::string many_headers = "GET / HTTP/1.1\r\n";
  // Running up to and including kMaxFields' bound would be easy to misread: the loop makes
  // kMaxHeaderFields + 1 fields, one too many. Each name is different, so the refusal cannot come
  // from a repeated field.
  for (size_t i = 0; i <= kMaxHeaderFields; ++i)
    many_headers += "X-" + std::to_string(i) + ": 1\r\n";
  many_headers += "\r\n";
  struct {
    const char* what;
    // A std::string rather than a char pointer, because one row holds a NUL byte that would end a
    // C string early.
    std::string head;
    // Broken syntax gives 400, while a request that is well formed but beyond what is supported
    // gets its own status: 505 for the version, 414 for the target, 431 for the number of fields.
    int status;
  } cases[] = {
      {"no line end", "GET / HTTP/1.1", 400},
      {"two fields only", "GET /\r\n\r\n", 400},
      {"double space", "GET  / HTTP/1.1\r\n\r\n", 400},
      {"space in target", "GET /a b HTTP/1.1\r\n\r\n", 400},
      {"tab in target", "GET /a\tb HTTP/1.1\r\n\r\n", 400},
      {"absolute target", "GET http://evil/ HTTP/1.1\r\n\r\n", 400},
      {"asterisk target", "OPTIONS * HTTP/1.1\r\n\r\n", 400},
      {"empty method", " / HTTP/1.1\r\n\r\n", 400},
      {"method with a slash", "GE/T / HTTP/1.1\r\n\r\n", 400},
      {"not HTTP", "GET / FTP/1.1\r\n\r\n", 400},
      {"version with letters", "GET / HTTP/1.x\r\n\r\n", 400},
      {"HTTP/2.0", "GET / HTTP/2.0\r\n\r\n", 505},
      {"HTTP/1.2", "GET / HTTP/1.2\r\n\r\n", 505},
      {"long target", long_target, 414},
      {"too many fields", many_headers, 431},
      {"folded line", "GET / HTTP/1.1\r\nX-A: 1\r\n 2\r\n\r\n", 400},
      {"no colon", "GET / HTTP/1.1\r\nHost\r\n\r\n", 400},
      {"space before colon", "GET / HTTP/1.1\r\nHost : a\r\n\r\n", 400},
      {"empty name", "GET / HTTP/1.1\r\n: a\r\n\r\n", 400},
      {"NUL in a value", std::string("GET / HTTP/1.1\r\nX-A: a\0b\r\n\r\n", 29), 400},
      {"CR in a value", "GET / HTTP/1.1\r\nX-A: a\rb\r\n\r\n", 400},
      {"length not a number", "POST / HTTP/1.1\r\nContent-Length: 1e3\r\n\r\n", 400},
      {"negative length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
      {"lengths that disagree", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
       400},
      {"length past 64 bits", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n",
       400},
  };
  for (const auto& c : cases) {
    const auto parsed = parse_request_head(c.head);
    ASSERT_FALSE(parsed.head) << c.what;
    EXPECT_EQ(c.status, parsed.failure->status) << c.what;
    EXPECT_FALSE(parsed.failure->message.empty()) << c.what;
  }
}

// Decoding only replaces valid escapes: a plus sign stays as it is, an incomplete or non-hex
// escape is copied unchanged, and dot segments that appear are not resolved. The row for %00
// builds its expected two bytes, a slash and a NUL, by hand because a C string literal would stop
// at the NUL.
TEST(HttpHead, DecodesPercentsOfThePath) {
  struct {
    const char* in;
    std::string out;
  } cases[] = {
      {"/%2e%2e/a", "/../a"}, {"/a%20b", "/a b"},
      {"/a+b", "/a+b"},       {"/%00", std::string(2, '\0').replace(0, 1, "/")},
      {"/%zz%4", "/%zz%4"},   {"/%", "/%"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, percent_decode(c.in)) << c.in;
}

// Feeds `body` in pieces of `step` bytes, as a socket might hand it over.
struct Decoded {
  ChunkedDecoder::State state;
  // Holds whatever was decoded before the end, including when the body then turns out to be
  // malformed or too large.
  std::string data;
  size_t rest;  // bytes left over after the body
};
// The step must not be zero, or the position would never advance. The default limit of 1000 is
// what the size rows of the table below are worked out against.
Decoded decode(const std::string& body, size_t step, size_t limit = 1000) {
  ChunkedDecoder decoder(limit);
  Decoded d{ChunkedDecoder::State::kMore, "", 0};
  for (size_t pos = 0; pos < body.size();) {
    // substr shortens the last piece to what is left, which is why the position advances by the
    // piece's own size and not by the step.
    const std::string_view piece = std::string_view(body).substr(pos, step);
    size_t used = 0;
    d.state = decoder.feed(piece, d.data, used);
    if (d.state != ChunkedDecoder::State::kMore) {
      // Here pos is still the start of the current piece and used counts within it. For the
      // 23-byte "two chunks" body in steps of 7, the body ends in the piece starting at 14 after 6
      // bytes, so 23 - 14 - 6 leaves the 3 bytes of GET.
      d.rest = body.size() - pos - used;
      return d;
    }
    // While more is wanted the whole piece counts as taken and is not offered again, so the
    // decoder has to remember a half-read size or line end itself.
    pos += piece.size();
  }
  return d;
}

// The result must not depend on where the input is cut. Size rows use hex: 3e9 is 1001, one over
// the limit, and is refused before any data arrives; 200 is 512, so the first such chunk is
// delivered and the second, making 1024, is refused. Leading zeros count as digits, so a 17-digit
// size is malformed even though its value is 1. Extensions and trailers without an end are refused
// too, instead of asking for more forever.
TEST(ChunkedBody, IsReadWhateverThePieces) {
  using S = ChunkedDecoder::State;
  struct {
    const char* what;
    std::string body;
    S state;
    std::string data;
    size_t rest;
  } cases[] = {
      {"two chunks", "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\nGET", S::kDone, "abcde", 3},
      {"upper-case size", "A\r\n0123456789\r\n0\r\n\r\n", S::kDone, "0123456789", 0},
      {"extension", "3;name=\"x\"\r\nabc\r\n0;last\r\n\r\n", S::kDone, "abc", 0},
      {"trailer fields", "1\r\na\r\n0\r\nX-Sum: 1\r\nX-B: 2\r\n\r\n", S::kDone, "a", 0},
      {"bare LF", "1\na\n0\n\n", S::kDone, "a", 0},
      {"empty body", "0\r\n\r\n", S::kDone, "", 0},
      {"cut short", "5\r\nab", S::kMore, "ab", 0},
      {"no end of trailer", "0\r\nX: 1\r\n", S::kMore, "", 0},
      {"no size", "\r\nabc\r\n", S::kMalformed, "", 0},
      {"size not hex", "g\r\n", S::kMalformed, "", 0},
      {"data longer than its size", "2\r\nabc\r\n", S::kMalformed, "ab", 0},
      {"17 digits", "00000000000000001\r\na\r\n", S::kMalformed, "", 0},
      {"size past the limit", "3e9\r\n", S::kTooLarge, "", 0},
      {"sum past the limit", "200\r\n" + std::string(0x200, 'a') + "\r\n200\r\n", S::kTooLarge,
       std::string(0x200, 'a'), 0},
      {"endless extension", "1;" + std::string(10000, 'x'), S::kMalformed, "", 0},
      {"endless trailer", "0\r\nX: " + std::string(10000, 'x'), S::kMalformed, "", 0},
  };
  for (const auto& c : cases) {
    // Single bytes split every line end and multi-digit size, 2 and 7 cut at shifting places, and
    // the last step passes the whole body at once.
    for (size_t step : {size_t(1), size_t(2), size_t(7), c.body.size()}) {
      const Decoded d = decode(c.body, step);
      EXPECT_EQ(int(c.state), int(d.state)) << c.what << ", pieces of " << step;
      EXPECT_EQ(c.data, d.data) << c.what << ", pieces of " << step;
      // The count of leftover bytes matters only after a complete body, where the next request
      // would begin; the zeros in the other rows are not compared.
      if (c.state == S::kDone) {
        EXPECT_EQ(c.rest, d.rest) << c.what << ", pieces of " << step;
      }
    }
  }
}

TEST(HttpAnswer, SaysItsLengthAndWhetherTheConnectionStays) {
  HttpAnswer a;
  a.status = 404;
  a.headers = {{"X-A", "1"}};
  a.body = "{}";
  a.content_type = "application/json";
  // Comparing the whole text fixes the order as well: the answer's own headers come first, then
  // the type, the length taken from the body, and the connection fields.
  EXPECT_EQ(
      "HTTP/1.1 404 Not Found\r\nX-A: 1\r\nContent-Type: application/json\r\n"
      "Content-Length: 2\r\nConnection: keep-alive\r\nKeep-Alive: timeout=60\r\n\r\n",
      answer_head(a, true, std::chrono::seconds(60)));
  // The match includes the empty line, so Connection: close must be the last field and no
  // Keep-Alive can follow it.
  EXPECT_NE(std::string::npos, answer_head(a, false, {}).find("\r\nConnection: close\r\n\r\n"));
}

// The refusals as the head alone decides them, token checked by a predicate.
TEST(RequestScreen, RefusesByTheHeadAlone) {
  // Adds the empty line that the rows leave out. ASSERT_TRUE cannot be used in a lambda that
  // returns a value, so a head that fails to parse is reported and replaced by an empty one.
  auto head_of = [](const std::string& text) {
    auto parsed = parse_request_head(text + "\r\n");
    EXPECT_TRUE(parsed.head) << text;
    return parsed.head.value_or(RequestHead{});
  };
  auto token_ok = [](std::string_view t) { return t == "key"; };
  // Ends after a complete header line so that rows can append fields. It has no Content-Type,
  // which each row built on it supplies.
  const std::string call = "POST /api/f HTTP/1.1\r\nHost: localhost:8\r\nX-Quillory-Token: key\r\n";
  struct {
    const char* what;
    // Rows mostly change one thing from an accepted request, so the status points at one rule.
    // Some also show which rule wins: a GET on a call without a token gets 405, not the 403 of a
    // wrong token.
    std::string head;
    int status;  // 0: not refused
  } cases[] = {
      {"page", "GET /a.html HTTP/1.1\r\nHost: 127.0.0.1:8\r\n", 0},
      {"page, HEAD", "HEAD /a.html HTTP/1.1\r\nHost: LOCALHOST:8\r\n", 0},
      {"call", call + "Content-Type: application/json; charset=utf-8\r\n", 0},
      {"launch without token",
       "POST /bridge/launch HTTP/1.1\r\nHost: localhost:8\r\nContent-Type: application/json\r\n",
       0},
      {"chunked call", call + "Content-Type: application/json\r\nTransfer-Encoding: chunked\r\n",
       0},
      {"identity coding", call + "Content-Type: application/json\r\nContent-Encoding: identity\r\n",
       0},
      {"no host", "GET / HTTP/1.1\r\n", 403},
      {"other port", "GET / HTTP/1.1\r\nHost: localhost:9\r\n", 403},
      {"foreign origin", call + "Origin: http://evil\r\nContent-Type: application/json\r\n", 403},
      {"https origin", call + "Origin: https://localhost:8\r\nContent-Type: application/json\r\n",
       403},
      {"own origin", call + "Origin: http://localhost:8\r\nContent-Type: application/json\r\n", 0},
      // One value is read per name: a second field must not hide behind the first.
      {"second host", call + "Host: evil.example\r\nContent-Type: application/json\r\n", 400},
      {"second host on a page", "GET / HTTP/1.1\r\nHost: localhost:8\r\nhost: localhost:8\r\n",
       400},
      {"empty origin", call + "Origin:\r\nContent-Type: application/json\r\n", 403},
      {"foreign origin after own",
       call + "Origin: http://localhost:8\r\nOrigin: http://evil\r\n"
              "Content-Type: application/json\r\n",
       403},
      {"DELETE on a page", "DELETE /a.html HTTP/1.1\r\nHost: localhost:8\r\n", 405},
      {"GET on a call", "GET /api/f HTTP/1.1\r\nHost: localhost:8\r\n", 405},
      {"wrong token",
       "POST /api/f HTTP/1.1\r\nHost: localhost:8\r\nX-Quillory-Token: kez\r\n"
       "Content-Type: application/json\r\n",
       403},
      {"form body", call + "Content-Type: application/x-www-form-urlencoded\r\n", 415},
      {"gzip", call + "Content-Type: application/json\r\nContent-Encoding: gzip\r\n", 415},
      {"odd coding", call + "Content-Type: application/json\r\nTransfer-Encoding: gzip\r\n", 501},
      {"too long",
       call + "Content-Type: application/json\r\nContent-Length: " +
           std::to_string(kMaxRequestBody + 1) + "\r\n",
       413},
  };
  for (const auto& c : cases) {
    // The 8 is the port that Host and Origin have to name, so localhost:8 passes and localhost:9
    // is refused.
    const auto refusal = screen_request(head_of(c.head), 8, token_ok);
    EXPECT_EQ(c.status, refusal ? refusal->status : 0) << c.what;
    if (refusal) {
      EXPECT_FALSE(refusal->message.empty()) << c.what;
    }
  }
}

}  // namespace
}  // namespace quillory::bridge::internal
