/*
 * Runs a loopback IMAP server on one background thread, which serves a client until its session
 * ends and only then accepts the next. A session sends the greeting, cuts the input into
 * CRLF-ended command lines, records each one and answers it by command and mode. Tests read the
 * byte count and the command list while that thread writes them, hence the atomics and the mutex.
 * Waits on sockets are cut into short polls so that the stop flag set by the destructor is
 * noticed.
 */
#include "mail/hostile_imap.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quillory::testing {
namespace {

using Clock = std::chrono::steady_clock;
constexpr const char* kCaps = "IMAP4rev1 LITERAL+ UNSELECT";

}  // namespace

HostileImap::HostileImap(ImapMisbehaviour mode, std::chrono::milliseconds trickle_every,
                         std::chrono::seconds limit)
    : mode_(mode), trickle_every_(trickle_every), limit_(limit) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // The port in `a` is still zero, so the kernel picks a free one and getsockname reads it back.
  // Listening starts before the constructor returns, so a client can connect at once and wait in
  // the backlog.
  if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listener_, 8) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("hostile IMAP server: no port");
  port_ = ntohs(a.sin_port);
  thread_ = std::thread([this] {
    while (!stop_) {
      // The 100 ms timeout lets an idle thread see `stop_`; a blocking accept would hang the
      // destructor's join.
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      serve(fd);
      ::close(fd);
    }
  });
}

HostileImap::~HostileImap() {
  // The order matters: the thread uses `listener_` until it is joined, so the descriptor may be
  // closed only after that.
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

std::vector<std::string> HostileImap::commands() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return commands_;
}

bool HostileImap::send_all(int fd, const std::string& text) {
  for (size_t at = 0; at < text.size();) {
    if (stop_) return false;
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 200) <= 0) continue;
    // A send may take only part of the text, so `at` moves by what was accepted. MSG_NOSIGNAL
    // turns a client's hang-up into an error here instead of a SIGPIPE that would kill the test
    // process.
    const ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
    if (n <= 0) return false;
    at += static_cast<size_t>(n);
    sent_ += n;
  }
  return true;
}

void HostileImap::serve(int fd) {
  if (!send_all(fd, std::string("* OK [CAPABILITY ") + kCaps + "] hostile\r\n")) return;
  std::string in;
  char buf[4096];
  // The limit runs from the greeting and covers the whole session, not each flood separately.
  const auto give_up_at = Clock::now() + limit_;
  // Sends `make(i)` for i = 0, 1, 2, ... until the client hangs up or the
  // limit is reached; with `pause`, resting that long after each 64 KB, as
  // a busy server's stream of updates comes.
  const auto flood = [&](auto make, std::chrono::milliseconds pause = {}) {
    std::string chunk;
    for (long long i = 0; Clock::now() < give_up_at; ++i) {
      chunk += make(i);
      if (chunk.size() < 64 * 1024) continue;
      if (!send_all(fd, chunk)) return;
      chunk.clear();
      std::this_thread::sleep_for(pause);
    }
  };
  for (;;) {
    size_t eol;
    // Bytes after the first CRLF stay in `in`, so commands sent together are answered one by one
    // without another recv.
    while ((eol = in.find("\r\n")) == std::string::npos) {
      pollfd p{fd, POLLIN, 0};
      if (stop_ || Clock::now() > give_up_at) return;
      if (::poll(&p, 1, 200) <= 0) continue;
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return;
      in.append(buf, static_cast<size_t>(n));
    }
    const std::string line = in.substr(0, eol);
    in.erase(0, eol + 2);
    const size_t space = line.find(' ');
    const std::string tag = line.substr(0, space);
    const std::string cmd = space == std::string::npos ? "" : line.substr(space + 1);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      commands_.push_back(cmd);
    }
    std::string out;
    if (cmd.rfind("CAPABILITY", 0) == 0) {
      out = std::string("* CAPABILITY ") + kCaps + "\r\n";
    } else if (cmd.rfind("LOGIN", 0) == 0 && mode_ == ImapMisbehaviour::kEchoLogin) {
      // The `continue` skips the tagged OK at the bottom, and the session stays open for the
      // client's next command.
      send_all(fd, tag + " NO [AUTHENTICATIONFAILED] rejected: " + line + "\r\n");
      continue;
    } else if (cmd.rfind("SELECT", 0) == 0 || cmd.rfind("EXAMINE", 0) == 0) {
      if (mode_ == ImapMisbehaviour::kTrickle) {
        const std::string slow = "* 2 EXISTS\r\n* OK [UIDVALIDITY 1] still thinking\r\n";
        for (size_t i = 0; Clock::now() < give_up_at; ++i) {
          if (!send_all(fd, slow.substr(i % slow.size(), 1))) return;
          std::this_thread::sleep_for(trickle_every_);
        }
        return;
      }
      out = "* 2 EXISTS\r\n* OK [UIDVALIDITY 1] ok\r\n";
    } else if (cmd.rfind("UID SEARCH", 0) == 0) {
      if (mode_ == ImapMisbehaviour::kSearchFlood) {
        flood([](long long i) {
          std::string l = "* SEARCH";
          for (long long n = i * 1000 + 1; n <= i * 1000 + 1000; ++n) l += " " + std::to_string(n);
          return l + "\r\n";
        });
        return;
      }
      if (mode_ == ImapMisbehaviour::kExistsFlood) {
        // A 50 ms rest after each 64 KB allows at most 20 chunks, about 1.3 MB, a second.
        flood(
            [](long long i) {
              return "* " + std::to_string(i + 2) + " EXISTS\r\n* OK still here\r\n";
            },
            std::chrono::milliseconds(50));
        return;
      }
      out = "* SEARCH 1 2\r\n";
    } else if (cmd.find("RFC822.SIZE") != std::string::npos &&
               mode_ == ImapMisbehaviour::kSizeFlood) {
      flood([](long long i) {
        const std::string n = std::to_string(i + 1);
        return "* " + n + " FETCH (UID " + n + " RFC822.SIZE 100)\r\n";
      });
      return;
    } else if (cmd == "LOGOUT") {
      send_all(fd, "* BYE hostile\r\n" + tag + " OK done\r\n");
      return;
    }
    // Commands without a branch of their own, such as UNSELECT or an accepted LOGIN, get just the
    // tagged OK, as `out` is empty.
    if (!send_all(fd, out + tag + " OK done\r\n")) return;
  }
}

}  // namespace quillory::testing
