/*
 * Keeps a process-wide map from names to loggerImpl objects and implements each logger's two
 * output paths. Create and Update copy the given Config, then build the logger's parts in order:
 * host and service fields, the text writer for the destination, the structured logger (which may
 * write through that text writer), and the cached level. A log call reaches output. With a JSON
 * configuration it goes to jsonFormat, which hands one JSON record to the structured logger.
 * Otherwise it goes to textFormat, which hands one line to the writer. GetViaName looks loggers up
 * and makes the executable's own logger on demand.
 */
#include "common/runtime/logger/logger.h"

#include <chrono>
#include <map>

#include "common/format/format.h"
#include "common/runtime/logger/fatal.h"
#include "common/runtime/logger/rotating_writer.h"
#include "common/runtime/util/identity.h"

namespace varnel::logger {
namespace {

// Converts Config::maxSize, counted in megabytes, to the rotating writer's byte limit: a maxSize
// of 20 gives 20 * 1048576 = 20971520 bytes.
constexpr int64_t kMegabyte = 1048576;

using registry = std::map<std::string, std::shared_ptr<loggerImpl>, std::less<>>;

// Declared ahead so theRegistry's initializer can register the discarding logger while the map is
// still being built.
std::pair<std::shared_ptr<Log>, varnel::Error> createIn(registry& loggers, const Config& given);

registry& theRegistry() {
  // Made on first use, never destroyed; starts with the discarding logger.
  static registry* loggers = [] {
    auto* r = new registry;
    Config discard;
    discard.Name = "Discard-Logger";
    discard.Destination = Destination::DISCARD;
    // Inserted into r directly, not through theRegistry, because the static is not yet set while
    // this lambda runs; the returned error is ignored since the fresh map cannot already hold the
    // name.
    createIn(*r, discard);
    return r;
  }();
  return *loggers;
}

// A location inside the logger, reported for a negative depth.
const SourceLocation& insideLogger() {
  // The builtins are evaluated here rather than at a call site, so the location names this file;
  // output, jsonFormat and logEvent pass it to resolveCaller as its third argument.
  static constexpr SourceLocation inside{__builtin_FILE(), __builtin_LINE()};
  return inside;
}

// Strips the six ASCII whitespace characters from both ends, e.g. the padded level name "WARN  "
// becomes "WARN" before it goes into a record; an all-blank input returns empty.
std::string_view trimSpace(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// "2024/03/05 14:07:09.042117" in UTC, microseconds truncated.
void formatTime(std::string& out, timeutil::Time t) {
  // Times carrying a zone offset are converted first, so 01:30 at offset 3600 prints as 00:30.
  if (t.offset != 0) t = timeutil::InUTC(t);
  const timeutil::Civil c = timeutil::ToCivil(t);
  if (c.year < 0) out.push_back('-');
  // Negative years get a sign followed by the magnitude, zero-padded to four digits: year 987
  // prints as 0987.
  appendDecimal(out, static_cast<unsigned long long>(c.year < 0 ? -static_cast<long long>(c.year) : c.year), 4);
  out.push_back('/');
  appendDecimal(out, static_cast<unsigned>(c.month), 2);
  out.push_back('/');
  appendDecimal(out, static_cast<unsigned>(c.day), 2);
  out.push_back(' ');
  appendDecimal(out, static_cast<unsigned>(c.hour), 2);
  out.push_back(':');
  appendDecimal(out, static_cast<unsigned>(c.minute), 2);
  out.push_back(':');
  appendDecimal(out, static_cast<unsigned>(c.second), 2);
  out.push_back('.');
  // Dividing nanoseconds by 1000 truncates rather than rounds: 999999999 ns prints .999999 and
  // 42117999 prints .042117.
  appendDecimal(out, static_cast<unsigned>(c.nanos / 1000), 6);
}

// The message of a call: for ERROR and FATAL the error code, a space and the
// format are joined first, so the code takes part in the substitution.
void appendMessage(std::string& out, const logCall& call) {
  if (!call.hasErrorCode) {
    format::Append(out, call.format.text, call.args);
    return;
  }
  // The code is placed before the format text, so '%' directives inside the code consume arguments
  // first: code "code-%d" with format "value %s" and args 7, "x" gives "code-7 value x". An empty
  // code still leaves the separating space.
  std::string joined;
  joined.reserve(call.errorCode.size() + 1 + call.format.text.size());
  joined.append(call.errorCode).push_back(' ');
  joined.append(call.format.text);
  format::Append(out, joined, call.args);
}

// Registers under config->name() after setLogFormat, so the registry key and the error text come
// from the copy, not from `given`. A duplicate name returns the existing logger untouched together
// with the error; nothing from the new configuration is applied.
std::pair<std::shared_ptr<Log>, varnel::Error> createIn(registry& loggers, const Config& given) {
  auto config = std::make_shared<Config>(given.Clone());
  config->setLogFormat();
  const std::string name = config->name();
  if (const auto it = loggers.find(name); it != loggers.end()) {
    return {it->second, NewError(format::Sprintf("LoggerAlreadyInitialized for name :: %s and File :: %s", name,
                                                 config->fileName()))};
  }
  // Build order matters: setOutput must run before buildStructured, which may wrap the writer just
  // made, and refreshLevel reads the final config.
  auto l = std::make_shared<loggerImpl>();
  l->config = config;
  // The filler takes the host name's place when none can be obtained; with the default Config that
  // is "-".
  l->hostName = util::Hostname(config->filler());
  l->host.Name = l->hostName;
  l->fillService();
  l->setOutput();
  l->buildStructured();
  l->refreshLevel();
  loggers.emplace(name, l);
  return {l, nullptr};
}

}  // namespace

// Closes the current writer under the mutex, then installs `w` wrapped in nopCloser, so a later
// Close from setOutput or SetWriter does not close `w` itself; this is what keeps standard error
// open. A Close error is discarded.
void loggerImpl::SetWriter(std::shared_ptr<Writer> w) {
  const std::lock_guard<std::mutex> lock(mutex);
  if (writer != nullptr) (void)writer->Close();
  writer = std::make_shared<nopCloser>(std::move(w));
}

// Returns no error when no structured logger exists; the text writer is not flushed here.
varnel::Error loggerImpl::Sync() { return logger != nullptr ? logger->Sync() : nullptr; }

// The new loggerImpl is not registered. It shares the writer and the structured logger with the
// source but clones the Config, so options can change it without touching the source. Null options
// are skipped, and refreshLevel runs after all options so a level set by one takes effect.
std::shared_ptr<Log> loggerImpl::With(const std::vector<std::shared_ptr<const Option>>& options) {
  auto l = std::make_shared<loggerImpl>();
  l->writer = writer;
  l->logger = logger;
  l->config = std::make_shared<Config>(config->Clone());
  l->hostName = hostName;
  l->host = host;
  l->service = service;
  l->data = data;
  l->ctx = ctx;
  for (const auto& option : options) {
    if (option != nullptr) option->apply(*l);
  }
  l->refreshLevel();
  return l;
}

// Destinations other than STDOUT, STDERR and FILE, MEMORY included, get the discarding writer; the
// previous writer is closed first, under the mutex.
void loggerImpl::setOutput() {
  const std::lock_guard<std::mutex> lock(mutex);
  if (writer != nullptr) (void)writer->Close();
  const Destination& d = config->destination();
  if (d == Destination::STDOUT) {
    writer = std::make_shared<nopCloser>(StdoutWriter());
  } else if (d == Destination::STDERR) {
    writer = std::make_shared<nopCloser>(StderrWriter());
  } else if (d == Destination::FILE) {
    RotatingFileWriter::Options options;
    options.fileName = config->fileName();
    options.maxBytes = config->maxSize() * kMegabyte;
    options.maxBackups = config->maxBackups();
    options.maxAgeDays = config->maxAge();
    options.compress = true;
    // The rotating writer gets the time through clockFunc whenever it asks, so replacing clockFunc
    // also controls its age checks; epoch seconds plus nanoseconds become a system_clock time
    // point.
    options.now = [] {
      const timeutil::Time t = clockFunc();
      return std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(t.seconds) + std::chrono::nanoseconds(t.nanos)));
    };
    writer = std::make_shared<RotatingFileWriter>(std::move(options));
  } else {
    writer = std::make_shared<nopCloser>(DiscardWriter());
  }
}

