#pragma once
// Handing one built message to the account's SMTP server.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillory::mail {

struct SmtpAccount {
  std::string server;
  int64_t port = 587;
  bool use_tls = true;  // STARTTLS demanded before AUTH; never TLS from the first byte
  std::string login;
  std::string password;
};

// Connects in plain, upgrades with STARTTLS when `use_tls` (chain and host
// name verified against the system store plus SSL_CERT_FILE), logs in,
// sends MAIL FROM `sender`, one RCPT per entry of `recipients` in order
// (repeats kept), the message, and QUIT. Throws MailError with the library's
// text and the server's last line (its code and refusal) on any failure.
// Connecting may take 30 s; an exchange with no byte for 60 s fails.
void send_smtp(const SmtpAccount& account, const std::string& sender,
               const std::vector<std::string>& recipients, std::string_view message);

}  // namespace quillory::mail
