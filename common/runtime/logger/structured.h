// The structured logger behind JSON-format loggers: the settings a logger
// derives from its Config, the two ways to build a structured logger, and the
// severity threshold, sampling and output of its records.
//
// Records are encoded by the logger (see loggerImpl::jsonFormat); the
// structured logger decides whether a record is written (Check) and writes it
// in one Write call.
#ifndef VARNEL_COMMON_RUNTIME_LOGGER_STRUCTURED_H_
#define VARNEL_COMMON_RUNTIME_LOGGER_STRUCTURED_H_

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include "common/exception/error.h"
#include "common/runtime/logger/config.h"
#include "common/runtime/logger/writer.h"
#include "common/timeutil/time.h"

namespace varnel::logger {

// Severities of structured records, lowest first.
enum class Severity { kDebug = 0, kInfo, kWarn, kError, kCritical };

// The severity of a log level: TRACE and DEBUG debug, INFO info, WARN warn,
// ERROR error, FATAL critical; OFF and every other record info.
Severity severityOf(const LogLevel& level);

struct structuredSettings {
  enum class Output {
    kLogWriter,  // the logger's own text writer (destination FILE)
    kStdout,
    kStderr,
    kMemory,  // "memory://": no such output exists, so building fails
    kNone,    // no output at all: records are dropped
  };
  Severity threshold = Severity::kInfo;
  Output output = Output::kNone;
  bool sampling = false;    // first 100 per second and severity, then every 100th
  bool jsonFormat = false;  // the JSON record preset (format "JSON")
};

// The settings of `config`. A destination order outside 1 to 4 is replaced by
// FILE in the record first.
structuredSettings deriveStructuredSettings(Config& config);

class structuredLogger {
 public:
  // Writes to `out` (nullptr: drops records). `sampling` as in the settings.
  structuredLogger(std::shared_ptr<Writer> out, Severity threshold, bool sampling);

  // True when a record of `severity` made at `now` is to be written: its
  // severity is at least the threshold and, with sampling, it is among the
  // first 100 of its severity in the current one-second window or a
  // multiple of 100 after them. Counts the record.
  bool Check(Severity severity, const timeutil::Time& now);

  // Writes one encoded record in one Write; a failure is reported on
  // standard error. Flushes the output after a critical record.
  void Write(Severity severity, std::string_view record, const timeutil::Time& now);

  // Flushes the output when it has a flush of its own; otherwise nothing.
  varnel::Error Sync();

 private:
  struct window {
    int64_t resetSeconds = INT64_MIN;  // the window runs until this time
    int32_t resetNanos = 0;
    uint64_t count = 0;
  };

  std::shared_ptr<Writer> out_;
  Severity threshold_;
  bool sampling_;
  std::array<window, 5> windows_{};
};

// A structured logger writing to `writer`, without sampling.
std::shared_ptr<structuredLogger> buildLoggerSyncWriter(std::shared_ptr<Writer> writer,
                                                        const structuredSettings& settings);

// A structured logger writing to the output the settings name, with their
// sampling; an error for an output that cannot be opened (kMemory), or for
// kLogWriter, which only buildLoggerSyncWriter serves.
std::pair<std::shared_ptr<structuredLogger>, varnel::Error> buildStructuredLogger(const structuredSettings& settings);

}  // namespace varnel::logger

#endif  // VARNEL_COMMON_RUNTIME_LOGGER_STRUCTURED_H_
