// Process-level tests of one exchange: the real program, a request on
// standard input, the exact response on standard output, the log lines on
// standard error, the exit status and the files left in the plugin folder.
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test/plugin_fixture.h"

namespace varnel::test {
namespace {

// The digests of the example report: unstamped (what the LMI route hashes)
// and stamped 200 "Success" (what the uninstall route hashes), computed
// independently with Python's hashlib over the compact JSON text.
constexpr char kLMIDigest[] = "519180af048cfe97668da1834c20e6c6";
constexpr char kUninstallDigest[] = "47645b4a163cba2ac1282bb9b448d259";

const std::string kWait = "60.000000000\n";

// The digest in a checksum file, or a text that tells what is wrong with it.
std::string ChecksumValue(const std::optional<std::string>& content) {
  if (!content) return "<no checksum file>";
  const std::string& file = *content;
  static const std::regex layout(
      "\\{\n   \"Value\": \"([0-9a-f]{32})\",\n   \"LastSnapshotSentAt\": "
      "\"\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(\\.\\d{1,9})?Z\"\n\\}\n");
  std::smatch m;
  if (!std::regex_match(file, m, layout)) return "<bad checksum file: " + file + ">";
  return m[1];
}

std::string PrintsFile(const std::string& thumb) {
  return "[\n   {\n      \"variableID\": \"RelvoThumbPrint\",\n      \"value\": \"" + thumb + "\"\n   }\n]\n";
}

using Files = std::vector<std::string>;

class PluginExchange : public PluginTest {};

TEST_F(PluginExchange, LMIReport) {
  ConfigFile config;
  WriteConfig(config);
  RunResult r = Exchange(Request("/remoteaccess/lmi", {"X-Request-Id: tx-lmi"}));

  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, RouteResponse("HTTP/1.1 200 OK", "tx-lmi", Report(200, "Success", kSession)));
  EXPECT_EQ(Masked(r.err), StartLines(config, false) + MissingChecksumLine());
  EXPECT_EQ(Sleeps(), kWait);  // the wait asked for 60 seconds
  EXPECT_EQ(dir().List(), (Files{"RelvoClient", kPrintsName, kConfigName, kChecksumName}));
  EXPECT_EQ(ChecksumValue(dir().Read(kChecksumName)), kLMIDigest);
  EXPECT_EQ(dir().Read(kPrintsName), PrintsFile(kThumb));
  EXPECT_EQ(dir().Read(kConfigName), config.Text());

