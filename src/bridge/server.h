#pragma once
// The local HTTP server between the pages and the exposed functions.
//   GET  /...                static files from the html folder ("/" leads to
//                            /index_new.html); no path escapes the folder
//                            regular files only: no hidden names, nothing
//                            whose real path (symlinks resolved) leaves it
//   POST /api/<name>         body: JSON array of positional arguments;
//                            answer: the function's JSON result
//   POST /bridge/heartbeat   a page says it is still open
//   POST /bridge/launch      body {"code": ...}: a one-time launch code
//                            (issue_launch_code) for the session token
// It listens on 127.0.0.1 only and refuses (403) a Host other than
// 127.0.0.1:<port> or localhost:<port>, a foreign Origin, and an /api/ call
// without the session token in X-Quillory-Token. Every request is checked
// (address, origin, method, path, token, content type and encoding, size)
// before a byte of its body is read; compressed bodies are refused (415),
// chunked ones are capped as they stream. HTTP/1.1 (and 1.0) is read by the
// bridge itself: a malformed head is answered 400 (414 for a long target,
// 431 for too many or too long headers) and the connection closed.
// Calls run on worker threads, one per call in progress (up to
// BridgeLimits::max_workers), so slow calls never hold up quick ones;
// connections waiting for a request hold no thread.
// The parts: http_message (the protocol), request_screen (the refusals),
// static_pages (the html folder and its security headers), session (token,
// launch codes, heartbeat), connections (sockets, poller, workers).
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "bridge/registry.h"

namespace quillory {

// The largest request body: a 50 MB file as base64 plus the JSON around it.
inline constexpr size_t kMaxRequestBody = 72 * 1024 * 1024;

// Arrays and objects nested deeper than this are refused (400) by the pass
// that checks a body's bounds before anything is built from it.
inline constexpr size_t kMaxJsonDepth = 64;

// How long a connection may take, and how many there may be.
struct BridgeLimits {
  // From the first byte of a request to the end of its headers, in all.
  std::chrono::milliseconds header_time{10000};
  // A kept-alive connection without a request.
  std::chrono::milliseconds idle_time{60000};
  // Each wait for body bytes or for room to write the answer.
  std::chrono::milliseconds io_timeout{10000};
  // Open connections that wait for a request; the longest idle go first.
  size_t max_connections = 512;
  // Calls answered at the same time; more wait for a free worker.
  size_t max_workers = 256;
};

class BridgeServer {
 public:
  BridgeServer(const Registry& registry, std::filesystem::path html_root, std::string token,
               BridgeLimits limits = {});
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Binds 127.0.0.1:port (0 picks a free port) and serves on threads of its
  // own. Throws std::runtime_error (Russian) when the port cannot be bound.
  void start(int port);
  // Closes the port and every waiting connection; a call in progress
  // finishes first. Idempotent.
  void stop();
  int port() const;

  // A new one-time code that a page exchanges for the session token at
  // POST /bridge/launch; the start URL carries it instead of the token, so
  // the token never appears on a command line. A code works once: shown
  // again, it is refused (403) and logged, while the page that used it
  // first keeps its session. Thread-safe.
  std::string issue_launch_code();

  // Time of the last heartbeat; nullopt when no page has sent one yet.
  std::optional<std::chrono::steady_clock::time_point> last_heartbeat() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// 32 random bytes as 64 lowercase hexadecimal digits.
std::string make_session_token();

}  // namespace quillory
