// Test support for the process-level tests: a runner that starts a program
// the way the agent does (bytes on standard input, arguments, environment,
// working directory) and collects what it leaves on standard output and
// standard error and its exit status; temporary folders come from
// test/support/temp_dir.h.
//
// The plugin waits 60 seconds before it answers a route. The runner can make
// that wait instant from outside, on the very program that ships (a static
// program, which no preloaded library reaches): it runs the program under
// strace, which answers every nanosleep and clock_nanosleep with success at
// once and logs the durations asked for. Exit statuses, death by signal
// included, pass through strace unchanged.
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
  // except the sanitizers' settings (ASAN_OPTIONS, UBSAN_OPTIONS).
  std::map<std::string, std::string> env;
  std::chrono::milliseconds timeout{30000};
  // argv[0]; empty: the program path. Not with instantWaitLog.
  std::string argv0;
  // Non-empty: the program's sleeps return at once and strace's log of them
  // is written to this file (read it with RequestedSleeps).
  std::string instantWaitLog;
  // Non-empty: the program is built for another architecture and runs through
  // this emulator command (qemu-user), inside strace when instantWaitLog is set.
  std::vector<std::string> emulator;
  // Standard output is a pipe whose reading end is already closed, like an
  // agent that went away: every write fails with EPIPE (or raises SIGPIPE).
  bool brokenStdout = false;
};

struct RunResult {
  std::string out;    // every byte written to standard output
  std::string err;    // every byte written to standard error
  int exitCode = -1;  // the exit status, or -1 when the process did not exit
  int signal = 0;     // the terminating signal, 0 when it exited
  bool timedOut = false;
};

// Runs `program` and waits for it to end (killing it after the timeout).
// Errors of the runner itself (fork, pipes) fail the calling test.
RunResult RunProgram(const std::string& program, const RunOptions& options);

// The sleeps recorded in an instantWaitLog, in the order asked for, one line
// "<seconds>.<nine digits>\n" each; a sleep until an absolute deadline shows
// as "until <seconds>.<nine digits>\n". A missing log gives "<no log>".
// Under an emulator only the sleeps of the emulated program's own threads
// count, not those of the emulator's helper threads.
std::string RequestedSleeps(const std::string& instantWaitLog);

}  // namespace varnel::test

#endif  // VARNEL_TEST_PROCESS_RUNNER_H_
