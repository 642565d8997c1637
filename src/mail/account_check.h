#pragma once
// The connection test of a mail account: the IMAP leg, then the SMTP leg,
// against the servers the user typed in. Nothing is read from or written to
// the database. Safe from several threads (each call has its own handles).
#include <cstdint>
#include <string>

#include "mail/mail_error.h"

namespace quillory::mail {

struct AccountConnection {
  std::string imap_server;
  int64_t imap_port = 993;
  bool use_ssl = true;  // IMAP: TLS from the first byte, else plain
  std::string smtp_server;
  int64_t smtp_port = 587;
  bool use_tls = true;  // SMTP: STARTTLS before the login, else plain
  std::string login;
  std::string password;
};

// IMAP: connect, log in, SELECT INBOX, UNSELECT when the server offers it,
// LOGOUT. SMTP: connect, STARTTLS when asked, AUTH with a mechanism the
// server offers, QUIT. The first failing step throws MailError and the
// later steps are not tried. TLS always verifies the chain (system store
// plus the PEM file in SSL_CERT_FILE) and the host name before any
// credential is sent. Connecting may take 30 s; an exchange with no byte
// for 60 s fails.
void check_account_connection(const AccountConnection& account);

}  // namespace quillory::mail
