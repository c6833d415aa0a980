/*
 * Builds the exact texts the process-level tests expect and runs the program for them. ConfigFile
 * renders a configuration both as the file the plugin writes and as its logged record. Request,
 * Report, RouteResponse and ErrorResponse assemble what goes in and out. Masked reduces a run's
 * standard error to a stable shape that StartLines and MissingChecksumLine can match. PluginTest's
 * constructor calls NewFolder before any Exchange. Exchange starts the binary in that folder, and
 * Sleeps reads the strace log kept in the separate side folder.
 */
#include "test/plugin_fixture.h"

#include <iterator>
#include <regex>
#include <sstream>

namespace varnel::test {

namespace {

// Escapes only double quotes and backslashes; for example, a"b becomes "a\"b". Other characters,
// including newlines, pass through unchanged.
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

}  // namespace

std::string ConfigFile::Text() const {
  // An empty list stays "[]" on the key's own line. Otherwise each path gets its own line,
  // indented twelve spaces, with a comma after every path but the last, and the closing bracket is
  // indented nine spaces.
  std::string paths_text = "[]";
  if (!paths.empty()) {
    paths_text = "[\n";
    for (size_t i = 0; i < paths.size(); ++i) {
      paths_text += "            " + Quoted(paths[i]) + (i + 1 < paths.size() ? ",\n" : "\n");
    }
    paths_text += "         ]";
  }
  return "{\n"
         "   \"Logging\": {\n"
         "      \"LogLevel\": " +
         Quoted(level) +
         ",\n"
         "      \"MaxLogFileSizeInMB\": 10,\n"
         "      \"OldLogFileToKeep\": 5\n"
         "   },\n"
         "   \"ModelCreatedBy\": \"tests\",\n"
         "   \"PluginName\": \"remote-access\",\n"
         "   \"PluginType\": \"agent-plugin\",\n"
         "   \"GotoFolderForPlugin\": \"remote-access\",\n"
         "   \"BrokerPath\": " +
         Quoted(kBroker) +
         ",\n"
         "   \"RelvoThumbPrint\": " +
         Quoted(thumb) +
         ",\n"
         "   \"RelvoSessionIDRegex\": " +
         Quoted(regex) +
         ",\n"
         "   \"RemoteFilePath\": {\n"
         "      \"LMIDarwinPaths\": {\n"
         "         \"Path\": \"\"\n"
         "      },\n"
         "      \"RelvoDarwinFilePaths\": {\n"
         "         \"Paths\": []\n"
         "      },\n"
         "      \"RelvoLinuxFilePaths\": {\n"
         "         \"Paths\": " +
         paths_text +
         "\n"
         "      }\n"
         "   }\n"
         "}\n";
}

std::string ConfigFile::Logged() const {
  std::string list;
  // Paths are joined by single spaces and are not quoted. The two defaults give
  // "RelvoClient/profiles/%s/session.log RelvoClient/instances/%s/client.log" inside the brackets.
  for (const auto& p : paths) list += (list.empty() ? "" : " ") + p;
  return "{Logging:{LogLevel:" + level +
         " MaxLogFileSizeInMB:10 OldLogFileToKeep:5} ModelCreatedBy:tests PluginName:remote-access "
         "PluginType:agent-plugin GotoFolderForPlugin:remote-access BrokerPath:" +
         kBroker + " RelvoThumbPrint:" + thumb + " RelvoSessionIDRegex:" + regex +
         " RemoteFilePath:{LMIDarwinPaths:{Path:} RelvoDarwinFilePaths:{Paths:[]} RelvoLinuxFilePaths:{Paths:[" + list +
         "]}}}";
}

std::string Request(const std::string& path, const std::vector<std::string>& headers, const std::string& method) {
  std::string r = method + " " + path + " HTTP/1.1\r\nHost: agent-plugin\r\n";
  for (const auto& h : headers) r += h + "\r\n";
  return r + "\r\n";
}

std::string Report(int status, const std::string& detail, const std::string& session, const std::string& thumb) {
  return R"({"status":)" + std::to_string(status) + R"(,"detail":")" + detail +
         R"(","msgLMI":{"remoteAccessHostID":0,"oslmi":0,"osSpec":0,"timeZoneIndex":0,"currentPort":0,)"
         R"("installedBuild":"","licenseType":0,"productBuild":0,"productType":0,"productVersion":"",)"
         R"("installedVersion":"","license":""},"msgRelvo":{"sessionID":")" +
         session + R"(","thumbPrint":")" + thumb + R"("}})";
}

