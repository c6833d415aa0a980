// ServiceInit: the process-wide holder of the paths taken from the command
// line (the plugin configuration file, the log file) and of the program's
// directory. Start-up records them once with SetupOsArgs; every other part
// reads them through GetServiceInit(), so all see the same values.
//
// Used from the process's one thread; not locked.
#ifndef VARNEL_COMMON_RUNTIME_UTIL_SERVICE_INIT_H_
#define VARNEL_COMMON_RUNTIME_UTIL_SERVICE_INIT_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace varnel::util {

class ServiceInit {
 public:
  virtual ~ServiceInit() = default;

  // The configuration file path recorded by SetupOsArgs ("" before).
  virtual std::string GetConfigPath() const = 0;

  // The program's directory recorded by SetupOsArgs ("" before).
  virtual std::string GetExecutablePath() const = 0;

  // The log file path recorded by SetupOsArgs ("" before).
  virtual std::string GetLogFilePath() const = 0;

  // Records the paths from `args` (the process's argument list, program path
  // first). The configuration path is args[configIndex] and the log path
  // args[logIndex] when that index is inside the list and the argument is
  // not empty, otherwise `defaultConfig` and `defaultLog`. A negative index
  // counts as outside the list. The executable path becomes the directory of
  // args[0] when the list and args[0] are not empty; otherwise it keeps its
  // earlier value. Never fails.
  virtual void SetupOsArgs(std::string_view defaultConfig, std::string_view defaultLog,
                           std::span<const std::string> args, std::int32_t configIndex, std::int32_t logIndex) = 0;
};

// The one implementation of ServiceInit.
struct serviceInit final : ServiceInit {
  std::string configFilePath;
  std::int32_t configIndex = 0;
  std::string logFilePath;
  std::int32_t logIndex = 0;
  std::string executablePath;

  std::string GetConfigPath() const override { return configFilePath; }
  std::string GetExecutablePath() const override { return executablePath; }
  std::string GetLogFilePath() const override { return logFilePath; }
  void SetupOsArgs(std::string_view defaultConfig, std::string_view defaultLog, std::span<const std::string> args,
                   std::int32_t configIndex, std::int32_t logIndex) override;
};

// A serviceInit with every field empty or zero.
serviceInit newServiceInit();

class ServiceInitFactoryImpl {
 public:
  // The process's one ServiceInit, made with newServiceInit on the first call
  // and never destroyed. Never returns nullptr.
  ServiceInit* GetServiceInit() const;
};

// ServiceInitFactoryImpl().GetServiceInit(): the process's one ServiceInit.
ServiceInit* GetServiceInit();

}  // namespace varnel::util

#endif  // VARNEL_COMMON_RUNTIME_UTIL_SERVICE_INIT_H_
