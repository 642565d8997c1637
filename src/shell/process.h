#pragma once
// Running other programs without a shell: arguments go to the program as
// they are, so no text can change what is run.
#include <sys/types.h>

#include <string>
#include <vector>

namespace quillory {

// Starts argv[0] (looked up in PATH) with default signal handling and our
// environment less the session key (QUILLORY_TOKEN). Throws
// std::runtime_error (Russian) when it cannot be started.
pid_t spawn_process(const std::vector<std::string>& argv);

// Waits for a started process; its exit status, or -1.
int wait_process(pid_t pid);

// Starts and waits; the exit status.
int run_process(const std::vector<std::string>& argv);

// Starts and returns at once; the exit status is collected in the
// background. Throws as spawn_process does.
void start_detached(const std::vector<std::string>& argv);

// The full path of a program found in PATH; empty when there is none.
std::string find_program(const std::string& name);

}  // namespace quillory
