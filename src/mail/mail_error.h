#pragma once
// The one failure type of the mail module, in a header of its own so that
// every part of the module (the IMAP client, the inbox pass, the SMTP
// sender, the message builder, the account test) can throw it without
// depending on another part.
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "util/secret_mask.h"

namespace quillory::mail {

// A failed step of a mail exchange. what() is a Russian prefix naming the
// protocol and then the library's or the server's own text; it never holds
// the password.
class MailError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Inside a catch block: throws the failure being handled again, unchanged
// unless its text holds one of `secrets` in a form mask_secrets knows; then
// as a MailError with them masked. A server may repeat anything it was sent
// (a refusal that quotes the LOGIN line), so every exchange that sends a
// password ends in this before its failure becomes an answer or a log line.
[[noreturn]] inline void rethrow_masked(const std::vector<std::string>& secrets) {
  try {
    throw;
  } catch (const std::exception& e) {
    std::string masked = mask_secrets(e.what(), secrets);
    if (masked != e.what()) throw MailError(std::move(masked));
    throw;
  }
}

}  // namespace quillory::mail
