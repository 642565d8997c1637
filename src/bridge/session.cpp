#include "bridge/session.h"

#include <openssl/crypto.h>

#include "bridge/server.h"
#include "shell/log.h"
#include "util/encoding.h"

namespace quillory {

std::string make_session_token() { return to_hex(random_bytes(32)); }

namespace bridge::internal {

bool Session::token_matches(std::string_view presented) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return presented.size() == token_.size() &&
         CRYPTO_memcmp(presented.data(), token_.data(), token_.size()) == 0;
}

std::string Session::issue_launch_code() {
  std::string code = make_session_token();
  std::lock_guard<std::mutex> lock(mutex_);
  open_codes_.insert(code);
  return code;
}

Session::ExchangeResult Session::exchange(const std::string& code) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (open_codes_.erase(code)) {
    used_codes_.insert(code);
    return {Exchange::kToken, token_};
  }
  if (!used_codes_.count(code)) return {Exchange::kUnknown, {}};
  lock.unlock();
  // The address was opened twice, or someone who read it from the process
  // list tried it. The session is not ended for it: the page that came
  // first keeps working, and a user who finds the page refused restarts
  // the program, which makes a new key anyway.
  log_warning("Код запуска предъявлен повторно и отклонён");
  return {Exchange::kUsedAgain, {}};
}

void Session::note_heartbeat() {
  std::lock_guard<std::mutex> lock(mutex_);
  heartbeat_ = std::chrono::steady_clock::now();
}

std::optional<std::chrono::steady_clock::time_point> Session::last_heartbeat() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return heartbeat_;
}

}  // namespace bridge::internal
}  // namespace quillory
