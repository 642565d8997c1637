/*
 * Turns the raw bytes of one mail message into a ParsedMessage, and turns attachment names into
 * single path components of bounded length. parse_message lets GMime build the tree of parts, then
 * reads the header fields raw and decodes them with the functions here; body text and attachments
 * come from two separate walks over that tree. Subject, sender name, attachment names and body
 * text end in to_utf8 or make_valid_utf8, so they are valid UTF-8 whatever the message declares.
 * GMime must be initialised first, which parse_message and iso_date do themselves. The parser
 * options are built once and shared by all later calls.
 */
#include "mail/mime_message.h"

#include <gmime/gmime.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>

#include "mail/gmime_init.h"
#include "util/c_handle.h"
#include "util/text.h"

namespace quillory::mail {
namespace {

using GText = CHandle<char, g_free>;
// For objects whose reference belongs to us. Pointers from GMime getters, such as
// g_mime_part_get_content, are borrowed from the message and stay raw: wrapping one here would
// release it twice.
template <class T>
using GRef = CHandle<T, g_object_unref>;

// Header values lose the ASCII white space around them; other bytes,
// UTF-8 included, are text.
std::string trim(std::string_view s) { return std::string(trim_ascii(s)); }

// The explicit length matters: a NUL inside the bytes is then treated as invalid and becomes
// U+FFFD, so the std::string built from the C string is not cut short there.
std::string make_valid_utf8(std::string_view bytes) {
  GText valid(g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size())));
  return valid ? std::string(valid.get()) : std::string();
}

// A folded header value on one line: CR and LF dropped, as RFC 5322 unfolds.
std::string unfold(const char* raw) {
  // The blank that begins a continuation line is kept, so ids in a folded References field stay
  // separated after the line break is gone.
  std::string out;
  if (!raw) return out;
  for (const char* p = raw; *p; ++p)
    if (*p != '\r' && *p != '\n') out += *p;
  return out;
}

// Initialised on first use, which C++ makes happen once even with several threads, and kept for
// the life of the process.
GMimeParserOptions* parser_options() {
  // Encoded words in an unknown charset, and raw 8-bit header bytes, are read
  // as UTF-8; what is not UTF-8 becomes U+FFFD afterwards.
  static GMimeParserOptions* options = [] {
    GMimeParserOptions* o = g_mime_parser_options_new();
    static const char* fallback[] = {"utf-8", nullptr};
    g_mime_parser_options_set_fallback_charsets(o, fallback);
    g_mime_parser_options_set_rfc2047_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(o, GMIME_RFC_COMPLIANCE_LOOSE);
    return o;
  }();
  return options;
}

// Writing the wrapper to a stream undoes the transfer encoding (base64, quoted-printable) but
// leaves the charset alone; append_text_part converts that. The byte array belongs to `mem`, hence
// the copy before returning. A part without content, an empty one and a failed write all give an
// empty string.
std::string decoded_content(GMimePart* part) {
  GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
  if (!wrapper) return {};
  GRef<GMimeStream> mem(g_mime_stream_mem_new());
  if (g_mime_data_wrapper_write_to_stream(wrapper, mem.get()) < 0) return {};
  GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get()));
  if (!bytes || bytes->len == 0) return {};
  return std::string(reinterpret_cast<const char*>(bytes->data), bytes->len);
}

// Lower case, because callers compare with plain ==. A part with no type counts as text/plain, the
// default MIME gives it.
std::string mime_type_of(GMimeObject* object) {
  GMimeContentType* type = g_mime_object_get_content_type(object);
  if (!type) return "text/plain";
  GText text(g_mime_content_type_get_mime_type(type));
  return text ? ascii_lower(text.get()) : std::string("text/plain");
}

std::string charset_of(GMimeObject* object) {
  const char* cs = g_mime_object_get_content_type_parameter(object, "charset");
  return cs ? std::string(cs) : std::string();
}

// Depth-first over every part, enclosed messages included (the enclosing
// part is visited first, then the enclosed message's own tree).
template <class Visit>
void walk(GMimeObject* object, Visit&& visit, int depth = 0) {
  // The depth cap bounds the recursion: a message can nest multiparts as deeply as its sender
  // likes, and each level takes stack. Parts below the cap are left unvisited.
  if (!object || depth > 200) return;
  visit(object);
  if (GMIME_IS_MULTIPART(object)) {
    GMimeMultipart* mp = GMIME_MULTIPART(object);
    const int n = g_mime_multipart_get_count(mp);
    for (int i = 0; i < n; ++i) walk(g_mime_multipart_get_part(mp, i), visit, depth + 1);
  } else if (GMIME_IS_MESSAGE_PART(object)) {
    GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
    if (inner) walk(g_mime_message_get_mime_part(inner), visit, depth + 1);
  }
}

