/*
 * Tests Create end to end on an argument list with the program path put in front. A pipe stands in
 * for outputFd, so each test can read back what the shell wrote. Each test also records whether
 * the run function was called and with which positional arguments. The fixture pins the build
 * settings, the clock and the local zone, so the Version JSON and help text are exact, and after
 * each run it notes whether the shell closed the write end. The cases cover the Version command
 * and its write failure, plain runs, the run function's error, the -v and --help options and an
 * unknown option.
 */
#include "common/app/app.h"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/app/test_support.h"
#include "common/app/version.h"
#include "common/runtime/util/identity.h"
#include "common/runtime/util/swap_guard.h"

namespace varnel::app {
namespace {

using util::SwapGuard;

// Runs Create on a given argument list with standard output on a pipe, fixed
// build settings, a fixed clock and a UTC local zone.
class CreateTest : public testing::Test {
 protected:
  void SetUp() override {
    // O_CLOEXEC keeps the pipe out of any child; outputFd must name the write end before Create
    // copies it into the shell.
    ASSERT_EQ(::pipe2(fds_, O_CLOEXEC), 0);
    outputFd = fds_[1];
  }
  void TearDown() override {
    outputFd = STDOUT_FILENO;
    ::close(fds_[0]);
    // The Version command may already have closed the write end, so it is closed only when fcntl
    // still finds it open.
    if (fds_[1] >= 0 && ::fcntl(fds_[1], F_GETFD) != -1) ::close(fds_[1]);
  }

  // Runs Create with `args` after the program path; returns the output.
  std::string Run(std::vector<std::string> args, Error* err) {
    args.insert(args.begin(), "/opt/agent/bin/varnel");
    // SwapGuard restores util::osArgsFunc when Run returns, so only this Create call sees the
    // list.
    SwapGuard argv(util::osArgsFunc, [&] { return args; });
    *err = Create([this](const std::vector<std::string>& positional) {
      ran_ = positional;
      return runError_;
    });
    // Checked before reading: read reaches end of file only once the write end is closed, so
    // without closing it here the loop below would block after a default action.
    outputClosed_ = ::fcntl(fds_[1], F_GETFD) == -1;
    if (!outputClosed_) ::close(fds_[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds_[0], buf, sizeof buf)) > 0;) out.append(buf, n);
    return out;
  }