// Settings asking for kLogWriter output get a structured logger writing into the current text
// writer, so setOutput must have run first. Other outputs get an independent one, and .first drops
// its build error.
void loggerImpl::buildStructured() {
  const structuredSettings settings = deriveStructuredSettings(*config);
  if (settings.output == structuredSettings::Output::kLogWriter) {
    logger = buildLoggerSyncWriter(writer, settings);
  } else {
    logger = buildStructuredLogger(settings).first;  // nullptr when it cannot be built
  }
}

void loggerImpl::fillService() {
  service.Name = config->serviceName();
  service.Version = config->ServiceVersion;
  service.Owner = config->ServiceOwner;
  service.BuildNumber = config->BuildNumber;
  service.CommitSHA = config->CommitSHA;
  service.BuildVersion = config->BuildVersion;
  service.Environment = config->CurrentEnvironment;
}

void loggerImpl::output(const logCall& call) {
  // The call's extra depth is added to the configured depth, so a wrapper can name its own caller.
  const int depth = config->calldepth() + call.extraDepth;
  if (config->isJSON()) {
    LogContent content;
    appendMessage(content.Event.Message, call);
    if (data.data) content.Event.Data.emplace(data.key, *data.data);
    // Context variants take the resource from the call's context with no transaction ID; the
    // others use the logger's stored context plus the call's transaction ID. Text mode likewise
    // prints an empty ID for context variants.
    content.Resource = call.contextVariant
                           ? contextutil::getResourceFromContext(call.ctx, "")
                           : contextutil::getResourceFromContext(ctx ? &*ctx : nullptr, call.transactionID);
    jsonFormat(call.format.where, depth, *call.level, std::move(content));
    return;
  }
  textFormat(resolveCaller(call.format.where, depth, insideLogger()),
             call.contextVariant ? std::string_view() : call.transactionID, call.level->name, &call, {});
}