// `single` marks a message that is one part and nothing else: its content goes to body_text
// whatever its type, unless it is HTML. Inside a multipart, types other than text/html and
// text/plain add nothing. Texts are appended in visiting order with no separator.
void append_text_part(GMimeObject* object, ParsedMessage& out, bool single) {
  if (!GMIME_IS_PART(object)) return;
  const std::string content = decoded_content(GMIME_PART(object));
  if (content.empty()) return;
  const std::string type = mime_type_of(object);
  const std::string text = to_utf8(content, charset_of(object));
  if (type == "text/html")
    out.body_html += text;
  else if (type == "text/plain" || single)
    out.body_text += text;
}

void extract_body(GMimeMessage* message, ParsedMessage& out) {
  GMimeObject* top = g_mime_message_get_mime_part(message);
  if (!top) return;
  // A lone part is taken as the body without looking at its Content-Disposition; that check
  // applies inside a multipart.
  if (!GMIME_IS_MULTIPART(top)) {
    append_text_part(top, out, /*single=*/true);
    return;
  }
  walk(top, [&](GMimeObject* part) {
    const char* disposition = g_mime_object_get_header(part, "Content-Disposition");
    if (disposition && std::string_view(disposition).find("attachment") != std::string_view::npos)
      return;
    append_text_part(part, out, /*single=*/false);
  });
}

// What makes a part an attachment here is having a file name, not its disposition, so an inline
// image with a name is listed too.
void extract_attachments(GMimeMessage* message, ParsedMessage& out) {
  walk(g_mime_message_get_mime_part(message), [&](GMimeObject* part) {
    if (!GMIME_IS_PART(part)) return;  // multiparts and enclosed messages
    const char* name = g_mime_part_get_filename(GMIME_PART(part));
    if (!name) return;
    // Decoding comes before the path is cut off, since an encoded word can hide a slash.
    // "C:\docs\a.pdf" and "docs/a.pdf" both become "a.pdf".
    std::string decoded = decode_header(name);
    const size_t cut = decoded.find_last_of("/\\");
    if (cut != std::string::npos) decoded.erase(0, cut + 1);
    out.attachments.push_back({decoded, mime_type_of(part), decoded_content(GMIME_PART(part))});
  });
}

// Every raw value of a header field, in order, unfolded.
std::vector<std::string> raw_fields(GMimeObject* object, const char* field) {
  std::vector<std::string> values;
  GMimeHeaderList* list = g_mime_object_get_header_list(object);
  if (!list) return values;
  const int n = g_mime_header_list_get_count(list);
  for (int i = 0; i < n; ++i) {
    GMimeHeader* header = g_mime_header_list_get_header_at(list, i);
    const char* name = g_mime_header_get_name(header);
    // Field names are compared without regard to case, as mail headers require: "CC" and "Cc" are
    // the same field.
    if (name && g_ascii_strcasecmp(name, field) == 0)
      values.push_back(trim(unfold(g_mime_header_get_raw_value(header))));
  }
  return values;
}

std::string first_field(GMimeObject* object, const char* field) {
  auto values = raw_fields(object, field);
  return values.empty() ? std::string() : values.front();
}

// Tells whether the date text itself states a zone, so iso_date does not add an offset the sender
// never gave. "10:52:37 +0300 (MSK)" loses its comment, its last word is "+0300", and the answer
// is true. "-0000" answers false: by RFC 5322 it means the local zone is unknown.
bool zone_named(std::string_view value) {
  std::string v = trim(value);
  // A trailing comment such as "(MSK)" does not name the zone itself.
  while (!v.empty() && v.back() == ')') {
    const size_t open = v.rfind('(');
    if (open == std::string::npos) break;
    v = trim(std::string_view(v).substr(0, open));
  }
  const size_t space = v.find_last_of(" \t");
  const std::string last = space == std::string::npos ? v : v.substr(space + 1);
  if (last.size() == 5 && (last[0] == '+' || last[0] == '-') &&
      std::all_of(last.begin() + 1, last.end(),
                  [](char c) { return std::isdigit((unsigned char)c); }))
    return last != "-0000";
  static const char* names[] = {"UT",  "GMT", "EST", "EDT", "CST",
                                "CDT", "MST", "MDT", "PST", "PDT"};
  for (const char* n : names)
    if (g_ascii_strcasecmp(last.c_str(), n) == 0) return true;
  return false;
}

}  // namespace

