#include "shell/process.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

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
  static constexpr std::string_view kPrivate[] = {"QUILLORY_TOKEN="};
  for (std::string_view prefix : kPrivate)
    if (std::string_view(entry).substr(0, prefix.size()) == prefix) return true;
  return false;
}

}  // namespace

pid_t spawn_process(const std::vector<std::string>& argv) {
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
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e)
    if (!kept_from_children(*e)) env.push_back(*e);
  env.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), env.data());
  posix_spawnattr_destroy(&attr);
  if (rc != 0)
    throw std::runtime_error("Не удалось запустить " + argv[0] + ": " + std::strerror(rc));
  return pid;
}

int wait_process(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_process(const std::vector<std::string>& argv) { return wait_process(spawn_process(argv)); }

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
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    std::filesystem::path candidate = std::filesystem::path(all.substr(start, end - start)) / name;
    if (end > start && access(candidate.c_str(), X_OK) == 0 &&
        !std::filesystem::is_directory(candidate))
      return candidate.string();
    start = end + 1;
  }
  return "";
}

}  // namespace quillory
