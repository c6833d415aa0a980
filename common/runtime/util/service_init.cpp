/*
 * Records the configuration path, log path and program directory taken from an argument list. It
 * also hands out one serviceInit, never destroyed, that the whole process shares.
 */
#include "common/runtime/util/service_init.h"

#include "common/runtime/util/path.h"

namespace varnel::util {
namespace {

// The argument at `index`, or "" when the index is outside the list.
std::string_view argAt(std::span<const std::string> args, std::int32_t index) {
  // Negative and too-large indexes both give "", which SetupOsArgs treats like an empty argument
  // and replaces with the default.
  if (index < 0 || static_cast<std::size_t>(index) >= args.size()) return {};
  return args[static_cast<std::size_t>(index)];
}

}  // namespace

void serviceInit::SetupOsArgs(std::string_view defaultConfig, std::string_view defaultLog,
                              std::span<const std::string> args, std::int32_t configIndex, std::int32_t logIndex) {
  this->configIndex = configIndex;
  this->logIndex = logIndex;
  std::string_view config = argAt(args, configIndex);
  std::string_view log = argAt(args, logIndex);
  // The chosen views are copied into the string members, so args need not outlive this call.
  configFilePath = config.empty() ? defaultConfig : config;
  logFilePath = log.empty() ? defaultLog : log;
  // "/opt/agent/bin/plugin" gives "/opt/agent/bin", and "plugin" gives ".".
  if (!args.empty() && !args.front().empty()) executablePath = DirName(args.front());
}

serviceInit newServiceInit() { return serviceInit(); }

ServiceInit* ServiceInitFactoryImpl::GetServiceInit() const {
  // A function-local static, so every ServiceInitFactoryImpl object returns the same pointer, and
  // C++ runs the initialisation only once.
  static auto* instance = new serviceInit(newServiceInit());  // never destroyed
  return instance;
}

ServiceInit* GetServiceInit() { return ServiceInitFactoryImpl().GetServiceInit(); }

}  // namespace varnel::util
