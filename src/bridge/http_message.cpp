/*
 * Turns raw request bytes into a parsed head, decodes chunked bodies and formats the head of an
 * answer. find_head_end and parse_request_head share the same helpers for skipping blank lines and
 * splitting lines, so both agree on where a request starts and where its headers stop. A parsed
 * head keeps header names and the query as sent; lookups fold case or decode only when asked. Only
 * ChunkedDecoder carries state from one call to the next, which lets a body be cut at any byte.
 */
#include "bridge/http_message.h"

#include <algorithm>

#include "util/text.h"

namespace quillory::bridge::internal {
namespace {

// RFC 9110 section 5.6.2: the characters of a token (field names, methods).
bool is_token_char(char c) {
  // Unsigned, so a byte above 0x7F is a large number and not a negative one in the range tests.
  // Setting bit 0x20 folds upper case onto lower: 'A' (0x41) becomes 0x61, so one range covers
  // both.
  const auto u = static_cast<unsigned char>(c);
  if (u >= '0' && u <= '9') return true;
  if ((u | 0x20) >= 'a' && (u | 0x20) <= 'z') return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_token(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_token_char);
}

// The value of one hexadecimal digit, or -1, so that callers use it both as a test and as a
// number.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// The next line of `text` from `pos`, without its CRLF or LF; advances pos
// past the line end. nullopt when no line end follows.
std::optional<std::string_view> next_line(std::string_view text, size_t& pos) {
  // Lines are cut at LF alone and then lose one CR at most. A second CR stays in the line, where
  // the header value check refuses it.
  const size_t lf = text.find('\n', pos);
  if (lf == std::string_view::npos) return std::nullopt;
  std::string_view line = text.substr(pos, lf - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos = lf + 1;
  return line;
}

// The offset of the request line: a client may send empty lines between
// requests (RFC 9112 section 2.2), and they are skipped.
size_t skip_empty_lines(std::string_view data) {
  size_t pos = 0;
  while (pos < data.size()) {
    if (data[pos] == '\n') {
      ++pos;
    } else if (data[pos] == '\r' && pos + 1 < data.size() && data[pos + 1] == '\n') {
      pos += 2;
    } else {
      break;
    }
  }
  return pos;
}

// Fills only `failure`, leaving `head` unset, so exactly one of the two is present.
ParsedHead refuse(int status, std::string message) {
  ParsedHead parsed;
  parsed.failure = ParseFailure{status, std::move(message)};
  return parsed;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<size_t> find_head_end(std::string_view data) {
  size_t pos = skip_empty_lines(data);
  // Nothing but empty lines so far: the request line is still to come, and those empty lines must
  // not pass for the end of a head.
  if (pos >= data.size()) return std::nullopt;
  while (auto line = next_line(data, pos)) {
    // The first line read here cannot be empty, since leading empty lines were skipped. An empty
    // one therefore closes the headers, and pos already stands past its line end, at the first
    // body byte.
    if (line->empty()) return pos;
  }
  return std::nullopt;
}

std::string RequestHead::header(std::string_view name) const {
  for (const auto& [n, v] : headers)
    if (equals_ignoring_case(n, name)) return v;
  return {};
}

bool RequestHead::has_header(std::string_view name) const {
  return std::any_of(headers.begin(), headers.end(),
                     [&](const auto& h) { return equals_ignoring_case(h.first, name); });
}

size_t RequestHead::header_count(std::string_view name) const {
  return size_t(std::count_if(headers.begin(), headers.end(),
                              [&](const auto& h) { return equals_ignoring_case(h.first, name); }));
}

std::string RequestHead::query_value(std::string_view name) const {
  std::string_view rest = query;
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const size_t eq = pair.find('=');
    std::string key(pair.substr(0, eq));
    // '+' is replaced before percent-decoding, so an encoded plus survives: "a+b%2Bc" gives "a
    // b+c". The other order would turn both into spaces.
    std::replace(key.begin(), key.end(), '+', ' ');
    if (percent_decode(key) != name) continue;
    // A name without '=' counts as present with an empty value. The first matching pair decides,
    // and later duplicates are not looked at.
    if (eq == std::string_view::npos) return {};
    std::string value(pair.substr(eq + 1));
    std::replace(value.begin(), value.end(), '+', ' ');
    return percent_decode(value);
  }
  return {};
}

bool RequestHead::chunked() const { return ascii_lower(header("Transfer-Encoding")) == "chunked"; }

bool RequestHead::keep_alive() const {
  const std::string connection = ascii_lower(header("Connection"));
  // The default depends on the version: with no Connection field the string is empty, which closes
  // under 1.0 and keeps open under 1.1.
  if (minor_version == 0) return connection == "keep-alive";
  return connection != "close";
}

ParsedHead parse_request_head(std::string_view head) {
  size_t pos = skip_empty_lines(head);
  const auto request_line = next_line(head, pos);
  if (!request_line) return refuse(400, "Неполный запрос");

  // method SP request-target SP HTTP-version, single spaces (RFC 9112 section 3).
  const size_t sp1 = request_line->find(' ');
  const size_t sp2 =
      sp1 == std::string_view::npos ? std::string_view::npos : request_line->find(' ', sp1 + 1);
  // A third space is refused, so "GET  / HTTP/1.1" with two spaces after the method fails here
  // instead of giving an empty target.
  if (sp2 == std::string_view::npos || request_line->find(' ', sp2 + 1) != std::string_view::npos)
    return refuse(400, "Неверная строка запроса");
  const std::string_view method = request_line->substr(0, sp1);
  const std::string_view target = request_line->substr(sp1 + 1, sp2 - sp1 - 1);
  const std::string_view version = request_line->substr(sp2 + 1);
  if (!is_token(method)) return refuse(400, "Неверный метод запроса");
  if (target.size() > kMaxTargetBytes) return refuse(414, "Слишком длинный адрес запроса");
  // Only the origin form: the bridge is no proxy, and no request of ours
  // names a scheme or host in its target. Control characters and spaces
  // never belong in a target.
  if (target.empty() || target[0] != '/') return refuse(400, "Неверный адрес запроса");
  for (const char c : target)
    if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f')
      return refuse(400, "Неверный адрес запроса");
  // The shape is checked before the number: "HTTP/2" is too short and gets 400, while "HTTP/2.0"
  // is well formed and gets 505 below.
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' ||
      hex_value(version[5]) < 0 || hex_value(version[5]) > 9 || hex_value(version[7]) < 0 ||
      hex_value(version[7]) > 9)
    return refuse(400, "Неверная версия протокола");
  if (version[5] != '1' || (version[7] != '0' && version[7] != '1'))
    return refuse(505, "Поддерживается только HTTP/1.1");

  RequestHead request;
  request.method = std::string(method);
  request.target = std::string(target);
  const size_t question = target.find('?');
  // The target is split at a literal '?' before decoding, so "%3F" ends up as a question mark
  // inside the path and does not start a query. Without '?', substr takes the whole target.
  request.path = percent_decode(target.substr(0, question));
  if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));
  request.minor_version = version[7] - '0';

