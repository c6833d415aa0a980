#include "common/runtime/util/identity.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "common/runtime/util/path.h"

namespace varnel::util {
namespace {

int recordedArgc = -1;  // -1: SetArgs was never called
char** recordedArgv = nullptr;

std::string programPath() {
  std::vector<std::string> args = osArgsFunc();
  return args.empty() ? std::string() : std::move(args.front());
}

// The NUL-separated argument list the kernel exposes for this process.
std::vector<std::string> readProcCmdline() {
  std::vector<std::string> args;
  int fd = ::open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return args;
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\0', pos);
    if (end == std::string::npos) end = text.size();
    args.emplace_back(text, pos, end - pos);
    pos = end + 1;
  }
  return args;
}

}  // namespace

void SetArgs(int argc, char** argv) {
  recordedArgc = argc;
  recordedArgv = argv;
}

std::vector<std::string> defaultOsArgs() {
  if (recordedArgc < 0) return readProcCmdline();
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(recordedArgc));
  for (int i = 0; i < recordedArgc && recordedArgv[i] != nullptr; ++i) {
    args.emplace_back(recordedArgv[i]);
  }
  return args;
}

std::string defaultProcessName() { return BaseName(programPath()); }

std::string defaultInvocationPath() { return DirName(programPath()); }

std::optional<std::string> defaultHostnameSource() {
  char name[256];
  if (::gethostname(name, sizeof name) != 0) return std::nullopt;
  name[sizeof name - 1] = '\0';
  return std::string(name);
}

std::vector<std::string> OsArgs() { return osArgsFunc(); }

std::string ProcessName() { return processNameFunc(); }

std::string InvocationPath() { return invocationPathFunc(); }

std::string Hostname(std::string_view defaultText) {
  std::string& cache = internal::HostnameCache();
  if (!cache.empty()) return cache;
  std::optional<std::string> name = hostnameSourceFunc();
  if (!name) return std::string(defaultText);
  cache = *name;
  return cache;
}

namespace internal {
std::string& HostnameCache() {
  static auto* cache = new std::string();  // never destroyed: nothing runs at exit
  return *cache;
}
}  // namespace internal

}  // namespace varnel::util