  // The same report again is not recorded again, and still answered in full.
  const std::optional<std::string> recorded = dir().Read(kChecksumName);
  r = Exchange(Request("/remoteaccess/lmi", {"X-Request-Id: tx-lmi-2"}));
  EXPECT_EQ(r.out, RouteResponse("HTTP/1.1 200 OK", "tx-lmi-2", Report(200, "Success", kSession)));
  EXPECT_EQ(Masked(r.err), StartLines(config, true));
  EXPECT_EQ(dir().Read(kChecksumName), recorded);
}

// The program is static, with no dynamic symbol table: the frames of its own
// code must still resolve to function, file and line from its debug
// information (frames inside the C library may stay unknown).
TEST_F(PluginExchange, StackTracesOfTheProgramNameFunctionFileAndLine) {
  WriteConfig(ConfigFile());
  RunResult r = Exchange(Request("/remoteaccess/lmi", {"X-Request-Id: tx-trace"}));
  ASSERT_EQ(r.exitCode, 0);
  // The first run's missing checksum file is logged with the frames where
  // the error arose: a function line, then its file and line.
  static const std::regex frame(R"(\n\t\t(varnel::[^\n]+)\n\t(\S+\.cpp):([1-9]\d*)\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(r.err, m, frame)) << r.err;
  // A source path of the build machine is mapped to the fixed source prefix
  // (or left relative by a compiler cache); it never names the build folder.
  EXPECT_TRUE(m[2].str().starts_with(VARNEL_SOURCE_PREFIX "/") || m[2].str().starts_with("../")) << m[2];
}

TEST_F(PluginExchange, TheTransactionIDIsTheFirstXRequestIdWhateverItsCase) {
  struct Case {
    std::vector<std::string> headers;
    std::string txid;
  };
  for (const Case& c : {Case{{"x-request-id: lower-1"}, "lower-1"},
                        Case{{"X-Request-Id: first", "x-request-id: second"}, "first"}, Case{{}, ""}}) {
    SCOPED_TRACE(c.txid);
    NewFolder();
    WriteConfig(ConfigFile());
    RunResult r = Exchange(Request("/remoteaccess/lmi", c.headers));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, RouteResponse("HTTP/1.1 200 OK", c.txid, Report(200, "Success", kSession)));
  }
}

TEST_F(PluginExchange, UninstallTwiceReportsOnceThenAnswers204) {
  ConfigFile config;
  WriteConfig(config);
  RunResult r = Exchange(Request("/remoteaccess/uninstall", {"X-Request-Id: u-1"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, RouteResponse("HTTP/1.1 200 OK", "u-1", Report(200, "Success", kSession)));
  EXPECT_EQ(Masked(r.err), StartLines(config, false) + MissingChecksumLine());
  EXPECT_EQ(ChecksumValue(dir().Read(kChecksumName)), kUninstallDigest);
  const std::optional<std::string> recorded = dir().Read(kChecksumName);

  r = Exchange(Request("/remoteaccess/uninstall", {"X-Request-Id: u-2"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, RouteResponse("HTTP/1.1 204 No Content", "u-2"));  // the three headers, no body
  EXPECT_EQ(Masked(r.err), StartLines(config, true));
  EXPECT_EQ(dir().Read(kChecksumName), recorded);  // untouched, time included
  EXPECT_EQ(Sleeps(), kWait + kWait);
}

TEST_F(PluginExchange, UninstallAfterLMICountsAsChanged) {
  WriteConfig(ConfigFile());
  RunResult r = Exchange(Request("/remoteaccess/lmi", {"X-Request-Id: a"}));
  EXPECT_EQ(ChecksumValue(dir().Read(kChecksumName)), kLMIDigest);
  r = Exchange(Request("/remoteaccess/uninstall", {"X-Request-Id: b"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, RouteResponse("HTTP/1.1 200 OK", "b", Report(200, "Success", kSession)));
  EXPECT_EQ(ChecksumValue(dir().Read(kChecksumName)), kUninstallDigest);
}

TEST_F(PluginExchange, ABlankThumbprintReportsTheZeroReportAndRecordsNothing) {
  ConfigFile config;
  config.thumb = "";
  WriteConfig(config);
  RunResult r = Exchange(Request("/remoteaccess/lmi", {"X-Request-Id: z"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, RouteResponse("HTTP/1.1 200 OK", "z", Report(200, "Success", "", "")));
  // The LMI route hashes the zero report, which the detector neither reads
  // nor records: no checksum line, no checksum file.
  EXPECT_EQ(Masked(r.err), StartLines(config, false));
  EXPECT_EQ(dir().List(), (Files{"RelvoClient", kConfigName}));
  EXPECT_EQ(Sleeps(), kWait);
}

TEST_F(PluginExchange, AnInvalidSessionPatternBecomesTheReportsStatus500) {
  ConfigFile config;
  config.regex = "s=([0-9a-f";
  WriteConfig(config);
  RunResult r = Exchange(Request("/remoteaccess/lmi", {"X-Request-Id: bad-re"}));
  EXPECT_EQ(r.exitCode, 0);
  const std::string head = RouteResponse("HTTP/1.1 200 OK", "bad-re");
  ASSERT_TRUE(r.out.starts_with(head)) << r.out;
  const std::string body = r.out.substr(head.size());
  // {"status":500,"detail":"RelvoError[<the engine's description>]",...,"sessionID":"",...}
  const std::string model = Report(500, "RelvoError[@]", "");
  const std::string prefix = model.substr(0, model.find('@')), suffix = model.substr(model.find('@') + 1);
  EXPECT_TRUE(body.starts_with(prefix) && body.ends_with(suffix) && body.size() > model.size()) << body;
  EXPECT_EQ(Masked(r.err), StartLines(config, false) + MissingChecksumLine());
}

TEST_F(PluginExchange, AnUnknownPathIsAnsweredAtOnceWith500) {
  ConfigFile config;
  WriteConfig(config);
  RunResult r = Exchange(Request("/remoteaccess/status", {"X-Request-Id: tx-unknown"}, "GET"));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, ErrorResponse("ErrUnsupportedPluginPath", "tx-unknown", "ErrUnsupportedPluginPath"));
  EXPECT_EQ(Masked(r.err), StartLines(config, false) +
                               "T H VARNEL tx-unknown listener/listener.cpp:L: ERROR   Unable to handle request; "
                               "status 500 and ErrUnsupportedPluginPath\n");
  EXPECT_EQ(Sleeps(), "");  // no wait
  EXPECT_EQ(dir().List(), (Files{"RelvoClient", kPrintsName, kConfigName}));
}

TEST_F(PluginExchange, UnreadableRequestsAreAnsweredWithTheReadersError) {
  struct Case {
    std::string input;
    std::string code;  // the error text, also the body
  };
  const Case cases[] = {
      {"", "EOF"},
      {"POST /remoteaccess/lmi HTTP/1.1\r\nHost: x", "unexpected EOF"},
      {"GARBAGE\r\n\r\n", "malformed HTTP request \"GARBAGE\""},
  };
  ConfigFile config;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    NewFolder();
    WriteConfig(config);
    RunResult r = Exchange(c.input);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, ErrorResponse(c.code, "", c.code));
    EXPECT_EQ(Masked(r.err), StartLines(config, false) +
                                 "T H VARNEL  listener/listener.cpp:L: ERROR   Unable to handle request; status "
                                 "500 and " +
                                 c.code + "\n");
    EXPECT_EQ(Sleeps(), "");
  }
}

TEST_F(PluginExchange, AMissingConfigurationFileIsAFatalStop) {
  RunResult r = Exchange(Request("/remoteaccess/lmi"));
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.out, "");
  const std::string failure =
      "ErrConfigReading\n\t<frames>\nJSONFileNotFound\n\t<frames>\n"
      "open remote-access_agent_plugin_cfg.json: no such file or directory\n\n";
  EXPECT_EQ(Masked(r.err), "T H VARNEL  main/run.cpp:L: ERROR   Failed to Read Configuration :: " + failure +
                               "Unable to process Request: " + failure + "<trace>\n");
  EXPECT_EQ(Sleeps(), "");
  EXPECT_EQ(dir().List(), (Files{"RelvoClient"}));
}

TEST_F(PluginExchange, TheConfiguredLevelAppliesAfterTheStartingLine) {
  const std::string debugLine =
      "T H VARNEL lvl handler/handler.cpp:L: DEBUG  HandleLMI Response details {Headers:map[Content-Type:[text/json] "
      "Halvane-Plugin-Broker-Path:[" +
      std::string(kBroker) + "] X-Request-Id:[lvl]] Body:" + Report(200, "Success", kSession) +
      " Status:200 TransactionID:lvl}\n";
  struct Case {
    std::string level;
    bool infoLines;
    bool debugLines;
  };
  for (const Case& c : {Case{"debug", true, true}, Case{"verbose", true, false}, Case{"ERROR", false, false}}) {
    SCOPED_TRACE(c.level);
    NewFolder();
    ConfigFile config;
    config.level = c.level;
    WriteConfig(config);
    RunResult r = Exchange(Request("/remoteaccess/lmi", {"X-Request-Id: lvl"}));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(r.out, RouteResponse("HTTP/1.1 200 OK", "lvl", Report(200, "Success", kSession)));
    // The starting line is written before the level is applied.
    std::string start = StartLines(config, false);
    if (!c.infoLines) start = start.substr(0, start.find('\n') + 1);
    EXPECT_EQ(Masked(r.err), start + MissingChecksumLine() + (c.debugLines ? debugLine : ""));
  }
}

TEST_F(PluginExchange, ABlankConfiguredThumbprintIsFilledFromTheFingerprintsFile) {
  ConfigFile blank;
  blank.thumb = "";
  WriteConfig(blank);
  const std::string prints = R"([{"variableID": "relvothumbprint", "value": "3F9A6C2E81D04B57"}])";
  dir().Write(kPrintsName, prints);

  RunResult r = Exchange(Request("/remoteaccess/lmi", {"X-Request-Id: fill"}));
  EXPECT_EQ(r.exitCode, 0);
  ConfigFile filled;
  EXPECT_EQ(dir().Read(kConfigName), filled.Text());  // rewritten in the plugin's layout
  EXPECT_EQ(dir().Read(kPrintsName), prints);         // untouched
  // This run goes on with the configuration it read at start: a blank thumbprint.
  EXPECT_EQ(r.out, RouteResponse("HTTP/1.1 200 OK", "fill", Report(200, "Success", "", "")));
  EXPECT_EQ(Masked(r.err), StartLines(blank, true));

  r = Exchange(Request("/remoteaccess/lmi", {"X-Request-Id: fill-2"}));
  EXPECT_EQ(r.out, RouteResponse("HTTP/1.1 200 OK", "fill-2", Report(200, "Success", kSession)));
}

TEST_F(PluginExchange, AnUnwritableChecksumFileIsLoggedAndTheReportStillSent) {
  ConfigFile config;
  WriteConfig(config);
  // A directory where the checksum file belongs: it can be neither read nor
  // replaced, whoever runs the test.
  dir().Write(std::string(kChecksumName) + "/keep", "");
  RunResult r = Exchange(Request("/remoteaccess/uninstall", {"X-Request-Id: ro"}));
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, RouteResponse("HTTP/1.1 200 OK", "ro", Report(200, "Success", kSession)));
  EXPECT_EQ(Masked(r.err),
            StartLines(config, false) +
                "T H VARNEL varnel checksum/checksum.cpp:L: ERROR  Unable to Parse Data Error in GetCheckSumConfig "
                "file JSONInvalidFilePathOrUnableToRead\n\t<frames>\n"
                "read remote-access_agent_plugin_checksum_cfg.json: is a directory\n"
                "T H VARNEL ro handler/handler.cpp:L: ERROR   Error occured while validating checksum in "
                "HandleRemoteUninstall. Reason : ErrJSONFileCreateError\n\t<frames>\n"
                "open remote-access_agent_plugin_checksum_cfg.json: is a directory\n");
  EXPECT_EQ(dir().List(), (Files{"RelvoClient", kPrintsName, kConfigName, kChecksumName}));
  EXPECT_EQ(dir().Read(std::string(kChecksumName) + "/keep"), "");
}

TEST_F(PluginExchange, AnAgentThatHasGoneAwayEndsTheRunWithStatus2) {
  WriteConfig(ConfigFile());
  options.brokenStdout = true;
  RunResult r = Exchange(Request("/remoteaccess/other", {"X-Request-Id: gone"}));
  EXPECT_EQ(r.signal, 0);  // not killed by SIGPIPE
  EXPECT_EQ(r.exitCode, 2);
  const std::string tail =
      "T H VARNEL  main/run.cpp:L: ERROR   Failed to process route :: write /dev/stdout: broken pipe\n"
      "Unable to process Request: write /dev/stdout: broken pipe\n<trace>\n";
  const std::string err = Masked(r.err);
  EXPECT_TRUE(err.ends_with(tail)) << err;
}

}  // namespace
}  // namespace varnel::test
