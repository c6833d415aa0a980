/*
 * Checks App::Run's dispatch with a fixture app whose output goes to a pipe and whose default
 * action and single "Version" command record the arguments they get. Each case rebuilds the app
 * and pipe with Reset, runs with a program path put in front, then reads back everything written
 * once the write end is closed. Expected outputs come from the same app's HelpText and
 * CommandHelpText, so the tests pin down dispatch rather than the exact help layout. The last test
 * counts the calls of `describe` to show which paths fill the descriptive fields.
 */
#include "common/clar/clar.h"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace varnel::clar {
namespace {

using testing::HasSubstr;

// An App whose output goes to a pipe and whose actions record their calls.
class ClarTest : public testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override { CloseFds(); }

  // A fresh app and pipe, for each case of a table.
  void Reset() {
    // Closing first keeps a table's repeated Reset calls from leaking the previous case's pipe.
    CloseFds();
    ASSERT_EQ(::pipe2(fds_, O_CLOEXEC), 0);
    app_ = App();
    actionError_ = nullptr;
    defaultArgs_.reset();
    commandArgs_.reset();
    app_.name = "varnel";
    app_.version = "1.0.709";
    app_.usage = "varnel";
    app_.copyright = "Copyright (c) Example";
    // A non-zero compile time makes the help footer include a "Compiled:" line, which
    // HelpTextShape expects.
    app_.compiled = timeutil::FromUnix(1775039980);
    app_.out = fds_[1];
    app_.action = [this](const std::vector<std::string>& args) {
      defaultArgs_ = args;
      return actionError_;
    };
    // The alias equals the name, so it adds nothing: only "Version" matches, and lowercase
    // "version" goes to the default action.
    app_.commands.push_back(Command{"Version",
                                    {"Version"},
                                    "Product Family",
                                    "Binary Version Information",
                                    [this](const std::vector<std::string>& args) {
                                      commandArgs_ = args;
                                      return Error();
                                    }});
  }
  void CloseFds() {
    for (int& fd : fds_) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

  // Runs the app on the program path and `args`; returns what it wrote.
  std::string Run(std::vector<std::string> args, Error* err = nullptr) {
    // Run drops the first element as the program path, so the cases list only the real arguments.
    args.insert(args.begin(), "/opt/agent/bin/varnel");
    Error e = app_.Run(args);
    if (err != nullptr) *err = e;
    ::close(fds_[1]);
    // Closing the write end lets read return 0 at end of output instead of blocking; the -1 keeps
    // CloseFds from closing it a second time.
    fds_[1] = -1;
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds_[0], buf, sizeof buf)) > 0;) out.append(buf, n);
    return out;
  }

  App app_;
  int fds_[2] = {-1, -1};
  Error actionError_;
  // An optional tells "the action never ran" apart from "ran with no arguments", as in the
  // empty-argument case.
  std::optional<std::vector<std::string>> defaultArgs_;
  std::optional<std::vector<std::string>> commandArgs_;
};

TEST_F(ClarTest, HelpSpellings) {
  for (const char* spelling : {"-h", "--h", "-help", "--help"}) {
    Reset();
    Error err;
    // The positional "cfg.json" after the help option must not reach the default action: help ends
    // the run.
    std::string out = Run({spelling, "cfg.json"}, &err);
    EXPECT_EQ(err, nullptr) << spelling;
    EXPECT_EQ(out, app_.HelpText()) << spelling;
    EXPECT_FALSE(defaultArgs_.has_value()) << spelling;
  }
}

TEST_F(ClarTest, VersionSpellings) {
  for (const char* spelling : {"-v", "--v", "-version", "--version"}) {
    Reset();
    Error err;
    EXPECT_EQ(Run({spelling}, &err), "varnel version 1.0.709\n") << spelling;
    EXPECT_EQ(err, nullptr) << spelling;
    EXPECT_FALSE(defaultArgs_.has_value()) << spelling;
  }
}

