#pragma once
// The local HTTP server between the pages and the exposed functions.
//   GET  /...                static files from the html folder ("/" leads to
//                            /index_new.html); no path escapes the folder
//   POST /api/<name>         body: JSON array of positional arguments;
//                            answer: the function's JSON result
//   POST /bridge/heartbeat   a page says it is still open
// It listens on 127.0.0.1 only and refuses (403) a Host other than
// 127.0.0.1:<port> or localhost:<port>, a foreign Origin, and an /api/ call
// without the session token in X-Quillory-Token. Calls run on the server's
// worker threads.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "bridge/registry.h"

namespace quillory {

// The largest request body: a 50 MB file as base64 plus the JSON around it.
inline constexpr size_t kMaxRequestBody = 72 * 1024 * 1024;

class BridgeServer {
 public:
  BridgeServer(const Registry& registry, std::filesystem::path html_root, std::string token);
  ~BridgeServer();
  BridgeServer(const BridgeServer&) = delete;
  BridgeServer& operator=(const BridgeServer&) = delete;

  // Binds 127.0.0.1:port (0 picks a free port) and serves on a thread of its
  // own. Throws std::runtime_error (Russian) when the port cannot be bound.
  void start(int port);
  void stop();  // idempotent
  int port() const;

  // Time of the last heartbeat; nullopt when no page has sent one yet.
  std::optional<std::chrono::steady_clock::time_point> last_heartbeat() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// 32 random bytes as 64 lowercase hexadecimal digits.
std::string make_session_token();

}  // namespace quillory
