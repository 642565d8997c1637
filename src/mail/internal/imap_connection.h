#pragma once
// One IMAP session over a socket of our own, with TLS from the first byte
// (IMAPS) or plain. Private to src/mail; the only place that includes
// OpenSSL. Every connect, read and write has a time limit; a certificate
// that fails the chain or host name check ends the session before any
// credential is sent. Failures throw MailError ("Ошибка IMAP: ..."), with
// the server's own words where it refused. Not safe from several threads.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mail/internal/imap_response.h"

namespace quillory::mail::internal {

class ImapConnection {
 public:
  // Untagged responses one command may bring. The largest real answer is a
  // FETCH of sizes over a whole mailbox, one response per message; the
  // largest real mailbox holds about a million messages. Twice that leaves
  // room for the flag updates and EXISTS a server may add unasked; past it
  // the server is flooding, and the command fails instead of running on.
  static constexpr size_t kMaxUntagged = 2'000'000;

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
  // Throws MailError when the answer is NO or BAD, or when the server sends
  // more untagged responses than any real answer holds (kMaxUntagged). An exception thrown by
  // `on_untagged` is let through at once: the session is then unusable.
  using Handler = std::function<void(ImapResponse&)>;
  void command(const std::string& command, const Handler& on_untagged = {});

  // Called whenever the session is about to wait for the server because
  // nothing it sent is buffered yet: the moment to finish work that should
  // not wait on the network. An exception it throws ends the command.
  void set_before_wait(std::function<void()> hook);

  // Ends the session at `at` whatever the server does: every wait is cut
  // short there, and a response read after it fails the command with
  // MailError("Ошибка IMAP: " + why). May be moved later as work is done.
  void set_deadline(std::chrono::steady_clock::time_point at, std::string why);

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
