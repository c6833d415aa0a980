// The fixture of the process-level tests: a fresh plugin folder per test, the
// real program started in it as the agent starts it (under strace, so the
// 60-second wait is instant and recorded), and helpers that
// make standard error comparable (time, host, source lines and stack frames
// masked).
#ifndef VARNEL_TEST_PLUGIN_FIXTURE_H_
#define VARNEL_TEST_PLUGIN_FIXTURE_H_

#include <map>
#include <memory>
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
inline constexpr char kSessionFile[] = "RelvoClient/instances/3F9A6C2E81D04B57/client.log";

// The settings of a configuration file written by the tests.
struct ConfigFile {
  std::string level = "INFO";
  std::string thumb = kThumb;
  std::string regex = "s=[0-9a-f-]{36}";
  std::vector<std::string> paths = {"RelvoClient/profiles/%s/session.log", "RelvoClient/instances/%s/client.log"};

  // The file's text, in the layout the plugin itself writes.
  std::string Text() const;
  // The "%+v" form of the record, as the starting line shows it.
  std::string Logged() const;
};

// A request as the agent writes it: the request line and the header lines,
// CRLF line ends, an empty line.
std::string Request(const std::string& path, const std::vector<std::string>& headers = {},
                    const std::string& method = "POST");

// The compact JSON report.
std::string Report(int status, const std::string& detail, const std::string& session,
                   const std::string& thumb = kThumb);

// A route's response: status line, the four head lines, the empty line, the body.
std::string RouteResponse(const std::string& statusLine, const std::string& txid, const std::string& body = "");

// An error response of the listener.
std::string ErrorResponse(const std::string& code, const std::string& txid, const std::string& body);

// Standard error with each log line's time and host replaced by "T H",
// source line numbers by "L", each run of stack frames (a function line and a
// file:line line each) by one "\t<frames>" line, and the fatal stop's stack
// trace by "<trace>".
std::string Masked(const std::string& err);

// Log lines of the start of a run at INFO, before the request is handled.
std::string StartLines(const ConfigFile& config, bool printsFileExists);

// The error line of a missing checksum file.
std::string MissingChecksumLine();

class PluginTest : public ::testing::Test {
 protected:
  PluginTest() { NewFolder(); }

  // Starts over in a new empty plugin folder holding only the client's
  // session file.
  void NewFolder();

  // Runs the program in the plugin folder with `input` on standard input and
  // `args` (default: the configuration and log file names).
  RunResult Exchange(const std::string& input, std::vector<std::string> args = {kConfigName, "varnel.log"});

  // The sleeps the program asked for, one "<seconds>.<nanos>" line each.
  std::string Sleeps() const;

  void WriteConfig(const ConfigFile& config) const { dir().Write(kConfigName, config.Text()); }

  TempDir& dir() const { return *dir_; }

  RunOptions options;  // extra environment, timeout, ...

 private:
  std::unique_ptr<TempDir> dir_;
  TempDir side_;  // strace's log of the sleeps, out of the plugin folder
};

}  // namespace varnel::test

#endif  // VARNEL_TEST_PLUGIN_FIXTURE_H_
