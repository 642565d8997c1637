#include "support/run_program.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <tuple>

extern char** environ;

namespace quillory::testing {
namespace {

// Both ends close on exec; the child gets its end through dup2, which
// clears the flag on the copy only.
struct Pipe {
  int fd[2] = {-1, -1};
  Pipe() {
    if (pipe2(fd, O_CLOEXEC) != 0) fd[0] = fd[1] = -1;
  }
  ~Pipe() {
    close_end(0);
    close_end(1);
  }
  void close_end(int i) {
    if (fd[i] >= 0) ::close(fd[i]);
    fd[i] = -1;
  }
};

// This process's environment with the test's names added, replaced or
// removed; built before the start, the child only receives it.
std::vector<std::string> environment_with(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (!changes.count(name)) out.push_back(entry);
  }
  for (const auto& [name, value] : changes)
    if (!value.empty()) out.push_back(name + "=" + value);
  return out;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// SIGPIPE blocked on this thread while it writes the child's input, so a
// child that stops reading early makes write() fail with EPIPE instead of
// ending the test; a SIGPIPE raised meanwhile is taken off before the old
// mask comes back.
class SigpipeBlocked {
 public:
  SigpipeBlocked() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_, &old_);
  }
  ~SigpipeBlocked() {
    const timespec zero{0, 0};
    while (sigtimedwait(&pipe_, nullptr, &zero) == SIGPIPE) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  const sigset_t& old_mask() const { return old_; }

 private:
  sigset_t pipe_, old_;
};

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options) {
  RunResult result;
  for (const auto& a : argv) result.command += (result.command.empty() ? "" : " ") + a;
  if (argv.empty()) {
    result.err = "нет программы для запуска";
    return result;
  }
  Pipe in, out, err;
  if (in.fd[0] < 0 || out.fd[0] < 0 || err.fd[0] < 0) {
    result.err = std::string("pipe: ") + std::strerror(errno);
    return result;
  }
  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment_with(options.env);
  std::vector<char*> arg_ptrs = pointers_to(args);
  std::vector<char*> env_ptrs = pointers_to(env);

  const SigpipeBlocked blocked;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in.fd[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out.fd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err.fd[1], 2);
  if (!options.workdir.empty())
    posix_spawn_file_actions_addchdir_np(&actions, options.workdir.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &blocked.old_mask());
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  const int spawned =
      posix_spawnp(&pid, arg_ptrs[0], &actions, &attr, arg_ptrs.data(), env_ptrs.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) {
    result.exit_status = 127;
    result.err = argv[0] + ": " + std::strerror(spawned);
    return result;
  }
  in.close_end(0);
  out.close_end(1);
  err.close_end(1);
  // Written as the child reads, between reads of its outputs: a blocking
  // write could wait for a child that waits for us to read.
  if (options.input.empty())
    in.close_end(1);
  else
    fcntl(in.fd[1], F_SETFL, O_NONBLOCK);

  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  size_t written = 0;
  while (out.fd[0] >= 0 || err.fd[0] >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) {
      // A program's own children may hold the pipes open after it is
      // killed, so the outputs end here rather than at their end of file.
      kill(pid, SIGKILL);
      result.timed_out = true;
      break;
    }
    pollfd fds[3] = {{out.fd[0], POLLIN, 0}, {err.fd[0], POLLIN, 0}, {in.fd[1], POLLOUT, 0}};
    if (poll(fds, 3, int(left)) < 0 && errno != EINTR) break;
    if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
      const ssize_t n =
          ::write(in.fd[1], options.input.data() + written, options.input.size() - written);
      if (n > 0) written += size_t(n);
      if (n < 0 && errno != EINTR && errno != EAGAIN) written = options.input.size();
      if (written == options.input.size()) in.close_end(1);
    }
    for (auto [poll_index, stream, text] :
         {std::tuple{0, &out, &result.out}, std::tuple{1, &err, &result.err}}) {
      if (!(fds[poll_index].revents & (POLLIN | POLLERR | POLLHUP))) continue;
      char buf[65536];
      const ssize_t n = ::read(stream->fd[0], buf, sizeof buf);
      if (n > 0)
        text->append(buf, size_t(n));
      else if (n == 0 || errno != EINTR)
        stream->close_end(0);
    }
  }
  in.close_end(1);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.exit_status = !result.timed_out && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string output_of(const std::vector<std::string>& argv, const RunOptions& options) {
  const RunResult r = run_program(argv, options);
  EXPECT_EQ(0, r.exit_status) << r.command << (r.timed_out ? " (time limit passed)" : "") << "\n"
                              << r.err;
  return r.out;
}

}  // namespace quillory::testing
