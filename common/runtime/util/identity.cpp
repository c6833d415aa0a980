/*
 * Supplies the defaults behind the replaceable identity function objects: the argument list, the
 * program name, the program directory and the host-name source. It also provides the cached
 * Hostname lookup. The argument list comes from the argv recorded by SetArgs or, when none was
 * recorded, from /proc/self/cmdline. The name and directory are derived from its first element
 * through osArgsFunc, so replacing that object changes them too. Hostname keeps the first
 * non-empty name in a process-wide string.
 */
#include "common/runtime/util/identity.h"

#include "common/os/os.h"
#include "common/runtime/util/path.h"

namespace varnel::util {
namespace {

int recordedArgc = -1;  // -1: SetArgs was never called
char** recordedArgv = nullptr;

// An empty list gives "", which BaseName and DirName both turn into ".".
std::string programPath() {
  std::vector<std::string> args = osArgsFunc();
  return args.empty() ? std::string() : std::move(args.front());
}

// The NUL-separated argument list the kernel exposes for this process.
std::vector<std::string> readProcCmdline() {
  std::vector<std::string> args;
  std::string text;
  // A read cut short still yields the arguments read so far.
  (void)os::ReadFile("/proc/self/cmdline", &text);
  std::size_t pos = 0;
  // "a\0b\0" gives {"a", "b"}: a trailing NUL adds no empty entry. "a\0\0b" keeps an empty middle
  // argument.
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
  // Copying stops at argc entries or at the first null pointer, whichever comes first.
  for (int i = 0; i < recordedArgc && recordedArgv[i] != nullptr; ++i) {
    args.emplace_back(recordedArgv[i]);
  }
  return args;
}

std::string defaultProcessName() { return BaseName(programPath()); }

std::string defaultInvocationPath() { return DirName(programPath()); }

std::optional<std::string> defaultHostnameSource() { return os::Hostname(); }

std::vector<std::string> OsArgs() { return osArgsFunc(); }

std::string ProcessName() { return processNameFunc(); }

std::string InvocationPath() { return invocationPathFunc(); }

std::string Hostname(std::string_view defaultText) {
  std::string& cache = internal::HostnameCache();
  // An empty cache means no name yet, so a source that answers with an empty name is asked again
  // on the next call.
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
