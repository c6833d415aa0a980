// The process-wide registry of named loggers and loggerImpl, the one
// implementation of Log.
//
//   auto [log, err] = logger::Create(config);  // at start-up
//   std::shared_ptr<logger::Log> log = logger::Get();  // everywhere else
//
// The registry is made on first use and never destroyed; it starts with a
// "Discard-Logger" that writes nothing. Entries are never removed. Nothing
// here is locked beyond each logger's writer mutex: the program creates,
// updates and uses its loggers from one thread.
//
// Tests capture a logger's text lines with a MemoryWriter (writer.h):
//   auto memory = std::make_shared<logger::MemoryWriter>();
//   log->SetWriter(memory);
// and fix the time with util::SwapGuard over logger::clockFunc.
#ifndef VARNEL_COMMON_RUNTIME_LOGGER_LOGGER_H_
#define VARNEL_COMMON_RUNTIME_LOGGER_LOGGER_H_

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/contextutil/context.h"
#include "common/exception/error.h"
#include "common/runtime/logger/config.h"
#include "common/runtime/logger/location.h"
#include "common/runtime/logger/log.h"
#include "common/runtime/logger/records.h"
#include "common/runtime/logger/structured.h"
#include "common/runtime/logger/writer.h"
#include "common/timeutil/time.h"

namespace varnel::logger {

// The clock of every time stamp in lines and records (UTC). Replaceable in
// tests.
inline std::function<timeutil::Time()> clockFunc = timeutil::Now;

// A datum attached to every JSON record of a logger (set by an Option).
struct eventData {
  std::optional<DataValue> data;
  std::string key;
};

class loggerImpl final : public Log {
 public:
  loggerImpl() = default;

  std::shared_ptr<WriteCloser> writer;  // the current text writer
  std::shared_ptr<Config> config;       // the logger's own configuration record
  std::string hostName;                 // taken once by Create
  Host host;
  Service service;
  std::mutex mutex;                          // held while the writer is replaced
  std::shared_ptr<structuredLogger> logger;  // absent when building it failed
  eventData data;
  std::optional<contextutil::Context> ctx;

  std::shared_ptr<WriteCloser> GetWriter() override { return writer; }
  logger::LogLevel LogLevel() const override { return config->logLevel(); }
  void SetWriter(std::shared_ptr<Writer> w) override;
  varnel::Error Sync() override;
  std::shared_ptr<Log> With(const std::vector<std::shared_ptr<const Option>>& options) override;

  // Builds the text writer for the configured destination (closing the
  // previous one).
  void setOutput();
  // Builds the structured logger for the configuration (replacing the
  // previous one); a failure leaves the logger without one.
  void buildStructured();
  // Fills `service` from the configuration.
  void fillService();
  // Re-reads the effective level after the configuration changed.
  void refreshLevel() { effectiveOrder_ = config->logLevel().order; }

  // Writes one structured record of `content` at `level`, reporting the
  // caller `depth` levels out from `where`.
  void jsonFormat(const SourceLocation& where, int depth, const logger::LogLevel& level, LogContent content);

 protected:
  void output(const logCall& call) override;
  void logEvent(const contextutil::Context* ctx, logger::Event event, const SourceLocation& where) override;

 private:
  void textFormat(const callerLocation& caller, std::string_view transactionID, std::string_view levelName,
                  const logCall* call, std::string_view message);
};

// Creates and registers a logger from a copy of `config`. When a logger of
// that name exists, returns it unchanged together with the error
// "LoggerAlreadyInitialized for name :: <name> and File :: <file name>".
std::pair<std::shared_ptr<Log>, varnel::Error> Create(const Config& config);

// Replaces the configuration of the logger named by `config` (the whole
// record) and rebuilds its writers; creates the logger when none has that
// name. Never reports an error of its own.
std::pair<std::shared_ptr<Log>, varnel::Error> Update(const Config& config);

// The logger registered under `name` (empty: the executable's base name).
// The executable's base name is created with an empty Config when missing;
// any other unknown name is a fatal stop ("logger with Name: <name> does not
// exist", exit status 2).
std::shared_ptr<Log> GetViaName(std::string_view name);

// GetViaName of the executable's base name.
std::shared_ptr<Log> Get();

}  // namespace varnel::logger

#endif  // VARNEL_COMMON_RUNTIME_LOGGER_LOGGER_H_
