#pragma once
// An IMAP server on 127.0.0.1 that misbehaves on purpose, for the tests of
// what an inbox pass or an account test withstands. It answers CAPABILITY,
// LOGIN, SELECT, UNSELECT and LOGOUT as a server does, and then, by its
// mode, refuses, floods or trickles. Every flood and trickle stops by
// itself: when the client hangs up, or after `limit` at the latest. It
// serves connections one after another until destroyed.
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quillory::testing {

enum class ImapMisbehaviour {
  // LOGIN is refused with the whole command line quoted back, password
  // included: "NO rejected: a1 LOGIN user \"password\"".
  kEchoLogin,
  // UID SEARCH is answered with "* SEARCH" lines of numbers without end.
  kSearchFlood,
  // The search finds two messages; the sizes FETCH is answered with
  // "* n FETCH (UID n RFC822.SIZE 100)" lines without end, n rising.
  kSizeFlood,
  // UID SEARCH is answered with "* n EXISTS" and "* OK" lines without end,
  // about a megabyte a second: nothing a pass asked for, all the same.
  kExistsFlood,
  // SELECT is answered one byte at a time, a byte every `trickle_every`,
  // and never finished.
  kTrickle,
};

class HostileImap {
 public:
  explicit HostileImap(ImapMisbehaviour mode,
                       std::chrono::milliseconds trickle_every = std::chrono::milliseconds(500),
                       std::chrono::seconds limit = std::chrono::seconds(120));
  ~HostileImap();
  HostileImap(const HostileImap&) = delete;
  HostileImap& operator=(const HostileImap&) = delete;

  int port() const { return port_; }
  // Bytes sent to clients so far, all connections together.
  long long bytes_sent() const { return sent_; }
  // The command lines clients sent (without tags), in order.
  std::vector<std::string> commands() const;

 private:
  void serve(int fd);
  bool send_all(int fd, const std::string& text);

  ImapMisbehaviour mode_;
  std::chrono::milliseconds trickle_every_;
  std::chrono::seconds limit_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<long long> sent_{0};
  mutable std::mutex mutex_;
  std::vector<std::string> commands_;
  std::thread thread_;
};

}  // namespace quillory::testing
