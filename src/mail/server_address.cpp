// The check of a typed-in server, apart from the curl wrapper: the IMAP
// client over OpenSSL refuses the same hosts and ports as the curl legs.
#include "mail/internal/server_address.h"

#include <cctype>

#include "mail/mail_error.h"

namespace quillory::mail::internal {

std::string url_authority(const std::string& protocol, const std::string& host, int64_t port) {
  if (host.empty()) throw MailError("Ошибка " + protocol + ": не указан сервер");
  if (port < 1 || port > 65535)
    throw MailError("Ошибка " + protocol + ": недопустимый порт " + std::to_string(port));
  bool ipv6 = false;
  for (unsigned char c : host) {
    if (c == ':')
      ipv6 = true;
    else if (!std::isalnum(c) && c != '.' && c != '-' && c != '_')
      throw MailError("Ошибка " + protocol + ": недопустимое имя сервера «" + host + "»");
  }
  return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

}  // namespace quillory::mail::internal
