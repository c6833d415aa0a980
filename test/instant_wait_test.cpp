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

TEST(InstantWait, MissingLogIsReported) {
  TempDir dir;
  EXPECT_EQ(RequestedSleeps(dir.Path("never-written")), "<no log>");
}

}  // namespace
}  // namespace varnel::test
