#pragma once
// Building an outgoing message as RFC 5322 text (CRLF line ends). GMime does
// the encoding; none of its types cross this header.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::mail {

struct OutgoingAttachment {
  std::string name;
  std::string bytes;  // decoded content; released while the message is built
};

struct OutgoingMessage {
  std::string from_name, from_email;
  std::string subject;
  std::vector<std::string> to, cc;  // plain addresses, as the user typed them
  std::string body, html;           // UTF-8
  std::vector<OutgoingAttachment> attachments;
  // The conversation (RFC 5322, 3.6.4), ids without angle brackets: the
  // message answered and the earlier ones. An id that is not of the form
  // left@right (the store's own "sent_…" and "gen_…" names) is left out.
  std::string in_reply_to;
  std::vector<std::string> references;
};

// The serialised message, owned without a copy of GMime's buffer.
class MessageText {
 public:
  struct Free {
    void operator()(char* p) const;
  };
  MessageText(std::unique_ptr<char, Free> bytes, size_t size)
      : bytes_(std::move(bytes)), size_(size) {}
  std::string_view view() const { return {bytes_.get(), size_}; }

 private:
  std::unique_ptr<char, Free> bytes_;
  size_t size_;
};

// Throws MailError (Russian) when a header value could change the message's
// shape: a line break or other control character in the subject, the
// display name, an attachment name or an address, or an address that is
// not one plain address (spaces, commas, angle brackets, no "@").
void check_outgoing(const OutgoingMessage& message);

// Checks as above, then builds: multipart/alternative of a UTF-8 Base64
// text/plain part and, when `html` is not empty, a text/html part; with
// attachments a multipart/mixed holding that alternative first, then one
// Base64 part per attachment typed by its name (application/pdf, image/png,
// application/octet-stream when the name says nothing). Headers: From, To
// (also when empty), Cc (when not empty), Subject, Date, a Message-ID on
// the sender's domain, and In-Reply-To and References for a reply.
// Attachment bytes are released as they are copied.
MessageText build_message(OutgoingMessage&& message);

}  // namespace quillory::mail
