#include "bridge/connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bridge/http_message.h"

namespace quillory::bridge::internal {
namespace {

// How long a client may go on sending a refused body (discarded unread)
// before we close; closing at once would reset the connection before many
// clients have read the answer.
constexpr std::chrono::milliseconds kDrainTime{10000};
// At most this much is read from one connection per turn, so that one fast
// sender cannot keep the poller from the others.
constexpr size_t kReadPerTurn = 256 * 1024;

int remaining_ms(Clock::time_point deadline, Clock::time_point now) {
  if (deadline <= now) return 0;
  return int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count()) + 1;
}

bool wait_for(int fd, short events, int timeout_ms) {
  pollfd p{fd, events, 0};
  for (;;) {
    const int rc = ::poll(&p, 1, timeout_ms);
    if (rc < 0 && errno == EINTR) continue;
    return rc > 0;
  }
}

}  // namespace

// ---- WorkerPool ----

void WorkerPool::submit(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;
  tasks_.push_back(std::move(task));
  if (idle_ >= tasks_.size() || threads_.size() >= max_threads_) {
    cv_.notify_one();
    return;
  }
  threads_.emplace_back([this] { work(); });
}

void WorkerPool::work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++idle_;
    cv_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    --idle_;
    if (tasks_.empty()) return;  // stopping, nothing left
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

void WorkerPool::stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  cv_.notify_all();
  for (auto& t : threads) t.join();
}

// ---- ConnectionPoller ----

ConnectionPoller::ConnectionPoller(const BridgeLimits& limits, Dispatch dispatch)
    : limits_(limits), dispatch_(std::move(dispatch)) {}

void ConnectionPoller::start() {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error(std::string("Не удалось создать канал сервера: ") +
                             std::strerror(errno));
  thread_ = std::thread([this] { run(); });
}

void ConnectionPoller::add(std::unique_ptr<Connection> connection) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || wake_[1] < 0) return;  // the connection closes here
    incoming_.push_back(std::move(connection));
  }
  const char byte = 1;
  [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
}

void ConnectionPoller::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  if (wake_[1] >= 0) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  incoming_.clear();
  waiting_.clear();
  for (int& fd : wake_) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

Clock::time_point ConnectionPoller::deadline(const Connection& c) const {
  if (c.draining) return c.since + kDrainTime;
  return c.since + (c.in_request ? limits_.header_time : limits_.idle_time);
}

// Over the limit, the connections that have sent nothing for the longest
// time go first: a page's own connections are either new or busy.
void ConnectionPoller::make_room() {
  while (waiting_.size() > limits_.max_connections) {
    auto victim =
        std::min_element(waiting_.begin(), waiting_.end(), [](const auto& a, const auto& b) {
          if (a->in_request != b->in_request) return !a->in_request;
          return a->since < b->since;
        });
    waiting_.erase(victim);
  }
}