std::string RouteResponse(const std::string& statusLine, const std::string& txid, const std::string& body) {
  return statusLine + "\r\nConnection: close\r\nContent-Type: text/json\r\nHalvane-Plugin-Broker-Path: " + kBroker +
         "\r\nX-Request-Id: " + txid + "\r\n\r\n" + body;
}

std::string ErrorResponse(const std::string& code, const std::string& txid, const std::string& body) {
  return "HTTP/1.1 500 Internal Server Error\r\nConnection: close\r\nContent-Type: text/plain\r\n"
         "Halvane-Plugin-Error-Code: " +
         code + "\r\nX-Request-Id: " + txid + "\r\n\r\n" + body;
}

std::string Masked(const std::string& err) {
  // Keeps "VARNEL", the transaction id (\S* allows it to be empty) and the source path, and drops
  // the timestamp, the host and the line number.
  static const std::regex header(R"(^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\.\d{6} \S+ (VARNEL \S* [\w./]+):\d+: )");
  static const std::regex traceLine(R"(^at .+ \(.+:\d+\)$)");
  std::istringstream in(err);
  std::string out, line, previous;
  bool inFrames = false, inTrace = false;
  while (std::getline(in, line)) {
    const bool frameName = line.starts_with("\t\t");
    // A file line has one leading tab and ends in ":digits", so a single-tab line without a line
    // number stays as ordinary text.
    const bool frameFile = !frameName && line.starts_with("\t") && std::regex_search(line, std::regex(R"(:\d+$)"));
    if (frameName || frameFile) {
      // Consecutive frame lines collapse into one placeholder. Any other line resets inFrames, so
      // separate frame runs each get their own placeholder.
      if (!inFrames) out += "\t<frames>\n";
      inFrames = true;
      continue;
    }
    inFrames = false;
    if (std::regex_match(line, traceLine)) {
      if (!inTrace) out += "<trace>\n";
      inTrace = true;
      continue;
    }
    inTrace = false;
    out += std::regex_replace(line, header, "T H $1:L: ") + "\n";
  }
  // getline cannot tell whether the input ended with a newline. When err did not, the "\n" added
  // after its last line is removed, so the output ends the same way.
  if (!err.empty() && err.back() != '\n' && !out.empty()) out.pop_back();
  return out;
}

std::string StartLines(const ConfigFile& config, bool printsFileExists) {
  // The double space after VARNEL is the empty transaction id, since no request has been read yet.
  return "T H VARNEL  main/run.cpp:L: INFO   Starting varnel execution with configuration " + config.Logged() +
         "\nT H VARNEL  dataReader/thumbprint.cpp:L: INFO   RelvoProfileFingerPrints.json file " +
         (printsFileExists ? "exists" : "does not exists") + "\n";
}

std::string MissingChecksumLine() {
  return "T H VARNEL varnel checksum/checksum.cpp:L: ERROR  Unable to Parse Data Error in GetCheckSumConfig file "
         "JSONFileNotFound\n\t<frames>\nopen remote-access_agent_plugin_checksum_cfg.json: no such file or directory\n";
}

void PluginTest::NewFolder() {
  dir_ = std::make_unique<TempDir>();
  // The client log sits at the second default path with kThumb put in for %s. Its "s=" line holds
  // a 36-character id that matches the default session pattern and equals kSession.
  dir_->Write(kSessionFile,
              "2026-03-31 08:14:02.118 INFO  relvo-client starting\n"
              "2026-03-31 08:14:03.007 INFO  session ready s=7b1e4c9a-52d3-4f0e-9a61-0c8d2e5f3a17 (unattended)\n");
}

RunResult PluginTest::Exchange(const std::string& input, std::vector<std::string> args) {
  // Starts from the fixture's options, so per-test settings such as brokenStdout carry through.
  // Arguments, input, working folder and sleep log are then always overwritten.
  RunOptions o = options;
  o.args = std::move(args);
  o.input = input;
  o.cwd = dir().path();
  o.instantWaitLog = side_.Path("sleeps");
  return RunPlugin(std::move(o));
}

RunResult RunPlugin(RunOptions options) {
  // VARNEL_EMULATOR is split on whitespace into the emulator command's words. An empty value
  // yields no words.
  std::istringstream words(VARNEL_EMULATOR);
  options.emulator.assign(std::istream_iterator<std::string>(words), {});
  return RunProgram(VARNEL_BINARY, options);
}

std::string PluginTest::Sleeps() const { return RequestedSleeps(side_.Path("sleeps")); }

}  // namespace varnel::test
