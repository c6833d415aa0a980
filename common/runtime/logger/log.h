// Log: the logging interface every component writes through.
//
// Obtain the process's logger with logger::Get() (logger.h). Each call names
// its level and takes a transaction ID (empty outside a request), an error
// code for Error and Fatal, a printf-style format (common/format) and any
// number of arguments of any printable type:
//
//   log->Info(txid, "report sent to %s", path);
//   log->Error("", "ErrConfigReading", "Failed to Read Configuration :: %+v", err);
//
// The error code, a space and the format are joined before the arguments are
// substituted, so a placeholder inside the code consumes an argument. The C
// variants take a request context instead of a transaction ID; the WithLevel
// variants take an extra depth that moves the reported caller outward by that
// many call levels (negative: a location inside the logger). The caller's
// file and line are captured where the call is written.
//
// A call below the logger's level returns after one comparison: nothing is
// formatted, looked up or allocated. No call fails or ends the process;
// Fatal only logs.
#ifndef VARNEL_COMMON_RUNTIME_LOGGER_LOG_H_
#define VARNEL_COMMON_RUNTIME_LOGGER_LOG_H_

#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "common/contextutil/context.h"
#include "common/exception/error.h"
#include "common/format/format.h"
#include "common/runtime/logger/level.h"
#include "common/runtime/logger/location.h"
#include "common/runtime/logger/records.h"
#include "common/runtime/logger/writer.h"

namespace varnel::logger {

// A format text together with the place in the source where it is written.
// Made implicitly from the format argument of a log call, so the default
// arguments record the caller's file and line.
struct FormatAt {
  template <class S>
  requires std::convertible_to<const S&, std::string_view> FormatAt(
      const S& format,  // NOLINT(google-explicit-constructor): implicit by design
      const char* file = __builtin_FILE(), unsigned line = __builtin_LINE())
  noexcept : text(format), where{file, line} {}

  std::string_view text;
  SourceLocation where;
};

class loggerImpl;

// Changes a logger derived with Log::With.
class Option {
 public:
  virtual ~Option() = default;
  virtual void apply(loggerImpl& logger) const = 0;
};

// One log call, as the templates hand it to the output path.
struct logCall {
  const logger::LogLevel* level;
  std::string_view transactionID;
  const contextutil::Context* ctx;  // the C variants' context, else nullptr
  bool contextVariant;
  int32_t extraDepth;
  bool hasErrorCode;
  std::string_view errorCode;
  FormatAt format;
  std::span<const format::Arg> args;
};

// Orders of the predefined levels, for the inline level filter.
inline constexpr int32_t kFatalOrder = 10;
inline constexpr int32_t kErrorOrder = 20;
inline constexpr int32_t kWarnOrder = 30;
inline constexpr int32_t kInfoOrder = 40;
inline constexpr int32_t kDebugOrder = 50;
inline constexpr int32_t kTraceOrder = 60;

class Log {
 public:
  virtual ~Log() = default;

#define VARNEL_LOG_PLAIN(Name, Order, Level)                                                                    \
  template <class... A>                                                                                         \
  void Name(std::string_view transactionID, FormatAt format, const A&... args) {                                \
    if (effectiveOrder_ < (Order)) return;                                                                      \
    const std::array<format::Arg, sizeof...(A)> list{format::Arg(args)...};                                     \
    output({&logger::LogLevel::Level, transactionID, nullptr, false, 0, false, {}, format, list});              \
  }                                                                                                             \
  template <class... A>                                                                                         \
  void Name##C(const contextutil::Context& ctx, FormatAt format, const A&... args) {                            \
    if (effectiveOrder_ < (Order)) return;                                                                      \
    const std::array<format::Arg, sizeof...(A)> list{format::Arg(args)...};                                     \
    output({&logger::LogLevel::Level, {}, &ctx, true, 0, false, {}, format, list});                             \
  }                                                                                                             \
  template <class... A>                                                                                         \
  void Name##WithLevel(std::string_view transactionID, int32_t extraDepth, FormatAt format, const A&... args) { \
    if (effectiveOrder_ < (Order)) return;                                                                      \
    const std::array<format::Arg, sizeof...(A)> list{format::Arg(args)...};                                     \
    output({&logger::LogLevel::Level, transactionID, nullptr, false, extraDepth, false, {}, format, list});     \
  }