void ConnectionPoller::read_from(Connection& c, Clock::time_point now, bool& done) {
  char buf[16 * 1024];
  for (size_t turn = 0; turn < kReadPerTurn; turn += sizeof buf) {
    const ssize_t n = ::recv(c.fd(), buf, sizeof buf, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
      done = true;  // closed by the client, or broken
      return;
    }
    if (c.draining) {
      c.discarded += size_t(n);
      if (c.discarded >= c.drain_limit) {
        done = true;
        return;
      }
      continue;
    }
    if (!c.in_request) {
      c.in_request = true;
      c.since = now;  // the time for the headers starts with their first byte
    }
    c.buffer.append(buf, size_t(n));
    if (find_head_end(c.buffer)) return;
    if (c.buffer.size() > kMaxHeaderBytes) {
      static const char kTooLarge[] =
          "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
          "Content-Length: 0\r\n\r\n";
      [[maybe_unused]] auto w =
          ::send(c.fd(), kTooLarge, sizeof kTooLarge - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
      done = true;
      return;
    }
  }
}

void ConnectionPoller::run() {
  std::vector<pollfd> fds;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
      for (auto& c : incoming_) waiting_.push_back(std::move(c));
      incoming_.clear();
    }
    make_room();
    // A connection handed back with a whole pipelined request goes on at once.
    for (size_t i = 0; i < waiting_.size();) {
      auto& c = waiting_[i];
      if (!c->draining && find_head_end(c->buffer)) {
        auto ready = std::move(c);
        waiting_.erase(waiting_.begin() + long(i));
        dispatch_(std::move(ready));
      } else {
        ++i;
      }
    }

    auto now = Clock::now();
    int timeout = 1000;
    fds.assign(1, pollfd{wake_[0], POLLIN, 0});
    for (const auto& c : waiting_) {
      fds.push_back(pollfd{c->fd(), POLLIN, 0});
      timeout = std::min(timeout, remaining_ms(deadline(*c), now));
    }
    const int rc = ::poll(fds.data(), nfds_t(fds.size()), timeout);
    if (rc < 0 && errno != EINTR) continue;
    if (fds[0].revents & POLLIN) {
      char drain[64];
      while (::read(wake_[0], drain, sizeof drain) > 0) {
      }
    }

    now = Clock::now();
    std::vector<std::unique_ptr<Connection>> still;
    still.reserve(waiting_.size());
    for (size_t i = 0; i < waiting_.size(); ++i) {
      auto& c = waiting_[i];
      bool done = false;
      if (rc > 0 && (fds[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) read_from(*c, now, done);
      if (done) continue;  // closed on destruction
      if (!c->draining && find_head_end(c->buffer)) {
        dispatch_(std::move(c));
        continue;
      }
      if (deadline(*c) <= now) continue;  // too slow, idle too long, or drained
      still.push_back(std::move(c));
    }
    waiting_.swap(still);
  }
}

// ---- reading and writing on a worker ----

bool receive_some(Connection& c, std::string& into, size_t max_bytes,
                  std::chrono::milliseconds timeout) {
  const size_t want = std::min<size_t>(max_bytes, 256 * 1024);
  if (want == 0) return true;
  const size_t old = into.size();
  for (;;) {
    if (!wait_for(c.fd(), POLLIN, int(timeout.count()))) return false;
    // Straight into the caller's string: a 70 MB body is never copied.
    into.resize(old + want);
    const ssize_t n = ::recv(c.fd(), into.data() + old, want, MSG_DONTWAIT);
    into.resize(old + size_t(std::max<ssize_t>(n, 0)));
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return n > 0;
  }
}

bool send_all(Connection& c, std::string_view head, std::string_view body,
              std::chrono::milliseconds timeout) {
  // Head and body leave in one call, so a small answer is one segment.
  iovec parts[2] = {{const_cast<char*>(head.data()), head.size()},
                    {const_cast<char*>(body.data()), body.size()}};
  size_t first = 0;
  while (first < 2) {
    if (parts[first].iov_len == 0) {
      ++first;
      continue;
    }
    msghdr message{};
    message.msg_iov = parts + first;
    message.msg_iovlen = 2 - first;
    const ssize_t n = ::sendmsg(c.fd(), &message, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_for(c.fd(), POLLOUT, int(timeout.count()))) return false;
      continue;
    }
    if (n <= 0) return false;
    size_t sent = size_t(n);
    while (first < 2 && sent >= parts[first].iov_len) {
      sent -= parts[first].iov_len;
      parts[first].iov_len = 0;
      ++first;
    }
    if (first < 2) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + sent;
      parts[first].iov_len -= sent;
    }
  }
  return true;
}

// ---- Listener ----

int Listener::bind(int port) {
  socket_ = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_) return -1;
  // SO_REUSEADDR only: SO_REUSEPORT would let a second copy of the program
  // (or anyone else) share our port.
  int yes = 1;
  ::setsockopt(socket_.get(), SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A deep backlog: a burst of connections (a page's own, or hundreds of
  // idle ones) must not make the next connect wait for a SYN retry.
  if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
      ::listen(socket_.get(), SOMAXCONN) != 0) {
    socket_.close();
    return -1;
  }
  socklen_t len = sizeof addr;
  if (::getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  return ntohs(addr.sin_port);
}

void Listener::start(OnAccept on_accept) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error(std::string("Не удалось создать канал сервера: ") +
                             std::strerror(errno));
  wake_read_ = UniqueFd(pipe_fds[0]);
  wake_write_ = UniqueFd(pipe_fds[1]);
  on_accept_ = std::move(on_accept);
  thread_ = std::thread([this] { run(); });
}

void Listener::stop() {
  if (wake_write_) {
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(wake_write_.get(), &byte, 1);
  }
  if (thread_.joinable()) thread_.join();
  socket_.close();
  wake_read_.close();
  wake_write_.close();
}

void Listener::run() {
  pollfd fds[2] = {{socket_.get(), POLLIN, 0}, {wake_read_.get(), POLLIN, 0}};
  for (;;) {
    const int rc = ::poll(fds, 2, -1);
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0 || (fds[1].revents & POLLIN)) return;
    if (!(fds[0].revents & POLLIN)) continue;
    UniqueFd accepted(::accept4(socket_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!accepted) {
      // Out of descriptors: give the others a moment to close instead of
      // spinning on a listening socket that stays readable.
      if (errno == EMFILE || errno == ENFILE) ::poll(nullptr, 0, 10);
      continue;
    }
    // Answers are small; without this, delayed ACKs add tens of
    // milliseconds to every call on a kept-alive connection.
    int yes = 1;
    ::setsockopt(accepted.get(), IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    on_accept_(std::move(accepted));
  }
}

void IdleTrimmer::start() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (thread_.joinable()) return;
  stopping_ = false;
  thread_ = std::thread([this] { run(); });
}

void IdleTrimmer::note_call() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    last_call_ = std::chrono::steady_clock::now();
  }
  cv_.notify_one();
}

void IdleTrimmer::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  cv_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void IdleTrimmer::run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    if (!last_call_) {
      cv_.wait(lock);
      continue;
    }
    const auto due = *last_call_ + quiet_time_;
    if (std::chrono::steady_clock::now() < due) {
      cv_.wait_until(lock, due);
      continue;
    }
    last_call_.reset();
    lock.unlock();
    malloc_trim(0);
    lock.lock();
  }
}

}  // namespace quillory::bridge::internal