// Builds one line of time, host, service, transaction ID, caller and level name, then the message,
// separated by single spaces even where a field is empty. The reserve is only an estimate; a
// longer message just grows the string.
void loggerImpl::textFormat(const callerLocation& caller, std::string_view transactionID, std::string_view levelName,
                            const logCall* call, std::string_view message) {
  const std::string& serviceName = config->serviceName();
  std::string line;
  line.reserve(96 + hostName.size() + serviceName.size() + transactionID.size() + levelName.size() +
               (call != nullptr ? call->format.text.size() + call->errorCode.size() + 32 : message.size()));
  formatTime(line, clockFunc());
  line.push_back(' ');
  line.append(hostName);
  line.push_back(' ');
  line.append(serviceName);
  line.push_back(' ');
  line.append(transactionID);
  line.push_back(' ');
  appendTextCaller(line, caller);
  line.push_back(' ');
  line.append(levelName);
  line.push_back(' ');
  const std::size_t start = line.size();
  if (call != nullptr) {
    appendMessage(line, *call);
  } else {
    line.append(message);
  }
  // Exactly one newline ends each line: a message already ending in '\n' gets none added, and an
  // empty message gets one.
  if (line.size() == start || line.back() != '\n') line.push_back('\n');
  (void)writer->Write(line);  // a failed write is not reported
}