  testdata::FixedBuild build_;
  SwapGuard<std::function<timeutil::Time()>> clock_{clockFunc, [] { return timeutil::FromUnix(1775044800); }};
  SwapGuard<std::function<timeutil::Time(const timeutil::Time&)>> zone_{localZoneFunc,
                                                                        [](const timeutil::Time& t) { return t; }};
  // -1 until SetUp, so TearDown's fcntl check skips a descriptor that was never opened.
  int fds_[2] = {-1, -1};
  // Empty means the run function was never called, which differs from being called with no
  // arguments.
  std::optional<std::vector<std::string>> ran_;
  Error runError_;
  bool outputClosed_ = false;
};

TEST_F(CreateTest, VersionCommandWritesJSONAndClosesOutput) {
  Error err;
  std::string out = Run({"Version"}, &err);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(out, R"({"name":"varnel","file_version":"1.0.709.0","product_version":"1.0.709",)"
                 R"("lastModifiedOn":"0001-01-01T00:00:00Z","build_sha":"",)"
                 R"("compiled_on":"2026-04-01T10:39:40Z","running_since":"2026-04-01T12:00:00Z"})");
  EXPECT_TRUE(outputClosed_);
  EXPECT_FALSE(ran_.has_value());
}

TEST_F(CreateTest, VersionCommandWriteFailureClosesOutputToo) {
  ::close(fds_[1]);
  // A duplicate of the read end is open but not writable, so the write fails while the descriptor
  // still exists for the close check.
  fds_[1] = ::dup(fds_[0]);  // a read-only descriptor: the write fails
  outputFd = fds_[1];
  Error err;
  Run({"Version"}, &err);
  EXPECT_NE(err, nullptr);
  EXPECT_TRUE(outputClosed_);
}

TEST_F(CreateTest, DefaultActionRuns) {
  using Args = std::vector<std::string>;
  const struct {
    Args args;
    Args want;
  } cases[] = {
      {{}, {}},
      {{"/etc/agent/cfg.json", "x.log"}, {"/etc/agent/cfg.json", "x.log"}},
      {{"version"}, {"version"}},
  };
  // Lower-case "version" is not the Version command, so it reaches the run function as a
  // positional argument.
  for (const auto& c : cases) {
    // Run closes the write end, so each case rebuilds the pipe with TearDown then SetUp inside the
    // one test.
    TearDown();
    SetUp();
    ran_.reset();
    Error err;
    EXPECT_EQ(Run(c.args, &err), "");
    EXPECT_EQ(err, nullptr);
    EXPECT_EQ(ran_, c.want);
    EXPECT_FALSE(outputClosed_);
  }
}

TEST_F(CreateTest, RunErrorIsReturned) {
  runError_ = NewError("Unable to locate config file");
  Error err;
  Run({"cfg.json"}, &err);
  EXPECT_EQ(err, runError_);
}

TEST_F(CreateTest, VersionOption) {
  Error err;
  // -v prints the name and product version from the metadata, not the Version JSON.
  EXPECT_EQ(Run({"-v"}, &err), "varnel version 1.0.709\n");
  EXPECT_EQ(err, nullptr);
  EXPECT_FALSE(ran_.has_value());
}

TEST_F(CreateTest, UnknownOption) {
  Error err;
  std::string out = Run({"-config", "cfg.json"}, &err);
  ASSERT_NE(err, nullptr);
  // An unrecognised option prints the parse error followed by the full help text and returns that
  // error without calling the run function.
  EXPECT_EQ(out, "Incorrect Usage. " + err->Error() + "\n\n" + NewShell(nullptr).HelpText());
  EXPECT_FALSE(ran_.has_value());
}

TEST_F(CreateTest, HelpListsTheVersionCommandUnderTheProductName) {
  Error err;
  std::string out = Run({"--help"}, &err);
  EXPECT_EQ(err, nullptr);
  EXPECT_THAT(out, testing::StartsWith("varnel\n"));
  // "Family" is the fixed metadata's ProductName, the category that describe gives every command.
  EXPECT_THAT(out, testing::ContainsRegex("Family:\n +Version +Binary Version Information\n"));
  EXPECT_THAT(out, testing::HasSubstr("(c) Maker"));
}

TEST_F(CreateTest, HelpEndsWithHowTheProgramRuns) {
  Error err;
  std::string out = Run({"--help"}, &err);
  EXPECT_EQ(err, nullptr);
  // The arguments, the streams, the exit statuses and the kept files, before
  // the version lines.
  EXPECT_THAT(out, testing::ContainsRegex("\n  varnel \\[CONFIG \\[LOG\\]\\] < request > response\n"));
  EXPECT_THAT(out, testing::ContainsRegex("\n  CONFIG +the plugin configuration file; by default\n +"
                                          "remote-access_agent_plugin_cfg.json"));
  EXPECT_THAT(out, testing::ContainsRegex("\n  LOG +a log file path"));
  EXPECT_THAT(out, testing::HasSubstr("standard input"));
  EXPECT_THAT(out, testing::HasSubstr("standard output"));
  EXPECT_THAT(out, testing::ContainsRegex("Exit status:\n  0 +the request was answered.*\n  2 +"));
  EXPECT_THAT(out, testing::ContainsRegex("\n  remote-access_agent_plugin_checksum_cfg.json\n"));
  EXPECT_THAT(out, testing::ContainsRegex("\n  RelvoProfileFingerPrints.json\n"));
  // The kAbout text must come before the version line in the help.
  EXPECT_LT(out.find("Exit status:"), out.find("\nVersion: 1.0.709\n"));
}

}  // namespace
}  // namespace varnel::app
