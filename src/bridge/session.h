#pragma once
// The session of the pages (private to the bridge module): the session
// token every call must carry, the one-time launch codes a page exchanges
// for it, and the time of the last heartbeat. Safe from several threads.
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace quillory::bridge::internal {

class Session {
 public:
  explicit Session(std::string token) : token_(std::move(token)) {}

  // True when `presented` is the session token; compared in constant time,
  // so that the time of a refusal tells nothing of the token.
  bool token_matches(std::string_view presented) const;

  // A new one-time code (64 hexadecimal digits) for exchange().
  std::string issue_launch_code();

  enum class Exchange { kToken, kUsedAgain, kUnknown };
  struct ExchangeResult {
    Exchange outcome;
    std::string token;  // the session token for kToken, else empty
  };
  // Spends a launch code. A code shown a second time is refused (kUsedAgain)
  // and logged: someone else saw the address that carried it.
  ExchangeResult exchange(const std::string& code);

  void note_heartbeat();
  // nullopt when no page has sent one yet.
  std::optional<std::chrono::steady_clock::time_point> last_heartbeat() const;

 private:
  mutable std::mutex mutex_;
  std::string token_;
  std::set<std::string> open_codes_;
  std::set<std::string> used_codes_;
  std::optional<std::chrono::steady_clock::time_point> heartbeat_;
};

}  // namespace quillory::bridge::internal
