// Outgoing messages with GMime 3. GMime picks the "smallest" charset that
// fits a text (iso-8859-5 for Cyrillic) unless told otherwise, so every
// text part, address and parameter is given utf-8 explicitly. Line ends are
// CRLF as SMTP carries them (RFC 5321, section 2.3.8).
#include "mail/message_build.h"

#include <gmime/gmime.h>

#include <cctype>
#include <cstring>

#include "mail/gmime_init.h"
#include "mail/mail_error.h"
#include "util/c_handle.h"
#include "util/encoding.h"
#include "util/file_types.h"

namespace quillory::mail {
namespace {

template <class T>
using GPtr = CHandle<T, g_object_unref>;

bool has_control(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

void refuse_control(std::string_view text, const std::string& what) {
  if (has_control(text))
    throw MailError("Ошибка отправки: " + what +
                    " содержит перевод строки или другой управляющий символ");
}

bool is_ascii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// One plain address (local@domain): anything that would make the header
// name another or a second address, or reshape the RCPT command, is refused.
void check_address(const std::string& address, const std::string& what) {
  refuse_control(address, what + " «" + address + "»");
  const size_t at = address.rfind('@');
  bool plain = at != std::string::npos && at > 0 && at + 1 < address.size();
  for (unsigned char c : address)
    if (c == ' ' || std::strchr(",;<>\"()[]\\:", c) != nullptr) plain = false;
  if (!plain) throw MailError("Ошибка отправки: некорректный адрес " + what + " «" + address + "»");
  // An address outside ASCII needs SMTPUTF8, which the client cannot ask
  // for; sent raw it would make an 8-bit header the server may mangle.
  if (!is_ascii(address))
    throw MailError("Ошибка отправки: адрес " + what + " «" + address +
                    "» содержит символы вне ASCII; укажите его в ASCII (punycode)");
}

// The mail domain of the sender, for the Message-ID (RFC 5322, 3.6.4).
std::string id_domain(const std::string& email) {
  const size_t at = email.rfind('@');
  const std::string domain = at == std::string::npos ? "" : email.substr(at + 1);
  return domain.empty() ? "localhost" : domain;
}

GMimeStream* stream_of_bytes(std::string& bytes) {
  GByteArray* array = g_byte_array_sized_new(static_cast<guint>(bytes.size()));
  g_byte_array_append(array, reinterpret_cast<const guint8*>(bytes.data()),
                      static_cast<guint>(bytes.size()));
  // The copy is GMime's now; ours goes at once, so a large attachment is
  // held twice only for this moment.
  std::string().swap(bytes);
  return g_mime_stream_mem_new_with_byte_array(array);
}

void set_content(GMimePart* part, std::string& bytes) {
  GPtr<GMimeStream> stream(stream_of_bytes(bytes));
  GPtr<GMimeDataWrapper> wrapper(
      g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
  g_mime_part_set_content(part, wrapper.get());
  g_mime_part_set_content_encoding(part, GMIME_CONTENT_ENCODING_BASE64);
}

GMimePart* text_part(const char* subtype, std::string& text) {
  GMimePart* part = g_mime_part_new_with_type("text", subtype);
  g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", "utf-8");
  set_content(part, text);
  return part;
}

// The Content-Disposition value written as mail programs read it best:
// an ASCII name as a quoted string, any other as one RFC 2231 parameter
// (filename*=utf-8''...). Empty when the line would grow past what a header
// line may hold (RFC 5322, 2.1.1); GMime's folded continuations then serve.
std::string disposition_value(const std::string& name) {
  std::string value = "attachment; filename";
  if (is_ascii(name)) {
    value += "=\"";
    for (char c : name) {
      if (c == '"' || c == '\\') value += '\\';
      value += c;
    }
    value += '"';
  } else {
    static const char* hex = "0123456789ABCDEF";
    value += "*=utf-8''";
    for (unsigned char c : name) {
      // attr-char of RFC 2231 stays; everything else is %XX.
      if (std::isalnum(c) && c < 0x80)
        value += static_cast<char>(c);
      else if (std::strchr("!#$&+-.^_`|~", c) != nullptr && c != 0)
        value += static_cast<char>(c);
      else {
        value += '%';
        value += hex[c >> 4];
        value += hex[c & 15];
      }
    }
  }
  return value.size() > 900 ? std::string() : value;
}

// Replaces what GMime would write for a header with `value`, as it is.
void set_raw_header(GMimeObject* object, const char* name, const std::string& value) {
  GMimeHeader* header = g_mime_header_list_get_header(g_mime_object_get_header_list(object), name);
  if (header) g_mime_header_set_raw_value(header, (" " + value + "\n").c_str());
}

GMimePart* attachment_part(OutgoingAttachment& a) {
  // The receiving program chooses its viewer by the type: a PDF sent as
  // octet-stream opens nowhere with a click.
  const std::string type = mime_type_for_name(a.name);
  const size_t slash = type.find('/');
  GMimePart* part =
      g_mime_part_new_with_type(type.substr(0, slash).c_str(), type.substr(slash + 1).c_str());
  GPtr<GMimeContentDisposition> disposition(g_mime_content_disposition_new());
  g_mime_content_disposition_set_disposition(disposition.get(), "attachment");
  g_mime_content_disposition_set_parameter(disposition.get(), "filename", a.name.c_str());
  if (!is_ascii(a.name)) {
    // Encoded words are not allowed inside a parameter: RFC 2231 it is.
    GMimeParam* param = g_mime_param_list_get_parameter(
        g_mime_content_disposition_get_parameters(disposition.get()), "filename");
    g_mime_param_set_charset(param, "utf-8");
    g_mime_param_set_encoding_method(param, GMIME_PARAM_ENCODING_METHOD_RFC2231);
  }
  g_mime_object_set_content_disposition(GMIME_OBJECT(part), disposition.get());
  set_content(part, a.bytes);
  if (const std::string value = disposition_value(a.name); !value.empty())
    set_raw_header(GMIME_OBJECT(part), "Content-Disposition", value);
  return part;
}

// A message id as it may stand between angle brackets in In-Reply-To and
// References: left@right of visible ASCII without brackets or spaces. The
// store's own names of messages ("sent_…", "gen_…") are not such ids.
bool is_wire_id(const std::string& id) {
  const size_t at = id.find('@');
  if (at == std::string::npos || at == 0 || at + 1 == id.size() || id.size() > 250) return false;
  for (unsigned char c : id)
    if (c <= 0x20 || c >= 0x7f || c == '<' || c == '>') return false;
  return true;
}

void add_address(InternetAddressList* list, const std::string& name, const std::string& address) {
  GPtr<InternetAddress> mailbox(internet_address_mailbox_new(name.c_str(), address.c_str()));
  internet_address_set_charset(mailbox.get(), "utf-8");
  internet_address_list_add(list, mailbox.get());
}

}  // namespace

void MessageText::Free::operator()(char* p) const { g_free(p); }

void check_outgoing(const OutgoingMessage& m) {
  refuse_control(m.subject, "тема письма");
  refuse_control(m.from_name, "имя отправителя");
  check_address(m.from_email, "отправителя");
  for (const auto& a : m.to) check_address(a, "получателя");
  for (const auto& a : m.cc) check_address(a, "копии");
  for (const auto& a : m.attachments) refuse_control(a.name, "имя вложения «" + a.name + "»");
}

MessageText build_message(OutgoingMessage&& m) {
  check_outgoing(m);
  ensure_gmime();

  size_t estimate = 16384 + (m.body.size() + m.html.size()) * 4 / 3;
  for (const auto& a : m.attachments) estimate += a.bytes.size() / 57 * 78 + 1024;

  GPtr<GMimeMessage> message(g_mime_message_new(FALSE));
  GMimeObject* top = GMIME_OBJECT(message.get());
  add_address(g_mime_message_get_from(message.get()), m.from_name, m.from_email);
  InternetAddressList* to = g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_TO);
  for (const auto& a : m.to) add_address(to, "", a);
  // The To header stays when no one is in it: recipients may be in Cc and
  // Bcc alone.
  if (m.to.empty()) {
    g_mime_object_set_header(top, "To", "", nullptr);
    // GMime writes an empty value without its line end.
    set_raw_header(top, "To", "");
  }
  InternetAddressList* cc = g_mime_message_get_addresses(message.get(), GMIME_ADDRESS_TYPE_CC);
  for (const auto& a : m.cc) add_address(cc, "", a);
  g_mime_message_set_subject(message.get(), m.subject.c_str(), "utf-8");
  // Date is required (RFC 5322, 3.6); a message without Date or Message-ID
  // is scored as spam by receiving servers.
  GDateTime* now = g_date_time_new_now_local();
  g_mime_message_set_date(message.get(), now);
  g_date_time_unref(now);
  const std::string id = to_hex(random_bytes(16)) + "@" + id_domain(m.from_email);
  g_mime_message_set_message_id(message.get(), id.c_str());
  // A reply names what it answers, so the other side's program files it in
  // the same conversation (RFC 5322, 3.6.4): References lists the earlier
  // messages and ends with the one answered.
  if (is_wire_id(m.in_reply_to)) {
    std::string refs;
    for (const auto& r : m.references)
      if (is_wire_id(r) && r != m.in_reply_to && refs.find("<" + r + ">") == std::string::npos)
        refs += "<" + r + "> ";
    refs += "<" + m.in_reply_to + ">";
    g_mime_object_set_header(top, "In-Reply-To", "", nullptr);
    set_raw_header(top, "In-Reply-To", "<" + m.in_reply_to + ">");
    g_mime_object_set_header(top, "References", "", nullptr);
    set_raw_header(top, "References", refs);
  }

  GPtr<GMimeMultipart> alternative(g_mime_multipart_new_with_subtype("alternative"));
  {
    GPtr<GMimePart> plain(text_part("plain", m.body));
    g_mime_multipart_add(alternative.get(), GMIME_OBJECT(plain.get()));
  }
  if (!m.html.empty()) {
    GPtr<GMimePart> html(text_part("html", m.html));
    g_mime_multipart_add(alternative.get(), GMIME_OBJECT(html.get()));
  }
  if (m.attachments.empty()) {
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(alternative.get()));
  } else {
    // Attachments sit beside the alternative, not inside it: a mail program
    // shows one member of an alternative and hides the others.
    GPtr<GMimeMultipart> mixed(g_mime_multipart_new_with_subtype("mixed"));
    g_mime_multipart_add(mixed.get(), GMIME_OBJECT(alternative.get()));
    for (auto& a : m.attachments) {
      GPtr<GMimePart> part(attachment_part(a));
      g_mime_multipart_add(mixed.get(), GMIME_OBJECT(part.get()));
    }
    g_mime_message_set_mime_part(message.get(), GMIME_OBJECT(mixed.get()));
  }

  GMimeFormatOptions* options = g_mime_format_options_new();
  g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
  GByteArray* out = g_byte_array_sized_new(static_cast<guint>(estimate));
  {
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_byte_array(out));
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream.get()), FALSE);
    const gint64 written = g_mime_object_write_to_stream(top, options, stream.get());
    g_mime_format_options_free(options);
    if (written < 0) {
      g_byte_array_free(out, TRUE);
      throw MailError("Ошибка отправки: не удалось собрать письмо");
    }
  }
  const size_t size = out->len;
  return MessageText(std::unique_ptr<char, MessageText::Free>(
                         reinterpret_cast<char*>(g_byte_array_free(out, FALSE))),
                     size);
}

}  // namespace quillory::mail
