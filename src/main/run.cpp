#include "src/main/run.h"

#include <cctype>
#include <string>

#include "common/format/format.h"
#include "common/runtime/logger/config.h"
#include "common/runtime/logger/fatal.h"
#include "common/runtime/logger/level.h"
#include "common/runtime/logger/logger.h"
#include "common/runtime/util/identity.h"
#include "common/runtime/util/service_init.h"
#include "src/conf/config_service.h"
#include "src/dataReader/thumbprint.h"
#include "src/listener/listener.h"

namespace varnel::run {

namespace {

// The logger configuration shared by both phases: text lines on standard
// error under the service name "VARNEL". The file name and limits are carried
// without effect, since no log file is opened.
logger::Config LoggerConfig(logger::LogLevel level, int32_t maxSize, int32_t maxBackups) {
  logger::Config config;
  config.FileName = std::string(kDefaultLogFile);
  config.MaxSize = maxSize;
  config.MaxAge = 0;
  config.MaxBackups = maxBackups;
  config.ServiceName = std::string(kServiceName);
  config.LogLevel = std::move(level);
  config.Destination = logger::Destination::STDERR;
  return config;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

Error Run(const std::vector<std::string>& /*args*/) {
  // 1. The command-line paths, before anything reads the configuration path.
  const std::vector<std::string> osArgs = util::OsArgs();
  util::GetServiceInit()->SetupOsArgs(kDefaultConfigFile, kDefaultLogFile, osArgs, 1, 2);

  // 2. The process's logger, registered under the program's base name.
  auto [log, createError] = logger::Create(LoggerConfig(logger::LogLevel::INFO, 10, 5));
  if (createError != nullptr) {
    logger::FatalStop(format::Sprintf("Failed to initialize Logger :: %+v", createError));
  }

  // 3. The configuration.
  auto [config, configError] = conf::GetService()->Config();
  if (configError != nullptr) {
    log->Error("", "", "Failed to Read Configuration :: %+v", configError);
    return configError;
  }

  // 4. The starting line, still at INFO whatever the configured level.
  log->Info("", "Starting %s execution with configuration %+v", Lower(kServiceName), config);

  // 5. The configured level, read as a level's JSON text (never fails; an
  // unknown name gives INFO).
  logger::LogLevel level = logger::LogLevel::FromJSON("\"" + config.Logging.LogLevel + "\"");

  // 6. The configured level and limits, on the same registered logger.
  auto [updated, updateError] = logger::Update(
      LoggerConfig(std::move(level), config.Logging.MaxLogFileSizeInMB, config.Logging.OldLogFileToKeep));
  if (updateError != nullptr) {
    updated->Error("", "", "Error in updating configuration, %+v", updateError);
    return updateError;
  }

  // 7. The thumbprint, kept in step between the configuration file and the
  // fingerprints file; the settled value is not needed here.
  (void)dataReader::ValidateThumbprintValue(config, *updated);

  // 8. The one exchange. The listener finds the reconfigured logger by name.
  listener::ListenImpl listener = listener::GetListener();
  if (Error err = listener.Process(); err != nullptr) {
    updated->Error("", "", "Failed to process route :: %+v", err);
    return err;
  }
  return nullptr;
}

}  // namespace varnel::run
