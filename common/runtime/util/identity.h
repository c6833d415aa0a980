// The process's argument list and the identity functions the logging
// subsystem uses: the program's base name, the program's directory and the
// machine's host name.
//
// The operating-system sources sit behind replaceable function objects
// (osArgsFunc, processNameFunc, invocationPathFunc, hostnameSourceFunc) so
// that tests can substitute them with SwapGuard. Used from the process's one
// thread; nothing here is locked.
#ifndef VARNEL_COMMON_RUNTIME_UTIL_IDENTITY_H_
#define VARNEL_COMMON_RUNTIME_UTIL_IDENTITY_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel::util {

// Records the argument vector main() received, so that the argument list is
// known without reading /proc. Only the pointers are kept: `argv` must live
// to the end of the process, as main's argv does. Call it first in main.
// A negative `argc` forgets the recorded list (for tests).
void SetArgs(int argc, char** argv);

// The process's argument list, program path first: the list given to
// SetArgs, or /proc/self/cmdline when SetArgs was never called (empty when
// that cannot be read either).
std::vector<std::string> defaultOsArgs();

// The program's base name and directory, from the first element of
// osArgsFunc() (an empty program path gives ".").
std::string defaultProcessName();
std::string defaultInvocationPath();

// The operating system's host name, or nullopt when it cannot be read.
std::optional<std::string> defaultHostnameSource();

// Replaceable function objects; logic calls these, never the defaults.
inline std::function<std::vector<std::string>()> osArgsFunc = defaultOsArgs;
inline std::function<std::string()> processNameFunc = defaultProcessName;
inline std::function<std::string()> invocationPathFunc = defaultInvocationPath;
inline std::function<std::optional<std::string>()> hostnameSourceFunc = defaultHostnameSource;

// The process's argument list, program path first (through osArgsFunc).
std::vector<std::string> OsArgs();

// The base name of the program path, e.g. "plugin" for /opt/agent/bin/plugin
// (through processNameFunc).
std::string ProcessName();

// The directory of the program path, e.g. "/opt/agent/bin" (through
// invocationPathFunc).
std::string InvocationPath();

// The machine's host name, or `defaultText` when the host-name source fails.
// The first successful answer is cached for the rest of the process; a
// failure is not cached, so the next call asks the source again.
std::string Hostname(std::string_view defaultText);

namespace internal {
// The host-name cache, empty until a host name was read. Tests reset it.
std::string& HostnameCache();
}  // namespace internal

}  // namespace varnel::util

#endif  // VARNEL_COMMON_RUNTIME_UTIL_IDENTITY_H_