std::string strip_angles(std::string_view text) {
  size_t b = 0, e = text.size();
  auto junk = [](char c) { return c == '<' || c == '>' || c == ' '; };
  while (b < e && junk(text[b])) ++b;
  while (e > b && junk(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

// The result is valid UTF-8 for any input. An empty charset, or one iconv does not know, makes the
// bytes be read as UTF-8; us-ascii goes the same way, so 8-bit text mislabelled as ASCII survives
// if it is UTF-8.
std::string to_utf8(std::string_view bytes, std::string_view charset) {
  const std::string cs = ascii_lower(trim(charset));
  if (cs.empty() || cs == "utf-8" || cs == "utf8" || cs == "us-ascii")
    return make_valid_utf8(bytes);
  GIConv cd = g_iconv_open("UTF-8", cs.c_str());
  if (cd == reinterpret_cast<GIConv>(-1)) return make_valid_utf8(bytes);
  std::string out;
  char buffer[4096];
  char* in = const_cast<char*>(bytes.data());
  gsize in_left = bytes.size();
  while (in_left > 0) {
    char* o = buffer;
    gsize o_left = sizeof buffer;
    const gsize rc = g_iconv(cd, &in, &in_left, &o, &o_left);
    // Appended before the result is examined: a call that stops at a bad byte or a full buffer has
    // still converted what came before it.
    out.append(buffer, sizeof buffer - o_left);
    if (rc == static_cast<gsize>(-1)) {
      // The output buffer is full, not the input bad: iconv has moved `in` forward, so the next
      // round carries on from there with an empty buffer.
      if (errno == E2BIG) continue;
      // A byte the charset cannot read: one replacement character, go on.
      out += "\xEF\xBF\xBD";
      ++in;
      --in_left;
    }
  }
  g_iconv_close(cd);
  return make_valid_utf8(out);
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// An "=" not followed by two hex digits stays as it is, so a damaged word loses no text. "=D0"
// gives 13 * 16 + 0 = 208, the byte 0xD0.
std::string decode_q(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '_')
      out += ' ';
    else if (text[i] == '=' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
             hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else
      out += text[i];
  }
  return out;
}

std::string decode_b(std::string_view text) {
  // Each word is its own base64 text, padding included; what is not base64
  // is skipped rather than failing the header.
  std::string out;
  // Six bits enter per letter and a byte leaves once eight are held. For "TW", 19 and 22 give 19 *
  // 64 + 22 = 1238 with 12 bits; shifting right by 4 gives 77, "M", and 4 bits wait for the next
  // letter. Old high bits fall off the unsigned value harmlessly; bits left over at the end are
  // dropped.
  uint32_t acc = 0;
  int bits = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z')
      v = c - 'A';
    else if (c >= 'a' && c <= 'z')
      v = c - 'a' + 26;
    else if (c >= '0' && c <= '9')
      v = c - '0' + 52;
    else if (c == '+')
      v = 62;
    else if (c == '/')
      v = 63;
    else if (c == '=')
      break;
    else
      continue;
    acc = (acc << 6) | static_cast<uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

struct EncodedWord {
  size_t end = 0;  // one past the closing "?="
  std::string charset;
  std::string bytes;
};

// An RFC 2047 word "=?charset?B|Q?text?=" starting at `at`, if there is one.
std::optional<EncodedWord> encoded_word_at(std::string_view v, size_t at) {
  // Needs `at` <= v.size(), or compare throws; decode_header stays below that.
  if (v.compare(at, 2, "=?") != 0) return std::nullopt;
  const size_t q1 = v.find('?', at + 2);
  if (q1 == std::string_view::npos || q1 + 2 >= v.size() || v[q1 + 2] != '?') return std::nullopt;
  const char enc = static_cast<char>(std::toupper(static_cast<unsigned char>(v[q1 + 1])));
  if (enc != 'B' && enc != 'Q') return std::nullopt;
  // The search starts after the "?" that follows the encoding letter. In "=?utf-8?Q?=D0?=" that
  // "?" and the "=" of "=D0" would otherwise pass for the closing mark and leave the word empty.
  const size_t close = v.find("?=", q1 + 3);
  if (close == std::string_view::npos) return std::nullopt;
  const std::string_view text = v.substr(q1 + 3, close - q1 - 3);
  if (text.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
  EncodedWord w;
  w.end = close + 2;
  w.charset = std::string(v.substr(at + 2, q1 - at - 2));
  // RFC 2231 language suffix: "utf-8*ru".
  if (const size_t star = w.charset.find('*'); star != std::string::npos) w.charset.resize(star);
  w.bytes = enc == 'B' ? decode_b(text) : decode_q(text);
  return w;
}

}  // namespace

// Walks the value once, gathering plain bytes in `plain` and encoded words in `word_bytes`.
// Whatever forms no complete encoded word, a broken "=?" included, is kept as plain text.
std::string decode_header(std::string_view value) {
  if (value.empty()) return {};
  std::string out;
  std::string plain;       // a run of plain text waiting to be added
  std::string word_bytes;  // adjacent encoded words of one charset, joined
  std::string word_charset;
  auto flush_word = [&] {
    if (!word_bytes.empty() || !word_charset.empty()) out += to_utf8(word_bytes, word_charset);
    word_bytes.clear();
    word_charset.clear();
  };
  size_t i = 0;
  // Stays true from the first word on; whether real text came after that word is judged from
  // `plain`. White space before the first word is therefore kept.
  bool last_was_word = false;
  while (i < value.size()) {
    if (auto w = encoded_word_at(value, i)) {
      // White space between two encoded words is dropped.
      const bool only_space = plain.find_first_not_of(" \t\r\n") == std::string::npos;
      if (!(last_was_word && only_space)) {
        // The pending word precedes `plain` in the header, so it has to be written first.
        flush_word();
        out += make_valid_utf8(plain);
      } else if (ascii_lower(w->charset) != ascii_lower(word_charset)) {
        flush_word();
      }
      plain.clear();
      // Bytes of one charset are joined before conversion: a letter may be
      // split between two words.
      word_charset = w->charset;
      // "=?utf-8?Q?=D0?= =?utf-8?Q?=9F?=" gathers the bytes D0 9F and yields "П"; converted one by
      // one, each half would become U+FFFD.
      word_bytes += w->bytes;
      i = w->end;
      last_was_word = true;
      continue;
    }
    plain += value[i++];
  }
  flush_word();
  out += make_valid_utf8(plain);
  return out;
}

std::string address_of(std::string_view text) {
  if (text.empty()) return {};
  const size_t open = text.find('<');
  if (open != std::string_view::npos) {
    const size_t close = text.find('>', open + 2);
    // "<" then at least one character other than ">" then ">"; the first
    // such bracket wins.
    size_t start = open;
    while (start != std::string_view::npos) {
      if (start + 1 < text.size() && text[start + 1] != '>') {
        const size_t end = text.find('>', start + 1);
        if (end != std::string_view::npos)
          return trim(ascii_lower(text.substr(start + 1, end - start - 1)));
        // With no ">" after this point, no later "<" can be closed either.
        break;
      }
      start = text.find('<', start + 1);
    }
    (void)close;
  }
  if (text.find('@') != std::string_view::npos) return trim(ascii_lower(text));
  return {};
}

// The value is cut at "<" while still encoded, so a "<" inside an encoded word cannot end the name
// early. A bare address has no name and gives an empty string.
std::string name_of(std::string_view text) {
  if (text.empty()) return {};
  const size_t open = text.find('<');
  if (open == std::string_view::npos) return {};
  const std::string decoded = decode_header(trim(text.substr(0, open)));
  size_t b = 0, e = decoded.size();
  auto junk = [](char c) { return c == ' ' || c == '"'; };
  while (b < e && junk(decoded[b])) ++b;
  while (e > b && junk(decoded[e - 1])) --e;
  return decoded.substr(b, e - b);
}

// Keeps the sender's own clock time rather than converting to UTC, and adds the offset when
// zone_named finds one: "1 Jul 2024 09:15:00 -0330" gives "2024-07-01T09:15:00-03:30".
std::optional<std::string> iso_date(std::string_view value) {
  const std::string text = trim(value);
  if (text.empty()) return std::nullopt;
  ensure_gmime();
  GDateTime* dt = g_mime_utils_header_decode_date(text.c_str());
  if (!dt) return std::nullopt;
  GText stamp(g_date_time_format(dt, "%Y-%m-%dT%H:%M:%S"));
  const GTimeSpan offset = g_date_time_get_utc_offset(dt);
  g_date_time_unref(dt);
  if (!stamp) return std::nullopt;
  // Text that itself contains "1970" passes the epoch check below, so a message really dated then
  // keeps its date.
  std::string out = stamp.get();
  // GMime answers the epoch for what it cannot read at all.
  if (out.rfind("1970-01-01T00:00:00", 0) == 0 && text.find("1970") == std::string::npos)
    return std::nullopt;
  if (zone_named(text)) {
    const long minutes = static_cast<long>(offset / G_TIME_SPAN_MINUTE);
    // The sign is printed apart from the number: for an offset of -30 minutes the hours are 0, and
    // the minus would be lost.
    const long a = minutes < 0 ? -minutes : minutes;
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", minutes < 0 ? '-' : '+', a / 60, a % 60);
    out += zone;
  }
  return out;
}

namespace {

// Bytes, not letters: a Cyrillic letter takes two in UTF-8, so a name holds about 127 of them.
constexpr size_t kMaxNameBytes = 255;

// s[cut] is the first byte to be dropped. While it is a continuation byte (10xxxxxx), the cut
// moves back to the letter's first byte, so a letter that does not fit goes entirely.
size_t utf8_cut(const std::string& s, size_t max_bytes) {
  if (s.size() <= max_bytes) return s.size();
  size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

// Stem and extension: the extension runs from the last dot unless that dot
// begins the name; an absurdly long "extension" counts as part of the stem.
std::pair<std::string, std::string> split_extension(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot > 32) return {name, ""};
  return {name.substr(0, dot), name.substr(dot)};
}

// `ext` must come from split_extension, which caps it at 32 bytes; the subtraction then leaves at
// least 223 and cannot wrap. The stem gives way and the extension stays, as it tells the file's
// type.
std::string fit_name(const std::string& stem, const std::string& ext) {
  if (stem.size() + ext.size() <= kMaxNameBytes) return stem + ext;
  return stem.substr(0, utf8_cut(stem, kMaxNameBytes - ext.size())) + ext;
}

}  // namespace

std::string safe_attachment_name(const std::string& name) {
  std::string clean;
  clean.reserve(name.size());
  for (unsigned char c : name) {
    if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
      clean += '_';
    else
      clean += static_cast<char>(c);
  }
  // Done before the length is checked, because repair can lengthen the name: one bad byte becomes
  // the three bytes of U+FFFD.
  clean = make_valid_utf8(clean);
  if (clean.empty() || clean == "." || clean == "..") clean = "вложение";
  const auto [stem, ext] = split_extension(clean);
  std::string out = fit_name(stem, ext);
  // A cut may leave only dots ("..." cut to ".."): never a special name.
  if (out == "." || out == "..") out = "вложение";
  return out;
}

// The number goes before the extension: "report.pdf" with 2 gives "report_2.pdf". Zero returns the
// name unchanged.
std::string numbered_attachment_name(const std::string& safe_name, int n) {
  if (n == 0) return safe_name;
  const auto [stem, ext] = split_extension(safe_name);
  return fit_name(stem + "_" + std::to_string(n), ext);
}

ParsedMessage parse_message(std::string_view raw) {
  ensure_gmime();
  ParsedMessage out;
  GRef<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(raw.data(), raw.size()));
  GRef<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
  g_mime_parser_set_format(parser.get(), GMIME_FORMAT_MESSAGE);
  GRef<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), parser_options()));
  if (!message) return out;  // nothing readable: an empty message
  GMimeObject* top = GMIME_OBJECT(message.get());

  out.message_id = strip_angles(first_field(top, "Message-ID"));
  out.subject = decode_header(first_field(top, "Subject"));
  const std::string from = first_field(top, "From");
  out.from_email = address_of(from);
  out.from_name = name_of(from);
  for (const auto& v : raw_fields(top, "To")) out.to.push_back(address_of(v));
  for (const auto& v : raw_fields(top, "Cc")) out.cc.push_back(address_of(v));
  out.date_sent = iso_date(first_field(top, "Date"));
  out.in_reply_to = strip_angles(first_field(top, "In-Reply-To"));
  const std::string refs = first_field(top, "References");
  {
    // References runs from the oldest message to the newest, so its first id names the start of
    // the conversation. When no blank follows it, npos is passed on and substr takes the rest.
    size_t b = refs.find_first_not_of(" \t");
    if (b != std::string::npos) {
      const size_t e = refs.find_first_of(" \t", b);
      out.references_first = strip_angles(refs.substr(b, e == std::string::npos ? e : e - b));
    }
  }
  extract_body(message.get(), out);
  extract_attachments(message.get(), out);
  return out;
}

}  // namespace quillory::mail
