// Benchmark driver for the session details reader: does what a route handler
// does with the session file, without the HTTP exchange and the 60-second
// wait. Reads the plugin configuration named by argument 1, fills the report
// from the configured session file, and writes its compact JSON (and the
// reader's error, if any) to standard output.
//
// With "--memory" it also writes to standard error the process's peak
// resident set (which counts the mapped pages of the session file, shared
// with the page cache) and its private anonymous memory at the end.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "common/json/json.h"
#include "common/runtime/util/service_init.h"
#include "src/conf/config_service.h"
#include "src/dataReader/session_details.h"

namespace {

void WriteAll(int fd, const std::string& s) {
  for (size_t done = 0; done < s.size();) {
    const ssize_t n = write(fd, s.data() + done, s.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

std::string StatusLines() {
  std::ifstream status("/proc/self/status");
  std::string out, line;
  while (std::getline(status, line)) {
    for (const char* key : {"VmHWM:", "RssAnon:", "RssFile:", "VmData:"}) {
      if (line.rfind(key, 0) == 0) out += line + "\n";
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace varnel;
  std::vector<std::string> args(argv, argv + argc);
  const bool memory = args.size() > 2 && args[2] == "--memory";
  if (memory) args.resize(2);
  util::GetServiceInit()->SetupOsArgs(conf::kConfigFileName, "varnel.log", args, 1, 2);
  auto [config, err] = conf::GetService()->Config();
  if (err != nullptr) {
    WriteAll(2, "configuration: " + err->Error() + "\n");
    return 2;
  }
  auto [report, readErr] =
      dataReader::GetRemoteAccessDetails(config.RemoteFilePath, config.RelvoThumbPrint, config.RelvoSessionIDRegex);
  std::string out = json::Marshal(report) + "\n";
  if (readErr != nullptr) out += readErr->Error() + "\n";
  WriteAll(1, out);
  if (memory) WriteAll(2, StatusLines());
  return 0;
}
