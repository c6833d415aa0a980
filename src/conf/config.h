// The records of the plugin's configuration file and of its checksum file.
//
// Config is the plugin configuration, read once at start (config_service.h).
// Its member names are the JSON keys of the configuration file and its member
// order is the order in which they are written back. ChecksumConfig is the
// change detector's memory of the last recorded report.
//
// The text form of a Config ("%+v", logged at start) comes from the
// descriptions below: {Logging:{LogLevel:INFO MaxLogFileSizeInMB:10
// OldLogFileToKeep:5} ModelCreatedBy: ... RemoteFilePath:{LMIDarwinPaths:{Path:}
// RelvoDarwinFilePaths:{Paths:[]} RelvoLinuxFilePaths:{Paths:[a b]}}}.
#ifndef VARNEL_SRC_CONF_CONFIG_H_
#define VARNEL_SRC_CONF_CONFIG_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/describe/class.hpp>

#include "common/timeutil/time.h"

namespace varnel::conf {

// Logging settings applied at start.
struct Logging {
  std::string LogLevel;                 // a level name: OFF FATAL ERROR WARN INFO DEBUG TRACE
  std::int32_t MaxLogFileSizeInMB = 0;  // log file size that starts a rotation
  std::int32_t OldLogFileToKeep = 0;    // rotated log files kept

  friend bool operator==(const Logging&, const Logging&) = default;
};
BOOST_DESCRIBE_STRUCT(Logging, (), (LogLevel, MaxLogFileSizeInMB, OldLogFileToKeep))

struct LMIDarwinPaths {
  std::string Path;

  friend bool operator==(const LMIDarwinPaths&, const LMIDarwinPaths&) = default;
};
BOOST_DESCRIBE_STRUCT(LMIDarwinPaths, (), (Path))

// A list of path templates. Paths stays absent (std::nullopt) when the file
// had no list or null, and is then written back as null; an empty list read
// as [] is written back as [].
struct RelvoDarwinFilePaths {
  std::optional<std::vector<std::string>> Paths;

  friend bool operator==(const RelvoDarwinFilePaths&, const RelvoDarwinFilePaths&) = default;
};
BOOST_DESCRIBE_STRUCT(RelvoDarwinFilePaths, (), (Paths))

// The Linux session-file path templates, each with one %s for the thumbprint.
// Absent versus empty as for RelvoDarwinFilePaths.
struct RelvoLinuxFilePaths {
  std::optional<std::vector<std::string>> Paths;

  friend bool operator==(const RelvoLinuxFilePaths&, const RelvoLinuxFilePaths&) = default;
};
BOOST_DESCRIBE_STRUCT(RelvoLinuxFilePaths, (), (Paths))

// Where the Relvo client's files are looked for.
struct RemoteFilePath {
  conf::LMIDarwinPaths LMIDarwinPaths;
  conf::RelvoDarwinFilePaths RelvoDarwinFilePaths;
  conf::RelvoLinuxFilePaths RelvoLinuxFilePaths;

  friend bool operator==(const RemoteFilePath&, const RemoteFilePath&) = default;
};
BOOST_DESCRIBE_STRUCT(RemoteFilePath, (), (LMIDarwinPaths, RelvoDarwinFilePaths, RelvoLinuxFilePaths))

// The plugin configuration record.
struct Config {
  conf::Logging Logging;
  std::string ModelCreatedBy;       // descriptive: read, logged and written back
  std::string PluginName;           // descriptive
  std::string PluginType;           // descriptive
  std::string GotoFolderForPlugin;  // descriptive
  std::string BrokerPath;           // message-broker path returned with every answer
  std::string RelvoThumbPrint;      // the Relvo client's instance thumbprint
  std::string RelvoSessionIDRegex;  // RE2 pattern that finds the session ID
  conf::RemoteFilePath RemoteFilePath;

  friend bool operator==(const Config&, const Config&) = default;
};
BOOST_DESCRIBE_STRUCT(Config, (),
                      (Logging, ModelCreatedBy, PluginName, PluginType, GotoFolderForPlugin, BrokerPath,
                       RelvoThumbPrint, RelvoSessionIDRegex, RemoteFilePath))

// The checksum file's record.
struct ChecksumConfig {
  std::string Value;                  // MD5 of the last recorded report, 32 lower-case hex digits
  timeutil::Time LastSnapshotSentAt;  // when Value was written (UTC); the zero time if never

  friend bool operator==(const ChecksumConfig&, const ChecksumConfig&) = default;
};
BOOST_DESCRIBE_STRUCT(ChecksumConfig, (), (Value, LastSnapshotSentAt))

}  // namespace varnel::conf

#endif  // VARNEL_SRC_CONF_CONFIG_H_