// The scan records both flags, and Run checks help before version, so only the help text is
// written.
TEST_F(ClarTest, HelpWinsOverVersion) { EXPECT_EQ(Run({"-v", "-h"}), app_.HelpText()); }

// "-hx" and "---help" leave names other than h or help once at most two dashes are stripped;
// "-help=true" has no value syntax. With "-h", "-x" the scan stops at "-x", and Run checks for an
// unknown option before help, so the error wins in either order.
TEST_F(ClarTest, UnknownOption) {
  const struct {
    std::vector<std::string> args;
    const char* option;
  } cases[] = {
      {{"-x"}, "-x"},
      {{"--foo", "cfg"}, "--foo"},
      {{"-hx"}, "-hx"},
      {{"---help"}, "---help"},
      {{"-h", "-x"}, "-x"},
      {{"-x", "-h"}, "-x"},
      {{"-help=true"}, "-help=true"},
  };
  for (const auto& c : cases) {
    Reset();
    Error err;
    std::string out = Run(c.args, &err);
    // This is the text of CLI11's ExtrasError, which UnknownOptionError returns.
    std::string parserError = std::string("The following argument was not expected: ") + c.option;
    ASSERT_NE(err, nullptr) << c.option;
    EXPECT_EQ(err->Error(), parserError);
    EXPECT_EQ(out, "Incorrect Usage. " + parserError + "\n\n" + app_.HelpText());
    EXPECT_FALSE(defaultArgs_.has_value());
  }
}

TEST_F(ClarTest, DefaultActionGetsThePositionalArguments) {
  using Args = std::vector<std::string>;
  // "--" is dropped; "-" and "" are shorter than two characters and so are positional; "HELP" is
  // not the help command because names are case-sensitive.
  const struct {
    Args args;
    Args want;
  } cases[] = {
      {{}, {}},
      {{"cfg.json", "x.log"}, {"cfg.json", "x.log"}},
      {{"version"}, {"version"}},                            // commands are case-sensitive
      {{"cfg.json", "-x", "-h"}, {"cfg.json", "-x", "-h"}},  // options only come first
      {{"--", "-x"}, {"-x"}},
      {{"-", "a"}, {"-", "a"}},
      {{""}, {""}},
      {{"HELP"}, {"HELP"}},
  };
  for (const auto& c : cases) {
    Reset();
    Error err;
    // The plain path writes nothing: all output comes from help, version or usage errors.
    EXPECT_EQ(Run(c.args, &err), "");
    EXPECT_EQ(err, nullptr);
    ASSERT_TRUE(defaultArgs_.has_value());
    EXPECT_EQ(*defaultArgs_, c.want);
    EXPECT_FALSE(commandArgs_.has_value());
  }
}

TEST_F(ClarTest, DefaultActionErrorIsReturned) {
  actionError_ = NewError("boom");
  Error err;
  Run({"cfg"}, &err);
  EXPECT_EQ(err, actionError_);
}

TEST_F(ClarTest, CommandRuns) {
  Error err;
  // "-h" comes after the first positional argument "extra", so it is passed through instead of
  // being read as the command's help option.
  EXPECT_EQ(Run({"Version", "extra", "-h"}, &err), "");
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(commandArgs_, (std::vector<std::string>{"extra", "-h"}));
  EXPECT_FALSE(defaultArgs_.has_value());
}

TEST_F(ClarTest, CommandAfterLeadingTerminator) {
  // "--" ends the options, and the next argument is still matched against the command names.
  Run({"--", "Version"});
  EXPECT_TRUE(commandArgs_.has_value());
}

TEST_F(ClarTest, CommandOptions) {
  std::string help = app_.CommandHelpText("Version");
  EXPECT_EQ(Run({"Version", "--help"}), help);
  EXPECT_FALSE(commandArgs_.has_value());
  Reset();
  Error err;
  // A command knows only the help option, so "-v" is unknown there, and the usage error shows the
  // command's help rather than the app's.
  EXPECT_EQ(Run({"Version", "-v"}, &err), "Incorrect Usage. The following argument was not expected: -v\n\n" + help);
  ASSERT_NE(err, nullptr);
  EXPECT_FALSE(commandArgs_.has_value());
}