  while (auto line = next_line(head, pos)) {
    if (line->empty()) break;
    // A line folded onto the one before (obsolete, RFC 9112 section 5.2) is
    // refused rather than guessed at.
    if (line->front() == ' ' || line->front() == '\t')
      return refuse(400, "Неверная строка заголовка");
    const size_t colon = line->find(':');
    // is_token refuses an empty name as well as a space before the colon, as in "Host : x".
    if (colon == std::string_view::npos || !is_token(line->substr(0, colon)))
      return refuse(400, "Неверная строка заголовка");
    const std::string_view value = trim_ows(line->substr(colon + 1));
    for (const char c : value)
      if (c == '\0' || c == '\r' || c == '\n') return refuse(400, "Неверная строка заголовка");
    // Checked before adding, so 100 fields are accepted and the 101st is refused.
    if (request.headers.size() == kMaxHeaderFields) return refuse(431, "Слишком много заголовков");
    request.headers.emplace_back(std::string(line->substr(0, colon)), std::string(value));
  }

  // Two lengths that disagree would let the body be read two ways: one by
  // us, another by whatever passed the request on (RFC 9112 section 6.3).
  std::optional<std::string> length;
  for (const auto& [name, value] : request.headers) {
    if (!equals_ignoring_case(name, "Content-Length")) continue;
    if (!parse_content_length(value)) return refuse(400, "Неверная длина тела запроса");
    // The texts are compared, not the numbers: "5" twice passes, but "5" and "05" are refused.
    if (length && *length != value) return refuse(400, "Неверная длина тела запроса");
    length = value;
  }

