#include "shell/browser.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

#include "shell/paths.h"
#include "shell/process.h"

namespace quillory {

void StopSignal::request() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  cv_.notify_all();
}

bool StopSignal::requested() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

bool StopSignal::wait_for(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, timeout, [this] { return stop_; });
}

void StopSignal::wait() const {
  std::unique_lock<std::mutex> lock(mutex_);
  cv_.wait(lock, [this] { return stop_; });
}

namespace {

std::string find_chromium() {
  for (const char* name :
       {"chromium", "chromium-browser", "google-chrome", "google-chrome-stable", "chrome"}) {
    std::string path = find_program(name);
    if (!path.empty()) return path;
  }
  return "";
}

}  // namespace

void run_app_window(const std::string& url, StopSignal& stop) {
  const std::string browser = find_chromium();
  if (browser.empty()) throw std::runtime_error("не найден браузер Chromium или Chrome");

  // A profile of our own makes the window its own browser process, so that
  // its end is the end of the UI, and keeps the user's profile untouched.
  const auto profile = app_dir() / "browser-profile";
  std::filesystem::create_directories(profile);
  std::vector<std::string> argv = {browser,
                                   "--app=" + url,
                                   "--window-size=1400,900",
                                   "--disable-http-cache",
                                   "--new-window",
                                   "--user-data-dir=" + profile.string(),
                                   "--no-first-run",
                                   "--no-default-browser-check"};
  // Chromium refuses to run as root with its sandbox on.
  if (geteuid() == 0) argv.push_back("--no-sandbox");
  // Russian as the window's language whatever the desktop's: date fields
  // then read дд.мм.гггг and the browser's own words are Russian too. On
  // Linux Chromium takes its language from LANGUAGE (its --lang switch is
  // not read there), and only with the chromium-l10n package installed.
  const pid_t pid = spawn_process(argv, {"LANGUAGE=ru_RU:ru"});

  // A browser that cannot show a window (no display, say) ends at once;
  // that is a failed start, not the user closing the window.
  for (int i = 0; i < 30; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      throw std::runtime_error("браузер завершился сразу после запуска (код " +
                               std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")");
    if (stop.wait_for(std::chrono::milliseconds(100))) break;
  }

  std::thread watcher([pid, &stop] {
    wait_process(pid);
    stop.request();
  });
  stop.wait();
  kill(pid, SIGTERM);  // harmless when the window is already closed
  watcher.join();
}

void run_default_browser(const std::string& url, const HeartbeatSource& last_heartbeat,
                         StopSignal& stop) {
  run_process({"xdg-open", url});
  const auto started = std::chrono::steady_clock::now();
  while (!stop.wait_for(std::chrono::seconds(1))) {
    const auto now = std::chrono::steady_clock::now();
    const auto beat = last_heartbeat();
    if (beat ? now - *beat > kHeartbeatGrace : now - started > kFirstPageWait) break;
  }
}

}  // namespace quillory
