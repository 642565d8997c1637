// The account test. IMAP through libcurl: curl 7.88 cannot be told to use
// the IMAP LOGIN command while the server offers SASL, so it logs in with
// AUTHENTICATE (PLAIN with today's servers) and falls back to LOGIN only when
// no SASL mechanism is offered; both check the same user name and password.
#include "mail/account_check.h"

#include <sstream>

#include "mail/internal/curl_easy.h"
#include "mail/internal/server_address.h"

namespace quillory::mail {
namespace {

using internal::CurlEasy;
using internal::url_authority;

bool offers_capability(const std::string& capability_lines, const std::string& name) {
  std::istringstream words(capability_lines);
  std::string word;
  while (words >> word)
    if (word == name) return true;
  return false;
}

void check_imap(const AccountConnection& a) {
  const std::string authority = url_authority("IMAP", a.imap_server, a.imap_port);
  CurlEasy imap("IMAP");
  imap.set(CURLOPT_PROTOCOLS_STR, "imap,imaps");
  imap.set(CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_NONE));
  imap.credentials(a.login, a.password);
  // A custom command on a mailbox URL makes curl SELECT the mailbox first;
  // CAPABILITY then tells what the logged-in session offers.
  const std::string url = std::string(a.use_ssl ? "imaps://" : "imap://") + authority;
  imap.set(CURLOPT_URL, (url + "/INBOX").c_str());
  imap.set(CURLOPT_CUSTOMREQUEST, "CAPABILITY");
  imap.perform();
  // CLOSE would expunge messages that another program flagged as deleted;
  // UNSELECT leaves the mailbox as it was. Without it LOGOUT alone ends the
  // session (LOGOUT never expunges). curl still believes INBOX is selected
  // afterwards, so this is the last command before the LOGOUT of cleanup.
  if (offers_capability(imap.body(), "UNSELECT")) {
    imap.set(CURLOPT_URL, (url + "/").c_str());
    imap.set(CURLOPT_CUSTOMREQUEST, "UNSELECT");
    imap.perform();
  }
}

void check_smtp(const AccountConnection& a) {
  const std::string authority = url_authority("SMTP", a.smtp_server, a.smtp_port);
  CurlEasy smtp("SMTP");
  smtp.set(CURLOPT_PROTOCOLS_STR, "smtp");
  smtp.set(CURLOPT_URL, ("smtp://" + authority).c_str());
  // STARTTLS is demanded, not just tried: a server that drops it fails the
  // test instead of receiving the password in the clear.
  smtp.set(CURLOPT_USE_SSL, static_cast<long>(a.use_tls ? CURLUSESSL_ALL : CURLUSESSL_NONE));
  smtp.credentials(a.login, a.password);
  // A command without recipients: curl connects, upgrades, logs in, sends
  // it, and QUIT goes with the handle.
  smtp.set(CURLOPT_CUSTOMREQUEST, "NOOP");
  smtp.perform();
  // curl skips the login when the server offers no AUTH; the account could
  // then send nothing, so the test must not pass.
  bool authenticated = false;
  for (const auto& command : smtp.commands_sent())
    if (command == "AUTH") authenticated = true;
  if (!authenticated) smtp.fail(std::string("сервер не предлагает вход (AUTH)"));
}

}  // namespace

void check_account_connection(const AccountConnection& account) {
  check_imap(account);
  check_smtp(account);
}

}  // namespace quillory::mail
