// Process-level tests of the command line: the Version command, the help and
// version options, an unknown option, and how positional arguments become
// the configuration path.
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test/plugin_fixture.h"

namespace varnel::test {
namespace {

class CommandLine : public PluginTest {
 protected:
  RunResult Run(std::vector<std::string> args, const std::string& input = "") {
    return Exchange(input, std::move(args));
  }
};

TEST_F(CommandLine, VersionWritesTheVersionJSONWithTheStartInTheLocalZone) {
  struct Case {
    std::string tz;
    std::string zone;  // how running_since ends
  };
  for (const Case& c : {Case{"UTC0", "Z"}, Case{"IST-5:30", "\\+05:30"}, Case{"EST5", "-05:00"}}) {
    SCOPED_TRACE(c.tz);
    options.env["TZ"] = c.tz;
    RunResult r = Run({"Version"}, Request("/remoteaccess/lmi"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.err, "");
    // The build's commit and compile time; the latter is only known here when
    // the build took it from the commit or SOURCE_DATE_EPOCH.
    const std::string compiled = std::string(VARNEL_EXPECTED_COMPILED_ON).empty()
                                     ? R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"
                                     : std::string(VARNEL_EXPECTED_COMPILED_ON);
    const std::regex want(R"(\{"name":"varnel","file_version":"1\.0\.709\.0","product_version":"1\.0\.709",)"
                          R"("lastModifiedOn":"0001-01-01T00:00:00Z","build_sha":")" +
                          std::string(VARNEL_EXPECTED_BUILD_SHA) + R"(","compiled_on":")" + compiled +
                          R"(",)"
                          R"("running_since":"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,9})?)" +
                          c.zone + R"("\})");
    EXPECT_TRUE(std::regex_match(r.out, want)) << r.out;  // no closing line feed
  }
  EXPECT_EQ(dir().List(), (std::vector<std::string>{"RelvoClient"}));  // the run function did not run
}

TEST_F(CommandLine, VersionOptionPrintsNameAndVersion) {
  for (const char* option : {"-v", "--v", "-version", "--version"}) {
    SCOPED_TRACE(option);
    RunResult r = Run({option});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, "varnel version 1.0.709\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST_F(CommandLine, HelpOptionsAndCommandPrintTheSameHelp) {
  RunResult first = Run({"--help"});
  EXPECT_EQ(first.exitCode, 0);
  EXPECT_EQ(first.err, "");
  EXPECT_NE(first.out.find("Binary Version Information"), std::string::npos) << first.out;
  // An option ends the run before the positional arguments are looked at.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"-help", kConfigName}, {"-h"}, {"--h"}, {"help"}, {"h"}}) {
    SCOPED_TRACE(args[0]);
    RunResult r = Run(args, Request("/remoteaccess/lmi"));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, first.out);
    EXPECT_EQ(r.err, "");
  }
  EXPECT_EQ(dir().List(), (std::vector<std::string>{"RelvoClient"}));
}

TEST_F(CommandLine, AnUnknownOptionIsIncorrectUsageAndAFatalStop) {
  const std::string help = Run({"--help"}).out;
  RunResult r = Run({"--bogus", kConfigName});
  EXPECT_EQ(r.exitCode, 2);
  // "Incorrect Usage. <the parser's error>\n\n<help>" on standard output, the
  // same error in the fatal stop's message on standard error.
  ASSERT_TRUE(r.out.starts_with("Incorrect Usage. ")) << r.out;
  const std::string error = r.out.substr(17, r.out.find('\n') - 17);
  EXPECT_NE(error.find("--bogus"), std::string::npos) << error;
  EXPECT_EQ(r.out, "Incorrect Usage. " + error + "\n\n" + help);
  EXPECT_EQ(Masked(r.err), "Unable to process Request: " + error + "\n<trace>\n");
}

TEST_F(CommandLine, LowerCaseVersionIsAConfigurationPath) {
  // Missing: the configuration read fails on the path "version".
  RunResult r = Run({"version"}, Request("/remoteaccess/lmi"));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("open version: no such file or directory"), std::string::npos) << r.err;

  // Present: it is the configuration, and the companion files go beside it.
  dir().Write("version", ConfigFile().Text());
  r = Run({"version"}, Request("/remoteaccess/lmi", {"X-Request-Id: v"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, RouteResponse("HTTP/1.1 200 OK", "v", Report(200, "Success", kSession)));
  EXPECT_EQ(dir().List(), (std::vector<std::string>{"RelvoClient", kPrintsName, kChecksumName, "version"}));
}

TEST_F(CommandLine, WithoutArgumentsTheDefaultFilesOfTheWorkingDirectoryAreUsed) {
  ConfigFile config;
  WriteConfig(config);
  RunResult r = Run({}, Request("/remoteaccess/lmi", {"X-Request-Id: d"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, RouteResponse("HTTP/1.1 200 OK", "d", Report(200, "Success", kSession)));
  EXPECT_EQ(Masked(r.err), StartLines(config, false) + MissingChecksumLine());
  EXPECT_EQ(dir().List(), (std::vector<std::string>{"RelvoClient", kPrintsName, kConfigName, kChecksumName}));
  EXPECT_EQ(Sleeps(), "60.000000000\n");
}

}  // namespace
}  // namespace varnel::test
