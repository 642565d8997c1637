#include "bridge/connections.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quillory::bridge_internal {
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

void address_of(const sockaddr_storage& addr, std::string& ip, int& port) {
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    const auto& a = reinterpret_cast<const sockaddr_in&>(addr);
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    port = ntohs(a.sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto& a = reinterpret_cast<const sockaddr_in6&>(addr);
    inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    port = ntohs(a.sin6_port);
  }
  ip = text;
}

}  // namespace

Connection::~Connection() {
  if (fd >= 0) ::close(fd);
}

bool has_header_end(const std::string& data) {
  return data.find("\r\n\r\n") != std::string::npos || data.find("\n\n") != std::string::npos;
}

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
    const ssize_t n = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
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
    if (has_header_end(c.buffer)) return;
    if (c.buffer.size() > kMaxHeaderBytes) {
      static const char kTooLarge[] =
          "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n"
          "Content-Length: 0\r\n\r\n";
      [[maybe_unused]] auto w =
          ::send(c.fd, kTooLarge, sizeof kTooLarge - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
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
      if (!c->draining && has_header_end(c->buffer)) {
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
      fds.push_back(pollfd{c->fd, POLLIN, 0});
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
      if (!c->draining && has_header_end(c->buffer)) {
        dispatch_(std::move(c));
        continue;
      }
      if (deadline(*c) <= now) continue;  // too slow, idle too long, or drained
      still.push_back(std::move(c));
    }
    waiting_.swap(still);
  }
}

// ---- ConnectionStream ----

int ConnectionStream::read_wait_ms() const {
  const int io = int(io_timeout_.count());
  if (headers_read_) return io;
  return std::min(io, remaining_ms(header_deadline_, Clock::now()));
}

bool ConnectionStream::is_readable() const {
  return pos_ < c_.buffer.size() || wait_for(c_.fd, POLLIN, read_wait_ms());
}

bool ConnectionStream::is_writable() const {
  return wait_for(c_.fd, POLLOUT, int(io_timeout_.count()));
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
  if (pos_ >= c_.buffer.size()) {
    c_.buffer.clear();
    pos_ = 0;
    char buf[16 * 1024];
    for (;;) {
      if (!wait_for(c_.fd, POLLIN, read_wait_ms())) return -1;
      const ssize_t n = ::recv(c_.fd, buf, sizeof buf, MSG_DONTWAIT);
      if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
      if (n <= 0) return n;
      c_.buffer.assign(buf, size_t(n));
      break;
    }
  }
  const size_t n = std::min(size, c_.buffer.size() - pos_);
  std::memcpy(ptr, c_.buffer.data() + pos_, n);
  pos_ += n;
  return ssize_t(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
  for (;;) {
    if (!wait_for(c_.fd, POLLOUT, int(io_timeout_.count()))) return -1;
    const ssize_t n = ::send(c_.fd, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
    return n;
  }
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getpeername(c_.fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    address_of(addr, ip, port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(c_.fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    address_of(addr, ip, port);
}

void ConnectionStream::keep_unread() {
  c_.buffer.erase(0, pos_);
  pos_ = 0;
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

}  // namespace quillory::bridge_internal
