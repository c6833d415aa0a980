/*
 * Exercises the logger registry and both output paths through the LoggerTest fixture, whose Make,
 * Impl, memory_ and now_ come from test_support.h. Most cases register loggers under a unique
 * name, because registry entries persist across tests and a repeated name returns the earlier
 * logger with an error. Lines are checked against a fixed time and the host edge-node-4, and
 * caller positions are captured with __LINE__ just before each call.
 */
#include "common/runtime/logger/logger.h"

#include <fcntl.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/runtime/logger/location.h"
#include "common/runtime/logger/rotating_writer.h"
#include "common/runtime/logger/test_support.h"

namespace varnel::logger {
namespace {

using testing::FixedTime;
using testing::LoggerTest;

// The header of a line of logger "VARNEL" on edge-node-4 at FixedTime().
std::string Header(std::string_view txid, unsigned line, std::string_view level) {
  // Follows textFormat's field order; the level is passed already padded to its six-character
  // column.
  return "2024/03/05 14:07:09.042117 edge-node-4 VARNEL " + std::string(txid) +
         " logger/logger_test.cpp:" + std::to_string(line) + ": " + std::string(level) + " ";
}

// Each case builds a fresh logger, emits one call of every level and reads the six-character level
// column after the caller; a default LogLevel, whose name is empty, behaves as INFO. Fatal here
// only writes its line.
TEST_F(LoggerTest, LevelFilter) {
  struct Case {
    LogLevel level;
    std::vector<std::string> written;  // level columns of the lines written
  };
  const std::vector<Case> cases = {
      {LogLevel::OFF, {}},
      {LogLevel::FATAL, {"FATAL "}},
      {LogLevel::ERROR, {"ERROR ", "FATAL "}},
      {LogLevel::WARN, {"WARN  ", "ERROR ", "FATAL "}},
      {LogLevel::INFO, {"INFO  ", "WARN  ", "ERROR ", "FATAL "}},
      {LogLevel(), {"INFO  ", "WARN  ", "ERROR ", "FATAL "}},
      {LogLevel::DEBUG, {"DEBUG ", "INFO  ", "WARN  ", "ERROR ", "FATAL "}},
      {LogLevel::TRACE, {"TRACE ", "DEBUG ", "INFO  ", "WARN  ", "ERROR ", "FATAL "}},
  };
  int n = 0;
  for (const Case& c : cases) {
    memory_->Clear();
    Config config;
    config.Name = "filter-" + std::to_string(n++);
    config.LogLevel = c.level;
    auto log = Make(config);
    EXPECT_EQ(log->LogLevel(), c.level.name.empty() ? LogLevel::INFO : c.level);
    log->Trace("", "t");
    log->Debug("", "d");
    log->Info("", "i");
    log->Warn("", "w");
    log->Error("", "E", "e");
    log->Fatal("", "F", "f");  // only logs: the test goes on
    std::vector<std::string> columns;
    for (const std::string& line : memory_->Writes()) {
      const std::size_t at = line.find(".cpp:");
      // The level column begins after the first space following ".cpp:", that is, after the caller
      // field.
      columns.push_back(line.substr(line.find(' ', at) + 1, 6));
    }
    EXPECT_EQ(columns, c.written) << c.level.value;
  }
}

// Update keeps the same logger object; switching to DISCARD replaces memory_, so the second Debug
// is lost until SetWriter puts memory_ back.
TEST_F(LoggerTest, UpdateChangesTheFilterAndTheWriter) {
  Config config;
  config.Name = "updated";
  auto log = Make(config);
  log->Debug("", "hidden");
  config.LogLevel = LogLevel::DEBUG;
  config.Destination = Destination::DISCARD;
  auto [same, err] = Update(config);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(same, log);
  log->Debug("", "dropped by the new writer");
  log->SetWriter(memory_);
  log->Debug("", "shown");
  ASSERT_EQ(memory_->Writes().size(), 1u);
  EXPECT_TRUE(memory_->Writes()[0].ends_with(" DEBUG  shown\n"));
}

// Covers appendMessage and the line ending: the code joins the format with a space, missing and
// extra arguments leave %!d(MISSING) and %!(EXTRA ...) markers, and a newline is added only when
// absent.
TEST_F(LoggerTest, MessageBuilding) {
  const varnel::Error boom = NewError("boom");
  struct Case {
    std::function<void(Log&)> call;
    std::string message;  // after the level column and its separator
  };
  const std::vector<Case> cases = {
      {[&](Log& l) { l.Error("", "Unable to Parse Data", "Error in GetCheckSumConfig file %v", boom); },
       "Unable to Parse Data Error in GetCheckSumConfig file boom\n"},
      {[](Log& l) { l.Error("", "", "no code"); }, " no code\n"},
      {[](Log& l) { l.Fatal("", "code-%d", "value %s", 7, "x"); }, "code-7 value x\n"},
      {[](Log& l) { l.Info("", "%s and %d", "a"); }, "a and %!d(MISSING)\n"},
      {[](Log& l) { l.Warn("", "extra", 5); }, "extra%!(EXTRA int=5)\n"},
      {[](Log& l) { l.Info("", "ends\n"); }, "ends\n"},
      {[](Log& l) { l.Info("", "two\nlines"); }, "two\nlines\n"},
      {[](Log& l) { l.Info("", ""); }, "\n"},
      {[](Log& l) {
         l.Info("", "100%% %v %+v", std::vector<int>{1, 2}, LogLevel::WARN);
       },
       "100% [1 2] {order:30 name:WARN   value:\"WARN\"}\n"},
  };
  Config config;
  config.Name = "messages";
  auto log = Make(config);
  for (const Case& c : cases) {
    memory_->Clear();
    c.call(*log);
    ASSERT_EQ(memory_->Writes().size(), 1u);
    const std::string& line = memory_->Writes()[0];
    const std::size_t level = line.find(' ', line.find(".cpp:"));
    // Adding 8 skips the space, the six-character level column and its trailing separator.
    EXPECT_EQ(line.substr(level + 8), c.message) << line;
  }
  // The empty error code leaves three spaces after ERROR.
  memory_->Clear();
  log->Error("", "", "x");
  EXPECT_NE(memory_->Writes()[0].find(" ERROR   x\n"), std::string::npos);
}

// The first three calls compare whole lines with Header. The loop swaps now_ to check the
// 27-character time field: four-digit padding of year 987, truncated nanoseconds, and an offset
// time written in UTC.
TEST_F(LoggerTest, TextLineLayout) {
  Config config;
  config.Name = "layout";
  auto log = Make(config);

  // __LINE__ + 1 names the line of the following call, which is the caller the logger must report.
  const unsigned l1 = __LINE__ + 1;
  log->Info("7d3f0a2b", "report sent");
  const unsigned l2 = __LINE__ + 1;
  log->Warn("", "no transaction");
  contextutil::contextData data;
  data.TransactionID = "X";
  const contextutil::Context ctx = contextutil::WithContextData({}, data);
  const unsigned l3 = __LINE__ + 1;
  log->ErrorC(ctx, "C", "context");
  ASSERT_EQ(memory_->Writes().size(), 3u);
  EXPECT_EQ(memory_->Writes()[0], Header("7d3f0a2b", l1, "INFO  ") + "report sent\n");
  EXPECT_EQ(memory_->Writes()[1], Header("", l2, "WARN  ") + "no transaction\n");
  // The context variants never print a transaction ID.
  EXPECT_EQ(memory_->Writes()[2], Header("", l3, "ERROR ") + "C context\n");

  struct Case {
    timeutil::Time time;
    std::string text;
  };
  const Case times[] = {
      {timeutil::FromUnix(1709647629, 42117999), "2024/03/05 14:07:09.042117 "},
      {timeutil::FromCivil({987, 1, 2, 3, 4, 5, 9999}), "0987/01/02 03:04:05.000009 "},
      {timeutil::FromCivil({2023, 12, 31, 23, 59, 59, 999999999}), "2023/12/31 23:59:59.999999 "},
      // A time in another zone is written in UTC.
      {timeutil::FromCivil({2024, 1, 1, 1, 30, 0, 0}, 3600), "2024/01/01 00:30:00.000000 "},
  };
  for (const Case& c : times) {
    memory_->Clear();
    now_ = c.time;
    log->Info("", "m");
    EXPECT_EQ(memory_->Writes()[0].substr(0, 27), c.text);
  }
}

// With no host name available, the Config's Filler takes its place, and a Config without one gets
// "-". processNameFunc supplies the default service name, so both lines show "reporter".
TEST_F(LoggerTest, HostFillerAndServiceDefaults) {
  util::SwapGuard<std::function<std::optional<std::string>()>> noHost(util::hostnameSourceFunc,
                                                                      [] { return std::nullopt; });
  util::SwapGuard<std::function<std::string()>> name(processNameFunc, [] { return std::string("reporter"); });
  Config withFiller;
  withFiller.Name = "filler-given";
  withFiller.Filler = "unknown-host";
  withFiller.Destination = Destination::DISCARD;
  auto a = Create(withFiller).first;
  Config noFiller;
  noFiller.Name = "filler-default";
  noFiller.Destination = Destination::DISCARD;
  auto b = Create(noFiller).first;
  a->SetWriter(memory_);
  b->SetWriter(memory_);
  a->Info("t", "m");
  b->Info("t", "m");
  ASSERT_EQ(memory_->Writes().size(), 2u);
  EXPECT_EQ(memory_->Writes()[0].substr(27, 30), "unknown-host reporter t logger");
  EXPECT_EQ(memory_->Writes()[1].substr(27, 19), "- reporter t logger");
}

TEST(LocationTest, ShortPaths) {
  struct Case {
    std::string_view path, text, record;
  };
  const Case cases[] = {
      {"/home/builder/varnel/src/handler/lmi.cpp", "handler/lmi.cpp", "handler/lmi.cpp"},
      {"handler/lmi.cpp", "handler/lmi.cpp", "handler/lmi.cpp"},
      {"x/handler/lmi.cpp", "handler/lmi.cpp", "handler/lmi.cpp"},
      {"lmi.cpp", "lmi.cpp", "lmi.cpp"},
      {"/lmi.cpp", "/lmi.cpp", "/lmi.cpp"},
      {"/a/b.cpp", "/a/b.cpp", "a/b.cpp"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shortTextPath(c.path), c.text) << c.path;
    EXPECT_EQ(shortRecordPath(c.path), c.record) << c.path;
  }
  callerLocation unknown;
  std::string out;
  appendTextCaller(out, unknown);
  EXPECT_EQ(out, "????:0:");
}

// A component that wraps the logger; with RelativeCallDepth 1 (or an extra
// depth of 1) its own caller is reported.
[[gnu::noinline]] void wrapper(Log& log, int extra) {
  // Extra 0 uses the plain call; any other value is passed as the call's extra depth, which output
  // adds to the configured depth.
  if (extra == 0) {
    log.Info("", "wrapped");
  } else {
    log.InfoWithLevel("", extra, "wrapped");
  }
}

// Depth 0 reports the direct call. A depth of 1, from either RelativeCallDepth or the extra
// argument, reports the call of wrapper, and depths summing to zero report wrapper's own
// statement.
TEST_F(LoggerTest, ReportedCallerAndDepth) {
  Config direct;
  direct.Name = "depth-0";
  auto log0 = Make(direct);
  Config relative;
  relative.Name = "depth-1";
  relative.RelativeCallDepth = 1;
  auto log1 = Make(relative);
  auto callerOf = [&](std::size_t i) {
    const std::string& line = memory_->Writes().at(i);
    // The caller field is found by its "logger/" prefix and ends at the next space.
    const std::size_t start = line.find(" logger/") + 1;
    return line.substr(start, line.find(' ', start) - start);
  };
  const std::string here = "logger/logger_test.cpp:";

  const unsigned direct_line = __LINE__ + 1;
  log0->Info("", "direct");
  const unsigned relative_line = __LINE__ + 1;
  wrapper(*log1, 0);
  const unsigned extra_line = __LINE__ + 1;
  wrapper(*log0, 1);
  const unsigned both_cancel_line = __LINE__ + 1;
  wrapper(*log1, -1);
  wrapper(*log0, -1);
  EXPECT_EQ(callerOf(0), here + std::to_string(direct_line) + ":");
  EXPECT_EQ(callerOf(1), here + std::to_string(relative_line) + ":");
  EXPECT_EQ(callerOf(2), here + std::to_string(extra_line) + ":");
  // RelativeCallDepth 1 and extra depth -1 cancel out: the statement in wrapper.
  EXPECT_NE(callerOf(3), here + std::to_string(both_cancel_line) + ":");
  EXPECT_TRUE(callerOf(3).starts_with(here)) << callerOf(3);
  // A negative depth reports a place inside the logger.
  EXPECT_TRUE(callerOf(4).starts_with("logger/logger.cpp:")) << callerOf(4);
}

// A second Create under the same name returns the first logger and an error naming the second
// file. None of the second Config applies: the file name and level stay as first set.
TEST_F(LoggerTest, RegistryCreateTwice) {
  Config first;
  first.Name = "twice";
  first.FileName = "first.log";
  first.Destination = Destination::DISCARD;
  auto [a, errA] = Create(first);
  ASSERT_EQ(errA, nullptr);
  Config second;
  second.Name = "twice";
  second.FileName = "second.log";
  second.LogLevel = LogLevel::TRACE;
  auto [b, errB] = Create(second);
  EXPECT_EQ(a, b);
  ASSERT_NE(errB, nullptr);
  EXPECT_EQ(errB->Error(), "LoggerAlreadyInitialized for name :: twice and File :: second.log");
  EXPECT_EQ(Impl(a).config->FileName, "first.log");
  EXPECT_EQ(a->LogLevel(), LogLevel::INFO);
  EXPECT_EQ(GetViaName("twice"), a);
}

TEST_F(LoggerTest, RegistryDefaultLoggerOfTheExecutable) {
  // Overrides the process name and invocation path so the on-demand logger gets known defaults,
  // including a file under /opt/x.
  util::SwapGuard<std::function<std::string()>> name(processNameFunc, [] { return std::string("exe-default"); });
  util::SwapGuard<std::function<std::string()>> dir(util::invocationPathFunc, [] { return std::string("/opt/x"); });
  // Get before any Create makes the executable's logger.
  auto log = Get();
  EXPECT_EQ(GetViaName(""), log);
  EXPECT_EQ(GetViaName("exe-default"), log);
  const Config& c = *Impl(log).config;
  EXPECT_EQ(c.Name, "exe-default");
  EXPECT_EQ(c.LogFormat, "Text");
  EXPECT_EQ(c.Filler, "-");
  EXPECT_EQ(c.ServiceName, "exe-default");
  EXPECT_EQ(c.Destination, Destination::FILE);
  EXPECT_EQ(c.FileName, "/opt/x/exe-default.log");
  EXPECT_EQ(c.MaxSize, 20);
  EXPECT_EQ(c.MaxBackups, 5);
  EXPECT_EQ(c.MaxAge, 30);
  // The FILE destination gets the rotating writer itself rather than a nopCloser wrapper.
  EXPECT_NE(std::dynamic_pointer_cast<RotatingFileWriter>(log->GetWriter()), nullptr);

  // The discarding logger is there from the start and writes nothing.
  auto discard = GetViaName("Discard-Logger");
  ASSERT_NE(discard, nullptr);
  EXPECT_EQ(Impl(discard).config->Destination, Destination::DISCARD);
  auto wrapped = std::dynamic_pointer_cast<nopCloser>(discard->GetWriter());
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->Unwrap(), DiscardWriter());
}

// A JSON logger sends records to the structured logger, not to memory_. After Update with an empty
// LogFormat it writes text lines, and the empty value is kept because Update skips setLogFormat.
TEST_F(LoggerTest, UpdateTurnsAJSONLoggerIntoAText) {
  Config config;
  config.Name = "json-to-text";
  config.LogFormat = "JSON";
  auto log = Make(config);
  log->Info("", "as a record");
  EXPECT_TRUE(memory_->Writes().empty());  // routed to the structured logger
  config.LogFormat = "";
  auto [same, err] = Update(config);
  EXPECT_EQ(same, log);
  EXPECT_EQ(Impl(log).config->LogFormat, "");
  log->SetWriter(memory_);
  log->Info("", "as a line");
  ASSERT_EQ(memory_->Writes().size(), 1u);
  EXPECT_TRUE(memory_->Writes()[0].ends_with(" INFO   as a line\n"));
}

TEST_F(LoggerTest, UpdateOfAnUnknownNameCreates) {
  Config config;
  config.Name = "updated-first";
  config.Destination = Destination::DISCARD;
  auto [log, err] = Update(config);
  EXPECT_EQ(err, nullptr);
  EXPECT_EQ(GetViaName("updated-first"), log);
  EXPECT_EQ(Impl(log).config->LogFormat, "Text");
}

// The option raises the copy's level to TRACE while the source keeps INFO and stays the registered
// one; both share the writer, so exactly one Trace line appears.
TEST_F(LoggerTest, WithMakesAnUnregisteredCopy) {
  struct traceOption final : Option {
    void apply(loggerImpl& l) const override { l.config->LogLevel = LogLevel::TRACE; }
  };
  Config config;
  config.Name = "with-source";
  auto log = Make(config);
  auto derived = log->With({std::make_shared<traceOption>()});
  EXPECT_NE(derived, log);
  EXPECT_EQ(derived->GetWriter(), log->GetWriter());
  derived->Trace("", "from the copy");
  log->Trace("", "not from the source");
  ASSERT_EQ(memory_->Writes().size(), 1u);
  EXPECT_EQ(GetViaName("with-source"), log);
  EXPECT_EQ(log->LogLevel(), LogLevel::INFO);
}

// An unset or unknown destination is stored as FILE and gets the rotating writer, whose file lies
// in a missing directory so nothing is written. MEMORY gets the discarding writer and no
// structured logger.
TEST_F(LoggerTest, Destinations) {
  struct Case {
    Destination given;
    Destination stored;
    std::shared_ptr<Writer> wrapped;  // nullptr: the rotating file writer
    bool structured;
  };
  const Case cases[] = {
      {Destination{0, ""}, Destination::FILE, nullptr, true},
      {Destination{7, "\"STDOUT\""}, Destination::FILE, nullptr, true},
      {Destination::STDOUT, Destination::STDOUT, StdoutWriter(), true},
      {Destination::STDERR, Destination::STDERR, StderrWriter(), true},
      {Destination::DISCARD, Destination::DISCARD, DiscardWriter(), true},
      {Destination::MEMORY, Destination::MEMORY, DiscardWriter(), false},
  };
  int n = 0;
  for (const Case& c : cases) {
    Config config;
    config.Name = "destination-" + std::to_string(n++);
    config.FileName = "/nonexistent/never-written.log";
    config.Destination = c.given;
    auto [log, err] = Create(config);
    ASSERT_EQ(err, nullptr);
    loggerImpl& impl = Impl(log);
    EXPECT_EQ(impl.config->Destination, c.stored) << c.given.value;
    if (c.wrapped == nullptr) {
      EXPECT_NE(std::dynamic_pointer_cast<RotatingFileWriter>(log->GetWriter()), nullptr);
    } else {
      auto wrapper = std::dynamic_pointer_cast<nopCloser>(log->GetWriter());
      ASSERT_NE(wrapper, nullptr);
      EXPECT_EQ(wrapper->Unwrap(), c.wrapped) << c.given.value;
    }
    EXPECT_EQ(impl.logger != nullptr, c.structured) << c.given.value;
    EXPECT_EQ(log->Sync(), nullptr);
  }
  // Replacing standard error's writer leaves standard error open.
  Config config;
  config.Name = "stderr-replaced";
  config.Destination = Destination::STDERR;
  auto log = Create(config).first;
  log->SetWriter(memory_);
  // fcntl on descriptor 2 returns -1 only if it was closed, so this shows that SetWriter closed
  // just the nopCloser.
  EXPECT_NE(::fcntl(2, F_GETFD), -1);
}

// The failing write is dropped silently, and the logger keeps working once the writer is swapped.
TEST_F(LoggerTest, WriteErrorsAreIgnored) {
  struct failing final : Writer {
    varnel::Error Write(std::string_view) override { return NewError("disk full"); }
  };
  Config config;
  config.Name = "failing-writer";
  auto log = Make(config);
  log->SetWriter(std::make_shared<failing>());
  log->Info("", "lost");
  log->SetWriter(memory_);
  log->Info("", "kept");
  EXPECT_EQ(memory_->Writes().size(), 1u);
}

// Runs as a death test because GetViaName stops the process, expecting exit status 2 and the
// message from FatalStop.
TEST(RegistryDeathTest, UnknownNameIsAFatalStop) {
  EXPECT_EXIT(GetViaName("nobody-registered"), ::testing::ExitedWithCode(2),
              "logger with Name: nobody-registered does not exist\n(.|\n)*");
}

}  // namespace
}  // namespace varnel::logger
