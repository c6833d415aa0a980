// Config: the configuration record of one named logger, with accessors that
// supply the defaults of empty fields.
//
// The accessors name, fileName, serviceName, filler, maxSize, maxAge,
// maxBackups and destination write their default back into the record, so a
// default is computed once per record; logLevel and calldepth only read.
#ifndef VARNEL_COMMON_RUNTIME_LOGGER_CONFIG_H_
#define VARNEL_COMMON_RUNTIME_LOGGER_CONFIG_H_

#include <cstdint>
#include <functional>
#include <string>

#include <boost/describe/class.hpp>

#include "common/runtime/logger/level.h"

namespace varnel::logger {

// The executable's base name, wherever the logger needs it (default logger
// name, default service name, default file name). Replaceable in tests.
extern std::function<std::string()> processNameFunc;

struct Config {
  std::string Name;         // registry key; default: the executable's base name
  std::string FileName;     // log file of destination FILE; default: see fileName()
  int32_t MaxSize = 0;      // megabytes before rotation; below 1: 20
  int32_t MaxAge = 0;       // days a backup is kept; below 1: 30
  int32_t MaxBackups = 0;   // backups kept; below 1: 5
  std::string ServiceName;  // written in every line; default: the executable's base name
  std::string ServiceVersion;
  std::string ServiceOwner;
  std::string CommitSHA;
  std::string BuildNumber;
  std::string BuildVersion;
  std::string CurrentEnvironment;
  std::string Filler;               // host name when it cannot be read; default "-"
  logger::LogLevel LogLevel;        // lowest severity written; unset counts as INFO
  logger::Destination Destination;  // where text lines go; order outside 1..4: FILE
  logger::LogFormat LogFormat;      // "JSON" for structured records, else text lines
  int32_t RelativeCallDepth = 0;    // extra call levels to skip for the caller; below 1: none

  // Name, or the executable's base name (written back).
  const std::string& name();
  // FileName, or <executable dir>/<exe>.log when the name is the executable's
  // base name, else <executable dir>/<exe>-<name without spaces>.log
  // (written back).
  const std::string& fileName();
  // ServiceName, or the executable's base name (written back).
  const std::string& serviceName();
  // Filler, or "-" (written back).
  const std::string& filler();
  // MaxSize, MaxAge, MaxBackups, or 20, 30, 5 when below 1 (written back).
  int32_t maxSize();
  int32_t maxAge();
  int32_t maxBackups();
  // Destination, or FILE when its order lies outside 1 to 4 (written back).
  const logger::Destination& destination();
  // LogLevel, or INFO when its name is empty. The record is not changed.
  const logger::LogLevel& logLevel() const;
  // The extra call levels between the log call and the reported caller:
  // RelativeCallDepth when it is 1 or more, else 0.
  int32_t calldepth() const;
  // Stores "Text" in an empty LogFormat.
  void setLogFormat();
  // True when LogFormat is exactly "JSON".
  bool isJSON() const { return LogFormat == kJSONFormat; }
  // A field-by-field copy.
  Config Clone() const { return *this; }
};
BOOST_DESCRIBE_STRUCT(Config, (),
                      (Name, FileName, MaxSize, MaxAge, MaxBackups, ServiceName, ServiceVersion, ServiceOwner,
                       CommitSHA, BuildNumber, BuildVersion, CurrentEnvironment, Filler, LogLevel, Destination,
                       LogFormat, RelativeCallDepth))

}  // namespace varnel::logger

#endif  // VARNEL_COMMON_RUNTIME_LOGGER_CONFIG_H_
