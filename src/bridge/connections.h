#pragma once
// The bridge's own handling of connections (private to the bridge module).
//
// A connection costs a thread only while a request on it is being answered.
// Waiting for a request and reading its request line and headers happen on
// one poller thread, so idle or trickling connections hold no worker; the
// whole header block must arrive within a fixed time, not per byte. A
// request whose headers are complete goes to a worker pool that grows with
// the number of calls in progress, so calls that take minutes (AI, mail)
// never keep a short call or the heartbeat waiting. The listening socket
// and its accepting thread are here too: no library stands between the
// socket and our loop.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bridge/server.h"
#include "util/file_io.h"

namespace quillory::bridge::internal {

using Clock = std::chrono::steady_clock;

// One accepted socket and the bytes read from it ahead of the request being
// handled. Closes the socket on destruction.
struct Connection {
  explicit Connection(UniqueFd s) : socket(std::move(s)), since(Clock::now()) {}
  int fd() const { return socket.get(); }

  UniqueFd socket;
  std::string buffer;
  Clock::time_point since;  // when the current wait (idle, headers, draining) began
  bool in_request = false;  // bytes of a request have arrived
  bool draining = false;    // answered and closing; what the client still sends is discarded
  size_t discarded = 0;
  size_t drain_limit = 0;  // bytes discarded at most before closing
};

// Runs each task on a thread of its own while fewer than `max_threads` tasks
// run; threads wait for the next task once done. Tasks beyond the limit wait
// in order. Safe from several threads.
class WorkerPool {
 public:
  explicit WorkerPool(size_t max_threads) : max_threads_(max_threads) {}
  ~WorkerPool() { stop(); }
  void submit(std::function<void()> task);
  // Runs what is queued, waits for every task and ends the threads.
  void stop();

 private:
  void work();
  const size_t max_threads_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> tasks_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

// Gives the memory that calls leave behind back to the system once the
// program has been quiet for `quiet_time` after the last of them. Trimming
// after every answer would make the next call of a burst fault the same
// pages in again; trimming when the burst is over keeps the idle program
// small at no cost to the calls.
class IdleTrimmer {
 public:
  explicit IdleTrimmer(std::chrono::milliseconds quiet_time) : quiet_time_(quiet_time) {}
  ~IdleTrimmer() { stop(); }
  void start();
  void note_call();  // safe from several threads
  void stop();       // trims what is pending, ends the thread

 private:
  void run();
  const std::chrono::milliseconds quiet_time_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<std::chrono::steady_clock::time_point> last_call_;
  bool stopping_ = false;
  std::thread thread_;
};

// Waits on all connections that are not being answered. Hands a connection
// to `dispatch` once its buffer holds a whole header block; closes one whose
// headers take longer than limits.header_time, that stays idle longer than
// limits.idle_time, or whose headers grow past kMaxHeaderBytes. Keeps at
// most limits.max_connections, closing the longest-idle ones first.
class ConnectionPoller {
 public:
  using Dispatch = std::function<void(std::unique_ptr<Connection>)>;
  ConnectionPoller(const BridgeLimits& limits, Dispatch dispatch);
  ~ConnectionPoller() { stop(); }
  void start();
  // Takes over a connection; after stop() it is closed at once.
  void add(std::unique_ptr<Connection> connection);
  void stop();  // closes every connection it holds; idempotent

 private:
  void run();
  void read_from(Connection& c, Clock::time_point now, bool& done);
  Clock::time_point deadline(const Connection& c) const;
  void make_room();

  const BridgeLimits limits_;
  Dispatch dispatch_;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<Connection>> incoming_;
  std::vector<std::unique_ptr<Connection>> waiting_;  // poller thread only
  bool stopping_ = false;
};

// The largest request line plus headers we wait for.
inline constexpr size_t kMaxHeaderBytes = 64 * 1024;

// Receives what arrives on `c` within `timeout`, appending at most
// `max_bytes` to `into`. False when the client closed the connection, it
// broke, or nothing came in time.
bool receive_some(Connection& c, std::string& into, size_t max_bytes,
                  std::chrono::milliseconds timeout);

// Sends `head` and then `body` whole, each wait for room bounded by
// `timeout`. False when the client went away or stopped reading.
bool send_all(Connection& c, std::string_view head, std::string_view body,
              std::chrono::milliseconds timeout);

// The listening socket on 127.0.0.1 and the thread that accepts on it,
// handing each new connection to `on_accept` at once.
class Listener {
 public:
  using OnAccept = std::function<void(UniqueFd)>;
  Listener() = default;
  ~Listener() { stop(); }
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Binds 127.0.0.1:port (0: a free port chosen by the system) and returns
  // the port bound; -1 when it cannot be bound.
  int bind(int port);
  void start(OnAccept on_accept);
  void stop();  // idempotent; no connection is accepted afterwards

 private:
  void run();
  UniqueFd socket_;
  UniqueFd wake_read_, wake_write_;
  OnAccept on_accept_;
  std::thread thread_;
};

}  // namespace quillory::bridge::internal
