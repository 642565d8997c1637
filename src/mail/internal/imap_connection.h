#pragma once
// One IMAP session over a socket of our own, with TLS from the first byte
// (IMAPS) or plain. Private to src/mail; the only place that includes
// OpenSSL. Every connect, read and write has a time limit; a certificate
// that fails the chain or host name check ends the session before any
// credential is sent. Failures throw MailError ("Ошибка IMAP: ..."), with
// the server's own words where it refused. Not safe from several threads.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail/internal/imap_response.h"

namespace quillory::mail::internal {

class ImapConnection {
 public:
  // Connects (30 s at most), does the TLS handshake with its checks when
  // `use_ssl`, and reads the greeting. A server that answers nothing for
  // 60 s fails any later step.
  ImapConnection(const std::string& host, int64_t port, bool use_ssl);
  ~ImapConnection();
  ImapConnection(const ImapConnection&) = delete;
  ImapConnection& operator=(const ImapConnection&) = delete;

  // LOGIN with the user name and password as quoted strings, or literals
  // for 8-bit text; text with CR, LF or NUL is refused before sending.
  // The capabilities are read again afterwards.
  void login(const std::string& user, const std::string& password);

  // Sends `command` (without tag) and hands every untagged response to
  // `on_untagged` as it arrives, one at a time, until the tagged answer.
  // Throws MailError when the answer is NO or BAD. An exception thrown by
  // `on_untagged` is let through at once: the session is then unusable.
  using Handler = std::function<void(ImapResponse&)>;
  void command(const std::string& command, const Handler& on_untagged = {});

  // Called whenever the session is about to wait for the server because
  // nothing it sent is buffered yet: the moment to finish work that should
  // not wait on the network. An exception it throws ends the command.
  void set_before_wait(std::function<void()> hook);

  // True when the last CAPABILITY list names `name` ("UNSELECT").
  bool offers(const std::string& name) const;

  // LOGOUT, answer awaited briefly; never throws. Also done by the
  // destructor when not done before.
  void logout() noexcept;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace quillory::mail::internal
