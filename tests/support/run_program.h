#pragma once
// Other programs run to their end for a test: a converter, a second
// implementation to compare with, a tool that prepares files. The arguments
// reach the program as they are, without a shell, so no value in them ever
// needs quoting or changes what is run.
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace quillory::testing {

struct RunOptions {
  std::string input;                          // standard input, then end of file
  std::chrono::milliseconds timeout{240000};  // killed (SIGKILL) when it passes
  // Added to this process's environment; an empty value removes the name.
  std::map<std::string, std::string> env;
  std::filesystem::path workdir;  // the current directory; empty keeps ours
};

struct RunResult {
  int exit_status = -1;  // -1 when ended by a signal, killed or never started
  bool timed_out = false;
  std::string out;      // standard output
  std::string err;      // standard error, or why the program could not start
  std::string command;  // argv joined by spaces, for failure messages
};

// Starts argv[0] (looked up in PATH), feeds it options.input, collects both
// outputs and waits for the end. Never throws for the program's own
// failure: a program that cannot be started answers exit_status 127, as a
// shell would. Safe from several threads.
RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options = {});

// run_program for a program that must succeed: its standard output. Any
// other end fails the current test (as EXPECT does) with the command and
// its standard error.
std::string output_of(const std::vector<std::string>& argv, const RunOptions& options = {});

}  // namespace quillory::testing
