/*
 * Tests how levels and destinations are read from JSON and how Config fills its defaults. Unknown
 * words, numbers, null and misplaced blanks must fall back to INFO or FILE rather than fail.
 * Config cases run under ConfigTest, whose members swap in a fixed process name and invocation
 * path so expected file names are predictable.
 */
#include "common/runtime/logger/config.h"

#include <gtest/gtest.h>

#include "common/runtime/logger/level.h"
#include "common/runtime/util/identity.h"
#include "common/runtime/util/swap_guard.h"

namespace varnel::logger {
namespace {

TEST(LevelTest, ReadsJSONNeverFailing) {
  struct Case {
    std::string_view raw;
    const LogLevel& want;
  };
  // Blanks outside the quotes are trimmed and case is ignored, but " debug" keeps its inner blank
  // and "warning" is not a predefined value, so both give INFO; bare debug lacks quotes and gives
  // INFO too.
  const Case cases[] = {
      {"\"debug\"", LogLevel::DEBUG}, {" \t\"Debug\"\n", LogLevel::DEBUG}, {"\"DEBUG\"", LogLevel::DEBUG},
      {"\"off\"", LogLevel::OFF},     {"\"Fatal\"", LogLevel::FATAL},      {"\"error\"", LogLevel::ERROR},
      {"\"warn\"", LogLevel::WARN},   {"\"trace\"", LogLevel::TRACE},      {"\"info\"", LogLevel::INFO},
      {"\" debug\"", LogLevel::INFO}, {"\"warning\"", LogLevel::INFO},     {"5", LogLevel::INFO},
      {"null", LogLevel::INFO},       {"debug", LogLevel::INFO},           {"", LogLevel::INFO},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LogLevel::FromJSON(c.raw), c.want) << c.raw;
    // UnmarshalJSON is checked beside FromJSON so both reading paths agree on every case.
    LogLevel read;
    read.UnmarshalJSON(c.raw);
    EXPECT_EQ(read, c.want) << c.raw;
  }
  EXPECT_EQ(LogLevel::WARN.MarshalJSON(), "\"WARN\"");
  // A default LogLevel has an empty value, which marshals to null.
  EXPECT_EQ(LogLevel().MarshalJSON(), "null");
}

TEST(DestinationTest, ReadsJSONNeverFailing) {
  struct Case {
    std::string_view raw;
    const Destination& want;
  };
  // FromJSON never yields MEMORY, so "memory" in any case reads as FILE.
  const Case cases[] = {
      {"\"stdout\"", Destination::STDOUT},
      {" \"StdErr\" ", Destination::STDERR},
      {"\"discard\"", Destination::DISCARD},
      {"\"file\"", Destination::FILE},
      {"\"memory\"", Destination::FILE},
      {"\"MEMORY\"", Destination::FILE},
      {"2", Destination::FILE},
      {"null", Destination::FILE},
      // U+017F (long s) upper-cases to S.
      {"\"\xC5\xBFtdout\"", Destination::STDOUT},
  };
  for (const Case& c : cases) EXPECT_EQ(Destination::FromJSON(c.raw), c.want) << c.raw;
  EXPECT_EQ(Destination::MEMORY.MarshalJSON(), "\"MEMORY\"");
  // MEMORY shares its order with STDOUT but is a destination of its own.
  EXPECT_NE(Destination::MEMORY, Destination::STDOUT);
  EXPECT_TRUE(Destination::MEMORY.InRange());
}

class ConfigTest : public ::testing::Test {
 protected:
  // The invocation path ends in a slash, so the expected file name relies on CleanPath collapsing
  // the doubled "/" that fileName joins in.
  util::SwapGuard<std::function<std::string()>> name_{processNameFunc, [] { return std::string("reporter"); }};
  util::SwapGuard<std::function<std::string()>> dir_{util::invocationPathFunc,
                                                     [] { return std::string("/opt/agent/plugins/"); }};
};

TEST_F(ConfigTest, DefaultsAreWrittenBack) {
  Config c;
  // A negative MaxSize counts as below 1, so maxSize() replaces it with 20 and stores that.
  c.MaxSize = -3;
  EXPECT_EQ(c.name(), "reporter");
  EXPECT_EQ(c.serviceName(), "reporter");
  EXPECT_EQ(c.filler(), "-");
  EXPECT_EQ(c.fileName(), "/opt/agent/plugins/reporter.log");
  EXPECT_EQ(c.maxSize(), 20);
  EXPECT_EQ(c.maxAge(), 30);
  EXPECT_EQ(c.maxBackups(), 5);
  EXPECT_EQ(c.destination(), Destination::FILE);
  EXPECT_EQ(c.Name, "reporter");
  EXPECT_EQ(c.ServiceName, "reporter");
  EXPECT_EQ(c.Filler, "-");
  EXPECT_EQ(c.FileName, "/opt/agent/plugins/reporter.log");
  EXPECT_EQ(c.MaxSize, 20);
  EXPECT_EQ(c.MaxAge, 30);
  EXPECT_EQ(c.MaxBackups, 5);
  EXPECT_EQ(c.Destination, Destination::FILE);

  // The level default is read, never stored.
  EXPECT_EQ(c.logLevel(), LogLevel::INFO);
  EXPECT_EQ(c.LogLevel, LogLevel());
  EXPECT_EQ(c.calldepth(), 0);
  c.RelativeCallDepth = 2;
  EXPECT_EQ(c.calldepth(), 2);
  c.RelativeCallDepth = -4;
  // A negative depth is clamped to 0, the same as an unset field.
  EXPECT_EQ(c.calldepth(), 0);
}

TEST_F(ConfigTest, FileNameOfOtherLoggersDropsSpaces) {
  Config c;
  c.Name = "Audit Trail";
  EXPECT_EQ(c.fileName(), "/opt/agent/plugins/reporter-AuditTrail.log");
  Config given;
  given.FileName = "logs/own.log";
  // An explicit FileName is returned unchanged, without the invocation directory.
  EXPECT_EQ(given.fileName(), "logs/own.log");
}

TEST_F(ConfigTest, DestinationOutsideRangeBecomesFile) {
  // Orders 0, 7 and -1 lie outside 1 to 4, so FILE replaces them whatever their value text says.
  for (const Destination& d : {Destination{0, ""}, Destination{7, "\"STDOUT\""}, Destination{-1, "\"FILE\""}}) {
    Config c;
    c.Destination = d;
    EXPECT_EQ(c.destination(), Destination::FILE);
  }
  // Only the order is checked: {3, "ODD"} is kept although it matches no predefined destination.
  for (const Destination& d : {Destination::MEMORY, Destination::STDERR, Destination{3, "\"ODD\""}}) {
    Config c;
    c.Destination = d;
    EXPECT_EQ(c.destination(), d);
  }
}

}  // namespace
}  // namespace varnel::logger
