#pragma once
// Showing the pages: a Chromium or Chrome window in application mode, or the
// default browser when that cannot be started. The program lives as long as
// the UI: until our browser process ends, until pages opened in the default
// browser stop sending heartbeats, or until a stop is requested.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace quillory {

// A one-way "please stop" shared by the signal thread and the UI watchers.
class StopSignal {
 public:
  void request();
  bool requested() const;
  // Waits until a stop is requested or the time is up; true when requested.
  bool wait_for(std::chrono::milliseconds timeout) const;
  void wait() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool stop_ = false;
};

// How long the default browser may go without a heartbeat before the pages
// count as closed, and how long we wait for the first page at all.
inline constexpr std::chrono::seconds kHeartbeatGrace{20};
inline constexpr std::chrono::seconds kFirstPageWait{300};

// Opens `url` in a Chromium/Chrome application window (1400×900) and
// returns when that browser process ends or `stop` is requested (then the
// window is closed). Throws std::runtime_error (Russian) when no such
// browser can be started.
void run_app_window(const std::string& url, StopSignal& stop);

// Opens `url` with xdg-open and returns when the pages are gone (no
// heartbeat for kHeartbeatGrace) or `stop` is requested. Throws when
// xdg-open cannot be started.
// `last_heartbeat` tells when a page last said it is open (nullopt: never).
using HeartbeatSource = std::function<std::optional<std::chrono::steady_clock::time_point>()>;
void run_default_browser(const std::string& url, const HeartbeatSource& last_heartbeat,
                         StopSignal& stop);

}  // namespace quillory