#define VARNEL_LOG_CODED(Name, Order, Level)                                                                      \
  template <class... A>                                                                                           \
  void Name(std::string_view transactionID, std::string_view errorCode, FormatAt format, const A&... args) {      \
    if (effectiveOrder_ < (Order)) return;                                                                        \
    const std::array<format::Arg, sizeof...(A)> list{format::Arg(args)...};                                       \
    output({&logger::LogLevel::Level, transactionID, nullptr, false, 0, true, errorCode, format, list});          \
  }                                                                                                               \
  template <class... A>                                                                                           \
  void Name##C(const contextutil::Context& ctx, std::string_view errorCode, FormatAt format, const A&... args) {  \
    if (effectiveOrder_ < (Order)) return;                                                                        \
    const std::array<format::Arg, sizeof...(A)> list{format::Arg(args)...};                                       \
    output({&logger::LogLevel::Level, {}, &ctx, true, 0, true, errorCode, format, list});                         \
  }                                                                                                               \
  template <class... A>                                                                                           \
  void Name##WithLevel(std::string_view transactionID, int32_t extraDepth, std::string_view errorCode,            \
                       FormatAt format, const A&... args) {                                                       \
    if (effectiveOrder_ < (Order)) return;                                                                        \
    const std::array<format::Arg, sizeof...(A)> list{format::Arg(args)...};                                       \
    output({&logger::LogLevel::Level, transactionID, nullptr, false, extraDepth, true, errorCode, format, list}); \
  }

  // Debug, DebugC, DebugWithLevel: level DEBUG.
  VARNEL_LOG_PLAIN(Debug, kDebugOrder, DEBUG)
  // Error, ErrorC, ErrorWithLevel: level ERROR; message "<code> <format>".
  VARNEL_LOG_CODED(Error, kErrorOrder, ERROR)
  // Fatal, FatalC, FatalWithLevel: level FATAL; only logs.
  VARNEL_LOG_CODED(Fatal, kFatalOrder, FATAL)
  // Info, InfoC, InfoWithLevel: level INFO.
  VARNEL_LOG_PLAIN(Info, kInfoOrder, INFO)
  // Trace, TraceC, TraceWithLevel: level TRACE.
  VARNEL_LOG_PLAIN(Trace, kTraceOrder, TRACE)
  // Warn, WarnC, WarnWithLevel: level WARN.
  VARNEL_LOG_PLAIN(Warn, kWarnOrder, WARN)

#undef VARNEL_LOG_PLAIN
#undef VARNEL_LOG_CODED

  // Logs `event` with the identifiers of `ctx`, whatever the logger's level:
  // a JSON logger writes it as a structured record of severity info; a text
  // logger writes its plain JSON form as a text line whose level column is
  // the event's LogLevel as it stands.
  // (The last two parameters record the caller; leave them out.)
  void LogEvent(const contextutil::Context& ctx, logger::Event event, const char* file = __builtin_FILE(),
                unsigned line = __builtin_LINE()) {
    logEvent(&ctx, std::move(event), SourceLocation{file, line});
  }

  // The current text writer.
  virtual std::shared_ptr<WriteCloser> GetWriter() = 0;

  // The effective level: the configured one, or INFO when it is unset.
  virtual logger::LogLevel LogLevel() const = 0;

  // Closes the current text writer and writes text lines to `writer` from
  // now on (wrapped in nopCloser, so the logger never closes it). Structured
  // records keep their own output.
  virtual void SetWriter(std::shared_ptr<Writer> writer) = 0;

  // Flushes the structured logger; nullptr when there is nothing to flush.
  virtual varnel::Error Sync() = 0;

  // A new logger sharing this one's writers, with its own copy of the
  // configuration, changed by `options` in order. It is not registered.
  virtual std::shared_ptr<Log> With(const std::vector<std::shared_ptr<const Option>>& options) = 0;

 protected:
  // The order of the effective level; kept by the implementation.
  int32_t effectiveOrder_ = kInfoOrder;

  virtual void output(const logCall& call) = 0;
  virtual void logEvent(const contextutil::Context* ctx, logger::Event event, const SourceLocation& where) = 0;
};

}  // namespace varnel::logger

#endif  // VARNEL_COMMON_RUNTIME_LOGGER_LOG_H_
