// Checks the preload library that the process-level tests rely on: sleeps
// return at once and their requested durations are recorded.
#include <string>

#include <gtest/gtest.h>

#include "test/process_runner.h"

namespace varnel::test {
namespace {

TEST(SleepRecorder, RelativeSleepsReturnAtOnceAndAreRecorded) {
  TempDir dir;
  // coreutils sleep asks for the sum of its arguments in one nanosleep call.
  RunOptions o;
  o.args = {"60"};
  o.env = {{"LD_PRELOAD", VARNEL_SLEEP_RECORDER}, {"VARNEL_TEST_SLEEP_LOG", dir.Path("sleeps")}};
  o.timeout = std::chrono::seconds(10);
  RunResult r = RunProgram("/bin/sleep", o);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.exitCode, 0);
  o.args = {"0.25"};
  r = RunProgram("/bin/sleep", o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(dir.Read("sleeps"), "60.000000000\n0.250000000\n");
}

TEST(SleepRecorder, AbsoluteDeadlineRecordsTheTimeLeft) {
  TempDir dir;
  // Python sleeps with clock_nanosleep until an absolute monotonic deadline.
  RunOptions o;
  o.args = {"-c", "import time; time.sleep(30)"};
  o.env = {{"LD_PRELOAD", VARNEL_SLEEP_RECORDER}, {"VARNEL_TEST_SLEEP_LOG", dir.Path("sleeps")}};
  o.timeout = std::chrono::seconds(10);
  RunResult r = RunProgram("/usr/bin/python3", o);
  EXPECT_FALSE(r.timedOut);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string got = dir.Read("sleeps").value_or("<missing>");
  ASSERT_EQ(got.size(), 13u) << got;
  double seconds = std::stod(got);
  EXPECT_GT(seconds, 29.0);
  EXPECT_LE(seconds, 30.0);
}

TEST(SleepRecorder, WithoutLogFileNothingIsWritten) {
  TempDir dir;
  RunOptions o;
  o.args = {"60"};
  o.cwd = dir.path();
  o.env = {{"LD_PRELOAD", VARNEL_SLEEP_RECORDER}};
  o.timeout = std::chrono::seconds(10);
  RunResult r = RunProgram("/bin/sleep", o);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_FALSE(r.timedOut);
  EXPECT_TRUE(dir.List().empty());
}

}  // namespace
}  // namespace varnel::test