  ParsedHead parsed;
  parsed.head = std::move(request);
  return parsed;
}

std::optional<uint64_t> parse_content_length(std::string_view value) {
  // Nineteen nines are below 2^64 - 1, about 1.8 * 10^19, so the sum below cannot overflow.
  // Leading zeros count towards the 19.
  if (value.empty() || value.size() > 19) return std::nullopt;
  uint64_t n = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + uint64_t(c - '0');
  }
  return n;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: in "%4" i + 2 equals the size, so the '%' is copied as
    // it is. For "%2e" the result is 2 * 16 + 14 = 46, a '.'. Decoded bytes are not scanned again,
    // so "%252e" becomes "%2e".
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(char(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// A state machine over single bytes, except that chunk data is copied in runs.
// "4\r\nWiki\r\n0\r\n\r\n" goes through size, data, its line end, size again and the trailer,
// ending with kDone and `used` at 14. Members hold the place between calls, so a cut inside a size
// or between CR and LF does no harm.
ChunkedDecoder::State ChunkedDecoder::feed(std::string_view in, std::string& out, size_t& used) {
  // A size line holds 16 hexadecimal digits at most (2^64 - 1) and an
  // extension we do not read; a trailer line is a header line. Both are
  // capped so that a body of nothing but extensions cannot grow without end.
  constexpr size_t kMaxLineBytes = 8192;
  // Each digit adds four bits, so 16 of them just fill the 64 bits of remaining_. Leading zeros
  // count too.
  constexpr size_t kMaxSizeDigits = 16;
  size_t i = 0;
  auto stop = [&](State s) {
    state_ = s;
    used = i;
    return s;
  };
  // The size line is over: data follows, or the trailer after the last chunk.
  auto size_line_done = [&] {
    size_digits_ = 0;
    line_bytes_ = 0;
    // A size of zero marks the last chunk, so kData is entered only with bytes still to come.
    if (remaining_ == 0) {
      part_ = Part::kTrailer;
      return true;
    }
    // The declared size is held against the room left before any of that chunk is copied: with a
    // limit of 10 and 6 taken, a chunk of 5 is too large. As taken_ never passes limit_, the
    // subtraction cannot wrap.
    part_ = Part::kData;
    return remaining_ <= limit_ - taken_;
  };
  // A finished or failed decoder consumes nothing more: `used` is 0 and the earlier state is
  // returned.
  if (state_ != State::kMore) return stop(state_);
  while (i < in.size()) {
    const char c = in[i];
    switch (part_) {
      case Part::kSize: {
        const int digit = hex_value(c);
        if (digit >= 0) {
          if (++size_digits_ > kMaxSizeDigits) return stop(State::kMalformed);
          remaining_ = remaining_ * 16 + uint64_t(digit);
          ++i;
        } else if (size_digits_ == 0) {
          return stop(State::kMalformed);
        } else if (c == ';' || c == ' ' || c == '\t') {
          // i stays where it is, so kExtension reads this same byte again and counts it.
          part_ = Part::kExtension;
        } else if (c == '\r') {
          part_ = Part::kSizeLf;
          ++i;
        } else if (c == '\n') {
          ++i;
          if (!size_line_done()) return stop(State::kTooLarge);
        } else {
          return stop(State::kMalformed);
        }
        break;
      }
      case Part::kExtension:
        if (++line_bytes_ > kMaxLineBytes) return stop(State::kMalformed);
        ++i;
        if (c == '\r') {
          part_ = Part::kSizeLf;
        } else if (c == '\n') {
          if (!size_line_done()) return stop(State::kTooLarge);
        }
        break;
      case Part::kSizeLf:
        if (c != '\n') return stop(State::kMalformed);
        ++i;
        if (!size_line_done()) return stop(State::kTooLarge);
        break;
      case Part::kData: {
        // The smaller of what the chunk still needs and what this piece holds. When the piece ends
        // first, remaining_ stays above zero and the next call goes on copying.
        const size_t n = size_t(std::min<uint64_t>(remaining_, in.size() - i));
        out.append(in.data() + i, n);
        taken_ += n;
        remaining_ -= n;
        i += n;
        // remaining_ is zero from here on, which the next size line relies on, since it adds its
        // digits to it.
        if (remaining_ == 0) part_ = Part::kDataEnd;
        break;
      }
      case Part::kDataEnd:
        // CRLF after the data; a bare LF is taken as well.
        if (c == '\r' && line_bytes_ == 0) {
          // Here line_bytes_ only notes that a CR was seen, so a second CR is malformed. It
          // returns to 0 at the LF because the extension and trailer count with it.
          line_bytes_ = 1;
        } else if (c == '\n') {
          line_bytes_ = 0;
          part_ = Part::kSize;
        } else {
          return stop(State::kMalformed);
        }
        ++i;
        break;
      case Part::kTrailer:
        // Advanced before the test, so that on kDone `used` includes the final LF and the next
        // request starts right after it.
        ++i;
        if (c == '\n') {
          // An empty line (nothing, or a lone CR) ends the body.
          if (line_bytes_ == 0 || (line_bytes_ == 1 && last_cr_)) return stop(State::kDone);
          line_bytes_ = 0;
        } else if (++line_bytes_ > kMaxLineBytes) {
          return stop(State::kMalformed);
        }
        // Tells a line holding a lone CR from one holding a single other character: both have
        // line_bytes_ at 1, but only the first ends the body.
        last_cr_ = c == '\r';
        break;
    }
  }
  return stop(State::kMore);
}

// Returns string literals, so the pointer stays valid and nobody frees it. A status added
// elsewhere needs a case here, or its answer says "Unknown".
const char* reason_phrase(int status) {
  switch (status) {
    case 100:
      return "Continue";
    case 200:
      return "OK";
    case 302:
      return "Found";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 414:
      return "URI Too Long";
    case 415:
      return "Unsupported Media Type";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

std::string answer_head(const HttpAnswer& answer, bool keep_alive,
                        std::chrono::seconds keep_alive_time) {
  std::string out =
      "HTTP/1.1 " + std::to_string(answer.status) + " " + reason_phrase(answer.status) + "\r\n";
  for (const auto& [name, value] : answer.headers) out += name + ": " + value + "\r\n";
  if (!answer.content_type.empty()) out += "Content-Type: " + answer.content_type + "\r\n";
  out += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  if (keep_alive) {
    out +=
        "Connection: keep-alive\r\nKeep-Alive: timeout=" + std::to_string(keep_alive_time.count()) +
        "\r\n";
  } else {
    out += "Connection: close\r\n";
  }
  // The empty line that ends the head; the body must follow it directly.
  out += "\r\n";
  return out;
}

}  // namespace quillory::bridge::internal
