#pragma once
// Running other programs without a shell: arguments go to the program as
// they are, so no text can change what is run.
#include <sys/types.h>

#include <string>
#include <vector>

namespace quillory {

// Starts argv[0] (looked up in PATH) with default signal handling. Throws
// std::runtime_error (Russian) when it cannot be started.
pid_t spawn_process(const std::vector<std::string>& argv);

// Waits for a started process; its exit status, or -1.
int wait_process(pid_t pid);

// Starts and waits; the exit status.
int run_process(const std::vector<std::string>& argv);

// The full path of a program found in PATH; empty when there is none.
std::string find_program(const std::string& name);

}  // namespace quillory
