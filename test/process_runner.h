// Test support for the process-level tests: a runner that starts a program
// the way the agent does (bytes on standard input, arguments, environment,
// working directory) and collects what it leaves on standard output and
// standard error and its exit status; temporary folders come from
// test/support/temp_dir.h.
//
// Only tests use this; nothing here is part of the plugin.
#ifndef VARNEL_TEST_PROCESS_RUNNER_H_
#define VARNEL_TEST_PROCESS_RUNNER_H_

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "test/support/temp_dir.h"

namespace varnel::test {

using testsupport::TempDir;

struct RunOptions {
  std::vector<std::string> args;  // without the program path
  std::string input;              // written to standard input, then closed
  std::string cwd;                // empty: the runner's own working directory
  // The environment is exactly PATH and these entries; nothing else leaks in
  // except the sanitizers' settings (ASAN_OPTIONS, UBSAN_OPTIONS), so that a
  // sanitizer build of the program still runs with a preloaded library.
  std::map<std::string, std::string> env;
  std::chrono::milliseconds timeout{30000};
  // argv[0]; empty: the program path.
  std::string argv0;
  // Standard output is a pipe whose reading end is already closed, like an
  // agent that went away: every write fails with EPIPE (or raises SIGPIPE).
  bool brokenStdout = false;
};

struct RunResult {
  std::string out;  // every byte written to standard output
  std::string err;  // every byte written to standard error
  int exitCode = -1;  // the exit status, or -1 when the process did not exit
  int signal = 0;     // the terminating signal, 0 when it exited
  bool timedOut = false;
};

// Runs `program` and waits for it to end (killing it after the timeout).
// Errors of the runner itself (fork, pipes) fail the calling test.
RunResult RunProgram(const std::string& program, const RunOptions& options);

}  // namespace varnel::test

#endif  // VARNEL_TEST_PROCESS_RUNNER_H_
