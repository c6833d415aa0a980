/*
 * Supplies the defaults of a logger Config on first read. Each accessor checks only its own field,
 * and most store the default back. fileName calls name() first, so it also fixes Name. Both get
 * the executable name from processNameFunc, which tests replace.
 */
#include "common/runtime/logger/config.h"

#include "common/runtime/util/identity.h"
#include "common/runtime/util/path.h"

namespace varnel::logger {

std::function<std::string()> processNameFunc = util::ProcessName;

const std::string& Config::name() {
  if (Name.empty()) Name = processNameFunc();
  return Name;
}

const std::string& Config::fileName() {
  if (!FileName.empty()) return FileName;
  const std::string& loggerName = name();
  const std::string exe = processNameFunc();
  std::string base = exe;
  // With exe "reporter" and Name "Audit Trail", base becomes "reporter-AuditTrail"; a default Name
  // equals exe and adds no suffix.
  if (loggerName != exe) {
    base += '-';
    for (char c : loggerName) {
      if (c != ' ') base += c;
    }
  }
  base += ".log";
  const std::string dir = util::InvocationPath();
  // Without an invocation path the directory part is left out, giving just "reporter.log".
  FileName = util::CleanPath(dir.empty() ? base : dir + "/" + base);
  return FileName;
}

const std::string& Config::serviceName() {
  if (ServiceName.empty()) ServiceName = processNameFunc();
  return ServiceName;
}

const std::string& Config::filler() {
  if (Filler.empty()) Filler = "-";
  return Filler;
}

int32_t Config::maxSize() {
  if (MaxSize < 1) MaxSize = 20;
  return MaxSize;
}

int32_t Config::maxAge() {
  if (MaxAge < 1) MaxAge = 30;
  return MaxAge;
}

int32_t Config::maxBackups() {
  if (MaxBackups < 1) MaxBackups = 5;
  return MaxBackups;
}

const logger::Destination& Config::destination() {
  if (!Destination.InRange()) Destination = Destination::FILE;
  return Destination;
}

const logger::LogLevel& Config::logLevel() const { return LogLevel.name.empty() ? LogLevel::INFO : LogLevel; }

int32_t Config::calldepth() const { return RelativeCallDepth >= 1 ? RelativeCallDepth : 0; }

void Config::setLogFormat() {
  if (LogFormat.empty()) LogFormat = kTextFormat;
}

}  // namespace varnel::logger
