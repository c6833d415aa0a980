// The fixture of the process-level tests: a fresh plugin folder per test, the
// real program started in it as the agent starts it, and helpers that make
// the log on standard error comparable (time, host and source line numbers
// masked).
#ifndef VARNEL_TEST_PLUGIN_FIXTURE_H_
#define VARNEL_TEST_PLUGIN_FIXTURE_H_

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test/process_runner.h"

namespace varnel::test {

inline constexpr char kConfigName[] = "remote-access_agent_plugin_cfg.json";
inline constexpr char kChecksumName[] = "remote-access_agent_plugin_checksum_cfg.json";
inline constexpr char kPrintsName[] = "RelvoProfileFingerPrints.json";
inline constexpr char kThumb[] = "3F9A6C2E81D04B57";
inline constexpr char kSession[] = "7b1e4c9a-52d3-4f0e-9a61-0c8d2e5f3a17";
inline constexpr char kBroker[] = "/agent/remote-access/relvo";

// The settings of a configuration file written by the tests.
struct ConfigFile {
  std::string level = "INFO";
  std::string thumb = kThumb;
  std::string regex = "s=[0-9a-f-]{36}";
  std::string broker = kBroker;
  std::vector<std::string> paths = {"RelvoClient/profiles/%s/session.log", "RelvoClient/instances/%s/client.log"};

  // The file's text, in the layout the plugin itself writes.
  std::string Text() const;
};

// An HTTP request as the agent writes it: `method` and `path` on the request
// line, the given header lines, CRLF line ends.
std::string Request(const std::string& method, const std::string& path, const std::vector<std::string>& headers);

// The compact JSON report with the example's thumbprint.
std::string Report(int status, const std::string& detail, const std::string& session,
                   const std::string& thumb = kThumb);

// The three head lines of a route's response after the status line.
std::string RouteHead(const std::string& txid, const std::string& broker = kBroker);

// Standard error with each log line's time and host replaced by "T H",
// source line numbers by "L", and each stack frame (a function line and a
// file:line line) by one "\t<frame>" line.
std::string Masked(const std::string& err);

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Runs the program in the folder with `input` on standard input and the
  // given arguments (default: the configuration and log file names), with the
  // sleep recorder preloaded.
  RunResult Exchange(const std::string& input,
                     std::vector<std::string> args = {kConfigName, "varnel.log"});

  // The sleeps the program asked for, one "<seconds>.<nanos>" line each.
  std::string Sleeps() const { return dir.Exists("sleeps") ? dir.Read("sleeps") : ""; }

  // Writes the configuration file and the client's session file.
  void WriteConfig(const ConfigFile& config) const { dir.Write(kConfigName, config.Text()); }

  TempDir dir;
  // Files the tests write or the program leaves; "sleeps" is the recorder's.
  std::map<std::string, std::string> env;
};

}  // namespace varnel::test

#endif  // VARNEL_TEST_PLUGIN_FIXTURE_H_