void loggerImpl::jsonFormat(const SourceLocation& where, int depth, const logger::LogLevel& level, LogContent content) {
  if (logger == nullptr) return;  // no structured output could be built
  const timeutil::Time now = clockFunc();
  const Severity severity = severityOf(level);
  // Check runs before any encoding, so a filtered record costs no formatting; a null structured
  // logger likewise writes nothing.
  if (!logger->Check(severity, now)) return;
  content.Event.Date = now;
  content.Event.LogLevel = std::string(trimSpace(level.name));
  std::string record = "{";
  ObjectEncoder enc(record, ObjectEncoder::Mode::kRecord);
  const callerLocation caller = resolveCaller(where, depth, insideLogger());
  if (caller.known) {
    // The record path comes from shortRecordPath, which drops the leading '/' that shortTextPath
    // keeps: "/a/b.cpp" becomes "a/b.cpp".
    std::string text(shortRecordPath(caller.file));
    text.push_back(':');
    appendDecimal(text, caller.line, 0);
    enc.AddString("Caller", text);
  }
  enc.AddObject("Event", content.Event);
  enc.AddObject("Host", host);
  enc.AddObject("Service", service);
  enc.AddObject("Resource", content.Resource);
  record.append("}\n");
  logger->Write(severity, record, now);
}

void loggerImpl::logEvent(const contextutil::Context* c, logger::Event event, const SourceLocation& where) {
  LogContent content;
  content.Event = std::move(event);
  content.Resource = contextutil::getResourceFromContext(c, "");
  const int depth = config->calldepth();
  if (config->isJSON()) {
    // In JSON mode the event's own LogLevel text becomes a level of order 0, which jsonFormat maps
    // to a severity.
    const logger::LogLevel level{0, content.Event.LogLevel, ""};
    jsonFormat(where, depth, level, std::move(content));
    return;
  }
  const std::optional<std::string> plain = PlainJSON(content);
  // In text mode the whole content is rendered as plain JSON, falling back to %+v when PlainJSON
  // yields nothing, and written with no transaction ID.
  const std::string message = plain ? *plain : format::Sprintf("%+v", content);
  textFormat(resolveCaller(where, depth, insideLogger()), "", content.Event.LogLevel, nullptr, message);
}

std::pair<std::shared_ptr<Log>, varnel::Error> Create(const Config& config) { return createIn(theRegistry(), config); }

// Replaces the whole Config rather than merging, then rebuilds in the order setOutput,
// fillService, buildStructured, refreshLevel; the host name is kept from creation. Unlike createIn
// it does not call setLogFormat, so an empty LogFormat stays empty.
std::pair<std::shared_ptr<Log>, varnel::Error> Update(const Config& given) {
  registry& loggers = theRegistry();
  auto config = std::make_shared<Config>(given.Clone());
  const std::string name = config->name();
  const auto it = loggers.find(name);
  if (it == loggers.end()) return createIn(loggers, *config);
  loggerImpl& l = *it->second;
  l.config = config;
  l.setOutput();
  l.fillService();
  l.buildStructured();
  l.refreshLevel();
  return {it->second, nullptr};
}

std::shared_ptr<Log> GetViaName(std::string_view name) {
  registry& loggers = theRegistry();
  const std::string processName = processNameFunc();
  // An empty name stands for the executable's base name, taken from processNameFunc.
  const std::string wanted = name.empty() ? processName : std::string(name);
  if (const auto it = loggers.find(wanted); it != loggers.end()) return it->second;
  // Only the executable's own name is created on demand, from a default Config; any other unknown
  // name reaches FatalStop.
  if (wanted == processName) return createIn(loggers, Config{}).first;
  FatalStop(format::Sprintf("logger with Name: %s does not exist", wanted));
}

std::shared_ptr<Log> Get() { return GetViaName(""); }

}  // namespace varnel::logger
