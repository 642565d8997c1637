/*
 * Starts programs through posix_spawnp with an explicit argument vector and a filtered
 * environment, and collects their exit status with waitpid. Every start goes through spawn_with;
 * run_captured adds a pipe and reads it against a deadline, while start_detached leaves the
 * waiting to a thread. Whoever calls spawn_process directly owns the pid and has to pass it to
 * wait_process, or the ended child stays a zombie.
 */
#include "shell/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace quillory {
namespace {

// Variables that stay with us: the session key lets whoever holds it call
// every function of the program, and the programs we start (the browser,
// the desktop's opener and whatever that opener runs) have no use for it.
bool kept_from_children(const char* entry) {
  // The "=" makes the match exact: "QUILLORY_TOKEN=abc" is held back, "QUILLORY_TOKEN_X=1" is
  // passed on.
  static constexpr std::string_view kPrivate[] = {"QUILLORY_TOKEN="};
  for (std::string_view prefix : kPrivate)
    if (std::string_view(entry).substr(0, prefix.size()) == prefix) return true;
  return false;
}

// The name part of an environment entry, "NAME=" included.
std::string_view entry_name(std::string_view entry) {
  const size_t eq = entry.find('=');
  return eq == std::string_view::npos ? entry : entry.substr(0, eq + 1);
}

// The args and env arrays only borrow pointers into argv, extra_env and environ, so those must
// stay unchanged until posix_spawnp returns. A null actions leaves the child our standard streams.
pid_t spawn_with(const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions,
                 const std::vector<std::string>& extra_env = {}) {
  if (argv.empty()) throw std::runtime_error("Не указана программа для запуска");
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  // Our own threads block SIGINT and SIGTERM to wait for them in one place;
  // the child must start with the ordinary mask and handlers.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  // Without these flags the mask and the default set prepared above would be ignored.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> env;
  auto overridden = [&](const char* entry) {
    for (const auto& x : extra_env)
      if (entry_name(x) == entry_name(entry)) return true;
    return false;
  };
  // Overridden names are dropped here, before extra_env is appended, so the child does not see two
  // entries for one name.
  for (char** e = environ; e && *e; ++e)
    if (!kept_from_children(*e) && !overridden(*e)) env.push_back(*e);
  for (const auto& x : extra_env) env.push_back(const_cast<char*>(x.c_str()));
  env.push_back(nullptr);
  pid_t pid = 0;
  // The error comes back as the return value, not in errno, hence strerror(rc).
  const int rc = posix_spawnp(&pid, args[0], actions, &attr, args.data(), env.data());
  posix_spawnattr_destroy(&attr);
  if (rc != 0)
    throw std::runtime_error("Не удалось запустить " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

}  // namespace

pid_t spawn_process(const std::vector<std::string>& argv,
                    const std::vector<std::string>& extra_env) {
  return spawn_with(argv, nullptr, extra_env);
}

int wait_process(pid_t pid) {
  int status = 0;
  // A signal handled by this thread may interrupt the wait, which is then repeated; any other
  // error, such as a pid already collected, gives -1.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_process(const std::vector<std::string>& argv) { return wait_process(spawn_process(argv)); }

CapturedRun run_captured(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                         size_t max_output) {
  int fds[2];
  // O_CLOEXEC keeps both ends out of programs started by other threads; a stray copy of the write
  // end would hold back the end of output. The copy made on descriptor 1 below does not inherit
  // the flag.
  if (pipe2(fds, O_CLOEXEC) != 0)
    throw std::runtime_error(std::string("Не удалось создать канал: ") + std::strerror(errno));
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  try {
    pid = spawn_with(argv, &actions);
  } catch (...) {
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    close(fds[1]);
    throw;
  }
  posix_spawn_file_actions_destroy(&actions);
  // Our own write end has to go before reading starts, or read() would never report the end of
  // output.
  close(fds[1]);

  CapturedRun run;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  char chunk[65536];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      run.timed_out = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // The time left is recomputed each round and capped at one second, which also keeps the cast
    // to int in range. A silent program with a 2500 ms limit is polled for about 1000, 1000 and
    // 500 ms.
    const int ready = poll(&p, 1, int(std::min<long long>(left.count(), 1000)));
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;  // end of output: the program is ending
    run.output.append(chunk, size_t(n));
    // Checked after appending, so the output kept may exceed max_output by up to one chunk.
    if (run.output.size() > max_output) {
      run.too_long = true;
      break;
    }
  }
  close(fds[0]);
  // The kill comes before the wait, which has no time limit of its own.
  if (run.timed_out || run.too_long) kill(pid, SIGKILL);
  run.exit_status = wait_process(pid);
  // The program may have exited by itself just before the kill; a run cut short still reports -1,
  // not that status.
  if (run.timed_out || run.too_long) run.exit_status = -1;
  return run;
}

void start_detached(const std::vector<std::string>& argv) {
  const pid_t pid = spawn_process(argv);
  // Someone must collect the exit status, or the process stays a zombie.
  std::thread([pid] { wait_process(pid); }).detach();
}

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return "";
  std::string all(path);
  size_t start = 0;
  // For "/a:/b" start goes 0, 3, 6 and stops, as 6 is past the size of 5.
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::filesystem::path candidate = std::filesystem::path(all.substr(start, end - start)) / name;
    // Empty PATH entries are skipped, not read as the current directory. Directories need their
    // own test because X_OK succeeds on a searchable one.
    if (end > start && access(candidate.c_str(), X_OK) == 0 &&
        !std::filesystem::is_directory(candidate))
      return candidate.string();
    start = end + 1;
  }
  return "";
}

}  // namespace quillory
