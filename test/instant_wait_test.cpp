// Checks the instant wait that the process-level tests rely on: under the
// runner's strace the sleeps of a program return at once, their requested
// durations are recorded, and the program's exit status or terminating
// signal reaches the test unchanged.
#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "test/process_runner.h"

namespace varnel::test {
namespace {

RunOptions Instant(const TempDir& dir, std::vector<std::string> args) {
  RunOptions o;
  o.args = std::move(args);
  o.instantWaitLog = dir.Path("sleeps");
  o.timeout = std::chrono::seconds(20);
  return o;
}

TEST(InstantWait, SleepsReturnAtOnceAndAreRecorded) {
  TempDir dir;
  // coreutils sleep asks for the sum of its arguments in one call; the shell
  // runs two of them as children, which strace follows.
  RunResult r = RunProgram("/bin/sh", Instant(dir, {"-c", "/bin/sleep 60; /bin/sleep 0.25"}));
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");  // strace adds nothing to the program's standard error
  EXPECT_EQ(RequestedSleeps(dir.Path("sleeps")), "60.000000000\n0.250000000\n");
}

TEST(InstantWait, ExitStatusAndSignalPassThrough) {
  struct Case {
    std::string script;
    int exitCode;
    int signal;
  };
  for (const Case& c : {Case{"exit 0", 0, 0}, Case{"echo out; echo err >&2; exit 3", 3, 0},
                        Case{"kill -TERM $$", -1, SIGTERM}, Case{"kill -SEGV $$", -1, SIGSEGV}}) {
    SCOPED_TRACE(c.script);
    TempDir dir;
    RunResult r = RunProgram("/bin/sh", Instant(dir, {"-c", c.script}));
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.signal, c.signal);
    if (c.exitCode == 3) {
      EXPECT_EQ(r.out, "out\n");
      EXPECT_EQ(r.err, "err\n");
    }
    EXPECT_EQ(RequestedSleeps(dir.Path("sleeps")), "");
  }
}

// Logs as strace writes them under -f. Once execve is logged (an emulated
// program), only the threads that ran it count: qemu's helper threads nap too.
TEST(InstantWait, RequestedSleepsOfTheProgramsOwnThreads) {
  struct Case {
    const char* name;
    std::string log;
    std::string sleeps;
  };
  const std::string helperNap =
      "1388  clock_nanosleep(CLOCK_REALTIME, 0, {tv_sec=0, tv_nsec=10000000}, 0x7f7faa1ff090) = 0 (INJECTED)\n";
  const std::string wait =
      "1387  clock_nanosleep(CLOCK_MONOTONIC, 0, {tv_sec=60, tv_nsec=0}, 0x7ffd92e50020) = 0 (INJECTED)\n";
  const std::string exec =
      "1387  execve(\"/usr/bin/qemu-aarch64-static\", [\"qemu-aarch64-static\", \"varnel\"], 0x7fff /* 3 vars */) = "
      "0\n";
  for (const Case& c : {
           Case{"native: every thread", helperNap + wait, "0.010000000\n60.000000000\n"},
           Case{"emulated: the exec'd thread only", exec + helperNap + wait, "60.000000000\n"},
           Case{"emulated, no wait", exec + helperNap, ""},
           Case{"absolute deadline",
                "7  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, {tv_sec=5, tv_nsec=7}, NULL) = 0\n",
                "until 5.000000007\n"},
       }) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.Write("sleeps", c.log);
    EXPECT_EQ(RequestedSleeps(dir.Path("sleeps")), c.sleeps);
  }
}

TEST(InstantWait, MissingLogIsReported) {
  TempDir dir;
  EXPECT_EQ(RequestedSleeps(dir.Path("never-written")), "<no log>");
}

}  // namespace
}  // namespace varnel::test
