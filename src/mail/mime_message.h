#pragma once
// A received message taken apart: the header texts, addresses, dates, the
// two bodies and the attachments, by the store's rules. GMime stays inside
// mime_message.cpp. Every function takes any bytes at all and never throws
// for bad input: what cannot be read becomes empty text or U+FFFD.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::mail {

struct MimeAttachment {
  std::string filename;      // decoded, final component only, may still be hostile
  std::string content_type;  // lower case, "text/plain" when undeclared
  std::string content;       // transfer encoding undone
};

struct ParsedMessage {
  std::string message_id;  // Message-ID with "<", ">" and spaces stripped; may be empty
  std::string subject;
  std::string from_name, from_email;
  std::vector<std::string> to, cc;       // one entry per header field
  std::optional<std::string> date_sent;  // nullopt: missing or unreadable
  std::string in_reply_to;
  std::string references_first;  // first References token, stripped; may be empty
  std::string body_text, body_html;
  std::vector<MimeAttachment> attachments;
};

// The whole RFC 5322 message.
ParsedMessage parse_message(std::string_view raw);

// RFC 2047 words and plain runs, each in its own charset, as UTF-8.
std::string decode_header(std::string_view value);
// The first <...> address in lower case, else a text with "@" lower-cased.
std::string address_of(std::string_view text);
// The display name before "<", decoded, without quotes.
std::string name_of(std::string_view text);
// RFC 5322 date-time as YYYY-MM-DDTHH:MM:SS[+HH:MM]; nullopt when unreadable.
std::optional<std::string> iso_date(std::string_view value);
// Bytes in a charset as valid UTF-8; unknown charsets read as UTF-8; bad
// bytes become U+FFFD.
std::string to_utf8(std::string_view bytes, std::string_view charset);
// Strips "<", ">" and spaces from both ends.
std::string strip_angles(std::string_view text);

// The file name an attachment is written under: control characters become
// "_", an empty name, "." or ".." becomes "вложение", and the result is at
// most 255 bytes (cut on a UTF-8 boundary, the extension kept). Never holds
// "/" or "\\", so the file always lands in the message's folder.
std::string safe_attachment_name(const std::string& name);
// The n-th name tried when the name is taken: "Счёт.pdf" -> "Счёт_1.pdf",
// a name without extension gets "_n" at its end; n = 0 is the name itself.
std::string numbered_attachment_name(const std::string& safe_name, int n);

}  // namespace quillory::mail
