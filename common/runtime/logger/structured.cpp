/*
 * Turns a logger Config into structured-logger settings and filters and emits structured records.
 * deriveStructuredSettings picks the threshold, output and sampling. The two build functions turn
 * the settings into a structuredLogger, and only buildLoggerSyncWriter serves the file output. For
 * each record the caller runs Check, which applies the threshold and per-severity one-second
 * sampling windows, and then Write, which sends the record and flushes after critical ones.
 */
#include "common/runtime/logger/structured.h"

namespace varnel::logger {
namespace {

// Counts 1 to 100 in a window pass, then 200, 300 and so on.
constexpr uint64_t kSampleFirst = 100;
constexpr uint64_t kSampleThereafter = 100;

}  // namespace

Severity severityOf(const LogLevel& level) {
  if (level == LogLevel::TRACE || level == LogLevel::DEBUG) return Severity::kDebug;
  if (level == LogLevel::WARN) return Severity::kWarn;
  if (level == LogLevel::ERROR) return Severity::kError;
  if (level == LogLevel::FATAL) return Severity::kCritical;
  return Severity::kInfo;
}

structuredSettings deriveStructuredSettings(Config& config) {
  structuredSettings s;
  const LogLevel& level = config.LogLevel;
  // OFF still yields an info threshold; this function never turns structured output off by level.
  s.threshold = level == LogLevel::OFF ? Severity::kInfo : severityOf(level);
  const Destination& d = config.destination();
  if (d == Destination::FILE) {
    s.output = structuredSettings::Output::kLogWriter;
  } else if (d == Destination::STDOUT) {
    s.output = structuredSettings::Output::kStdout;
  } else if (d == Destination::STDERR) {
    s.output = structuredSettings::Output::kStderr;
  } else if (d == Destination::MEMORY) {
    s.output = structuredSettings::Output::kMemory;
  } else {
    s.output = structuredSettings::Output::kNone;
  }
  // Sampling is on for every output except the logger's own file writer.
  s.sampling = s.output != structuredSettings::Output::kLogWriter;
  s.jsonFormat = config.isJSON();
  return s;
}

structuredLogger::structuredLogger(std::shared_ptr<Writer> out, Severity threshold, bool sampling)
    : out_(std::move(out)), threshold_(threshold), sampling_(sampling) {}

bool structuredLogger::Check(Severity severity, const timeutil::Time& now) {
  if (severity < threshold_) return false;
  if (!sampling_) return true;
  // The enum values 0 to 4 index the five windows, one per severity.
  window& w = windows_[static_cast<std::size_t>(severity)];
  // A window is open while now is before its reset time; the initial INT64_MIN reset makes the
  // first record open a window.
  const bool open = now.seconds < w.resetSeconds || (now.seconds == w.resetSeconds && now.nanos < w.resetNanos);
  if (!open) {
    // The first record after the window ran out opens the next one.
    w.count = 0;
    // The window lasts one second from this record, not from a clock boundary.
    w.resetSeconds = now.seconds + 1;
    w.resetNanos = now.nanos;
  }
  const uint64_t n = ++w.count;
  // The 150th record in a window fails and the 200th passes.
  return n <= kSampleFirst || (n - kSampleFirst) % kSampleThereafter == 0;
}

void structuredLogger::Write(Severity severity, std::string_view record, const timeutil::Time& now) {
  if (out_ == nullptr) return;
  // A failed write is reported on standard error with the time and is not passed back to the
  // caller.
  if (varnel::Error err = out_->Write(record)) {
    std::string report;
    timeutil::AppendRFC3339(report, now);
    report += " write error: ";
    report += err->Error();
    report += '\n';
    (void)StderrWriter()->Write(report);
  }
  // The sync runs even when the write failed.
  if (severity == Severity::kCritical) (void)Sync();
}

varnel::Error structuredLogger::Sync() {
  // Only outputs that also implement Syncer are flushed.
  if (auto* syncer = dynamic_cast<Syncer*>(out_.get())) return syncer->Sync();
  return nullptr;
}

std::shared_ptr<structuredLogger> buildLoggerSyncWriter(std::shared_ptr<Writer> writer,
                                                        const structuredSettings& settings) {
  // Sampling is off whatever settings.sampling says.
  return std::make_shared<structuredLogger>(std::move(writer), settings.threshold, false);
}

std::pair<std::shared_ptr<structuredLogger>, varnel::Error> buildStructuredLogger(const structuredSettings& settings) {
  std::shared_ptr<Writer> out;
  switch (settings.output) {
    case structuredSettings::Output::kStdout: out = StdoutWriter(); break;
    case structuredSettings::Output::kStderr: out = StderrWriter(); break;
    case structuredSettings::Output::kNone: break;
    case structuredSettings::Output::kMemory:
      return {nullptr, NewError("couldn't open sink \"memory://\": no sink found for scheme \"memory\"")};
    case structuredSettings::Output::kLogWriter:
      return {nullptr, NewError("the log file output needs the logger's own writer")};
  }
  // For kNone, out stays empty and the logger drops every record.
  return {std::make_shared<structuredLogger>(std::move(out), settings.threshold, settings.sampling), nullptr};
}

}  // namespace varnel::logger