// ("h", "h") and ("help", "-h") both yield the help command's own help text; an unknown topic
// writes nothing and returns an error.
TEST_F(ClarTest, HelpCommand) {
  const struct {
    std::vector<std::string> args;
    std::string want;
  } cases[] = {
      {{"help"}, app_.HelpText()},
      {{"h"}, app_.HelpText()},
      {{"help", "Version"}, app_.CommandHelpText("Version")},
      {{"h", "h"}, app_.CommandHelpText("help")},
      {{"help", "-h"}, app_.CommandHelpText("help")},
  };
  for (const auto& c : cases) {
    Reset();
    Error err;
    EXPECT_EQ(Run(c.args, &err), c.want);
    EXPECT_EQ(err, nullptr);
    EXPECT_FALSE(defaultArgs_.has_value());
  }
  Reset();
  Error err;
  EXPECT_EQ(Run({"help", "nope"}, &err), "");
  ASSERT_NE(err, nullptr);
  EXPECT_EQ(err->Error(), "No help topic for 'nope'");
}

TEST_F(ClarTest, HelpTextShape) {
  std::string help = app_.HelpText();
  EXPECT_THAT(help, testing::StartsWith("varnel\nUsage: varnel [OPTIONS] [SUBCOMMAND]\n"));
  EXPECT_THAT(help, testing::ContainsRegex("-h,--help +show help\n"));
  EXPECT_THAT(help, testing::ContainsRegex("-v,--version +print the version\n"));
  EXPECT_THAT(help, testing::ContainsRegex("Product Family:\n +Version +Binary Version Information\n"));
  EXPECT_THAT(help, testing::ContainsRegex("help, h +Shows a list of commands or help for one command\n"));
  EXPECT_THAT(help, HasSubstr("Version: 1.0.709\nCompiled: 2026-04-01T10:39:40Z\n"
                              "Copyright (c) Example\n"));

  std::string command = app_.CommandHelpText("Version");
  EXPECT_THAT(command, testing::StartsWith("Binary Version Information\nUsage: varnel Version"));
  EXPECT_THAT(command, testing::ContainsRegex("-h,--help +show help\n"));
  // An unknown command name gives an empty text, not an error.
  EXPECT_EQ(app_.CommandHelpText("nope"), "");
}

}  // namespace
}  // namespace varnel::clar

namespace varnel::clar {
namespace {

// The descriptive fields are filled only for what shows them: the default
// action runs without `describe`, everything else sees the described app.
TEST_F(ClarTest, DescribeRunsOnlyForWhatShowsTheDescription) {
  struct Case {
    std::vector<std::string> args;
    int describes;
    std::string wantInOutput;
  };
  const std::vector<Case> cases = {
      {{"cfg.json", "varnel.log"}, 0, ""},
      {{}, 0, ""},
      {{"version"}, 0, ""},  // not the command: a configuration path
      {{"-v"}, 1, "described version 9.9\n"},
      {{"--help"}, 1, "Described Family"},
      {{"help", "Version"}, 1, "Binary Version Information"},
      {{"-bogus"}, 1, "Incorrect Usage."},
      {{"Version"}, 1, ""},
  };
  for (const Case& c : cases) {
    // Labels a failure with the case's first argument, or "(none)".
    SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
    Reset();
    int describes = 0;
    // Emptying the name and version means any "described" output can only come from `describe`.
    app_.name = app_.version = "";
    app_.describe = [&describes](App& a) {
      ++describes;
      a.name = "described";
      a.version = "9.9";
      for (Command& cmd : a.commands) cmd.category = "Described Family";
    };
    const std::string out = Run(c.args);
    EXPECT_EQ(describes, c.describes);
    // HasSubstr with "" always matches, so those cases check only the call count.
    EXPECT_THAT(out, HasSubstr(c.wantInOutput));
  }
}

}  // namespace
}  // namespace varnel::clar
