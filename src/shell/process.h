#pragma once
// Running other programs without a shell: arguments go to the program as
// they are, so no text can change what is run.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace quillory {

// Starts argv[0] (looked up in PATH) with default signal handling and our
// environment less the session key (QUILLORY_TOKEN), plus `extra_env`
// ("NAME=value", replacing a variable of the same name). Throws
// std::runtime_error (Russian) when it cannot be started.
pid_t spawn_process(const std::vector<std::string>& argv,
                    const std::vector<std::string>& extra_env = {});

// Waits for a started process; its exit status, or -1.
int wait_process(pid_t pid);

// Starts and waits; the exit status.
int run_process(const std::vector<std::string>& argv);

// Starts and returns at once; the exit status is collected in the
// background. Throws as spawn_process does.
void start_detached(const std::vector<std::string>& argv);

// What a program run for its output wrote and how it ended.
struct CapturedRun {
  int exit_status = -1;    // -1 when killed or ended by a signal
  bool timed_out = false;  // killed when the time limit passed
  bool too_long = false;   // killed when its output passed the size limit
  std::string output;      // standard output
};

// Starts argv as spawn_process does, with standard input empty and
// standard error discarded, collects standard output and waits for the end;
// a program still running after `limit`, or writing more than `max_output`
// bytes, is killed. Throws as spawn_process does.
CapturedRun run_captured(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                         size_t max_output);

// The full path of a program found in PATH; empty when there is none.
std::string find_program(const std::string& name);

}  // namespace quillory
