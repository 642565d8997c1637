#pragma once
// The one failure type of the mail module, in a header of its own so that
// every part of the module (the IMAP client, the inbox pass, the SMTP
// sender, the message builder, the account test) can throw it without
// depending on another part.
#include <stdexcept>

namespace quillory::mail {

// A failed step of a mail exchange. what() is a Russian prefix naming the
// protocol and then the library's or the server's own text; it never holds
// the password.
class MailError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace quillory::mail
