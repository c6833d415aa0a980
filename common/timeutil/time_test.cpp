/*
 * Tests for the timeutil functions: the zero time, RFC 3339 and RFC 1123Z parsing and formatting,
 * calendar arithmetic checked against gmtime_r, the clock and local zone, and printing through
 * format::Sprintf. Each test stands alone. Every parse result is checked for a null error before
 * its time is used, so a failed parse stops that test instead of comparing a zero time.
 */
#include "common/timeutil/time.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cstdint>
#include <random>
#include <string>

#include "common/format/format.h"

namespace varnel::timeutil {
namespace {

// The zero time is also the value a default-constructed Time holds, so files that never set a time
// format as "0001-01-01T00:00:00Z".
TEST(TimeTest, ZeroTime) {
  const Time zero;
  EXPECT_TRUE(zero.IsZero());
  EXPECT_EQ(zero.seconds, -62135596800);
  EXPECT_EQ(FormatRFC3339(zero), "0001-01-01T00:00:00Z");
  const ParseResult back = ParseRFC3339("0001-01-01T00:00:00Z");
  ASSERT_EQ(back.error, nullptr);
  EXPECT_TRUE(back.time.IsZero());
  EXPECT_EQ(back.time, zero);
  EXPECT_TRUE(InOffset(zero, 3600).IsZero());  // the same instant in another zone
  // IsZero needs nanos == 0 as well, so one nanosecond past the zero instant no longer counts as
  // "never".
  EXPECT_FALSE(FromUnix(kZeroUnixSeconds, 1).IsZero());
  EXPECT_FALSE(Now().IsZero());
}

TEST(TimeTest, RFC3339RoundTrips) {
  // Each text is already in the form the formatter writes: no trailing zeros in the fraction, and
  // "Z" only for offset 0. That lets parse-then-format give back the same string. "-00:30" checks
  // the sign when the offset hour is zero, and "+23:59" is the largest offset the parser takes.
  for (const char* text : {
           "0001-01-01T00:00:00Z",
           "0000-01-01T00:00:00Z",
           "1970-01-01T00:00:00Z",
           "1969-12-31T23:59:59.5-08:00",
           "2024-03-05T14:07:09.042117Z",
           "2024-02-29T23:59:59.999999999+05:30",
           "2000-02-29T12:00:00.000000001-00:30",
           "9999-12-31T23:59:59.1+23:59",
       }) {
    const ParseResult r = ParseRFC3339(text);
    // The streamed message is only built when the assertion fails, that is when r.error is
    // non-null, so the dereference runs only then.
    ASSERT_EQ(r.error, nullptr) << text << ": " << r.error->Error();
    EXPECT_EQ(FormatRFC3339(r.time), text);
  }
}

TEST(TimeTest, RFC3339Values) {
  const ParseResult utc = ParseRFC3339("2024-03-05T14:07:09Z");
  ASSERT_EQ(utc.error, nullptr);
  EXPECT_EQ(utc.time, (Time{1709647629, 0, 0}));

  // The same instant written in a negative offset keeps that offset.
  const ParseResult west = ParseRFC3339("2024-03-05T06:07:09.25-08:00");
  ASSERT_EQ(west.error, nullptr);
  // 06:07:09 at -08:00 is 14:07:09 UTC, so the seconds match the UTC case and the offset is
  // -28800.
  EXPECT_EQ(west.time, (Time{1709647629, 250000000, -8 * 3600}));
  // operator== also compares offsets, so SameInstant is the check that ignores how the instant is
  // shown.
  EXPECT_TRUE(SameInstant(west.time, Time{1709647629, 250000000, 0}));
  EXPECT_EQ(FormatRFC3339(InUTC(west.time)), "2024-03-05T14:07:09.25Z");

  // Lower-case separators, a one-digit fraction, and digits past the ninth.
  const ParseResult lower = ParseRFC3339("2024-03-05t14:07:09.5z");
  ASSERT_EQ(lower.error, nullptr);
  EXPECT_EQ(lower.time, (Time{1709647629, 500000000, 0}));
  const ParseResult long_fraction = ParseRFC3339("2024-03-05T14:07:09.1234567891234Z");
  ASSERT_EQ(long_fraction.error, nullptr);
  // Thirteen fraction digits parse without error, and only the first nine end up in nanos.
  EXPECT_EQ(long_fraction.time.nanos, 123456789);
}

TEST(TimeTest, FractionIsTrimmed) {
  struct {
    std::int32_t nanos;
    const char* want;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {120000000, "1970-01-01T00:00:00.12Z"},
      {1, "1970-01-01T00:00:00.000000001Z"},
      {999999999, "1970-01-01T00:00:00.999999999Z"},
      {42117000, "1970-01-01T00:00:00.042117Z"},
  };
  // 42117000 nanos is first written as nine digits, "042117000", and then loses its trailing
  // zeros, which gives ".042117".
  for (const auto& c : cases) EXPECT_EQ(FormatRFC3339(Time{0, c.nanos, 0}), c.want);
  EXPECT_EQ(FormatRFC3339(Time{0, 0, 3600}), "1970-01-01T01:00:00+01:00");
  // The offset moves the wall clock shown: 0 - 34200 seconds is 14:30 on the previous day.
  EXPECT_EQ(FormatRFC3339(Time{0, 0, -(9 * 3600 + 30 * 60)}), "1969-12-31T14:30:00-09:30");
}

// Two message shapes are checked. A text that does not match the layout names the layout and the
// text still unread. A text that matches but has a field out of range names only the field.
TEST(TimeTest, RFC3339Rejects) {
  struct {
    const char* text;
    const char* message;  // the full error message, or nullptr to check only failure
  } cases[] = {
      {"", R"(parsing time "" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "2006")"},
      {"x", R"(parsing time "x" as "2006-01-02T15:04:05Z07:00": cannot parse "x" as "2006")"},
      {"2024-13-01T00:00:00Z", R"(parsing time "2024-13-01T00:00:00Z": month out of range)"},
      {"2024-00-01T00:00:00Z", R"(parsing time "2024-00-01T00:00:00Z": month out of range)"},
      {"2023-02-29T00:00:00Z", R"(parsing time "2023-02-29T00:00:00Z": day out of range)"},
      {"1900-02-29T00:00:00Z", nullptr},
      {"2024-04-31T00:00:00Z", nullptr},
      {"2024-03-00T00:00:00Z", nullptr},
      {"2024-03-32T00:00:00Z", nullptr},
      {"2024-03-05T24:00:00Z", R"(parsing time "2024-03-05T24:00:00Z": hour out of range)"},
      {"2024-03-05T23:60:00Z", nullptr},
      {"2024-03-05T23:59:60Z", R"(parsing time "2024-03-05T23:59:60Z": second out of range)"},
      {"2024-03-05T14:07:09+24:00", nullptr},
      {"2024-03-05T14:07:09+05:60", nullptr},
      {"2024-03-05T14:07:09+0530", nullptr},
      {"2024-03-05T14:07:09",
       R"(parsing time "2024-03-05T14:07:09" as "2006-01-02T15:04:05Z07:00": cannot parse "" as "Z07:00")"},
      {"2024-03-05T14:07:09.Z", nullptr},
      {"2024-03-05T14:07:09Zx", R"(parsing time "2024-03-05T14:07:09Zx": extra text: "x")"},
      {"2024-03-05 14:07:09Z",
       R"(parsing time "2024-03-05 14:07:09Z" as "2006-01-02T15:04:05Z07:00": cannot parse " 14:07:09Z" as "T")"},
      {"2024-3-05T14:07:09Z", nullptr},
      {" 2024-03-05T14:07:09Z", nullptr},
      {"2024-03-05T14:07:09\xff",
       R"(parsing time "2024-03-05T14:07:09\xff" as "2006-01-02T15:04:05Z07:00": cannot parse "\xff" as "Z07:00")"},
      {"12024-03-05T14:07:09Z", nullptr},
  };
  for (const auto& c : cases) {
    const ParseResult r = ParseRFC3339(c.text);
    // Every rejection must also leave the zero time in the result, never a partly filled one.
    ASSERT_NE(r.error, nullptr) << c.text;
    EXPECT_TRUE(r.time.IsZero()) << c.text;
    if (c.message != nullptr) {
      EXPECT_EQ(r.error->Error(), c.message);
    }
  }
}

TEST(TimeTest, RFC1123Z) {
  const ParseResult build = ParseRFC1123Z("Wed, 01 Apr 2026 10:39:40 +0000");
  ASSERT_EQ(build.error, nullptr);
  // The RFC 1123Z reader gives the same seconds the RFC 3339 reader would for that UTC wall clock.
  EXPECT_EQ(build.time, (Time{1775039980, 0, 0}));
  EXPECT_EQ(FormatRFC3339(build.time), "2026-04-01T10:39:40Z");

  const ParseResult west = ParseRFC1123Z("Mon, 02 Jan 2006 15:04:05 -0700");
  ASSERT_EQ(west.error, nullptr);
  EXPECT_EQ(west.time, (Time{1136239445, 0, -7 * 3600}));
  EXPECT_EQ(FormatRFC1123Z(west.time), "Mon, 02 Jan 2006 15:04:05 -0700");
  EXPECT_EQ(FormatRFC3339(west.time), "2006-01-02T15:04:05-07:00");

  // The day and month names are matched in any case, a fraction after the seconds is read, and
  // "+0130" becomes a 5400-second offset, which RFC 3339 writes as "+01:30".
  const ParseResult lower = ParseRFC1123Z("wed, 01 APR 2026 10:39:40.5 +0130");
  ASSERT_EQ(lower.error, nullptr);
  EXPECT_EQ(FormatRFC3339(lower.time), "2026-04-01T10:39:40.5+01:30");

  // These fail for a one-digit day, an unknown month or weekday, a named zone, a colon in the
  // offset, a missing zone, 31 April, or RFC 3339 text.
  for (const char* bad : {
           "",
           "Wed, 1 Apr 2026 10:39:40 +0000",
           "Wed, 01 Foo 2026 10:39:40 +0000",
           "Xyz, 01 Apr 2026 10:39:40 +0000",
           "Wed, 01 Apr 2026 10:39:40 UTC",
           "Wed, 01 Apr 2026 10:39:40 +00:00",
           "Wed, 01 Apr 2026 10:39:40",
           "Wed, 31 Apr 2026 10:39:40 +0000",
           "2026-04-01T10:39:40Z",
       }) {
    const ParseResult r = ParseRFC1123Z(bad);
    EXPECT_NE(r.error, nullptr) << bad;
  }
  EXPECT_EQ(
      ParseRFC1123Z("Wed, 01 Foo 2026 10:39:40 +0000").error->Error(),
      R"(parsing time "Wed, 01 Foo 2026 10:39:40 +0000" as "Mon, 02 Jan 2006 15:04:05 -0700": cannot parse "Foo 2026 10:39:40 +0000" as "Jan")");
}

TEST(TimeTest, CivilFieldsMatchTheCLibrary) {
  // Hand-made calendar arithmetic against gmtime_r over years 0..9999.
  std::mt19937_64 rng(12345);
  // The bounds are 0000-01-01T00:00:00Z and 9999-12-31T23:59:59Z, so year 0 and the leap-year
  // century rules are both covered.
  std::uniform_int_distribution<std::int64_t> secs(-62167219200, 253402300799);
  for (int i = 0; i < 20000; ++i) {
    const std::int64_t s = secs(rng);
    const time_t tt = static_cast<time_t>(s);
    struct tm tm;
    ASSERT_NE(gmtime_r(&tt, &tm), nullptr);
    // An odd nanos value checks that nanoseconds pass through Civil unchanged.
    const Time t{s, 7, 0};
    const Civil c = ToCivil(t);
    ASSERT_EQ(c.year, tm.tm_year + 1900) << s;
    ASSERT_EQ(c.month, tm.tm_mon + 1) << s;
    ASSERT_EQ(c.day, tm.tm_mday) << s;
    ASSERT_EQ(c.hour, tm.tm_hour) << s;
    ASSERT_EQ(c.minute, tm.tm_min) << s;
    ASSERT_EQ(c.second, tm.tm_sec) << s;
    ASSERT_EQ(c.nanos, 7);
    ASSERT_EQ(Weekday(t), tm.tm_wday) << s;
    // FromCivil reads the fields at offset 0, the same offset as t, so the round trip must give
    // equal Times, offset included.
    ASSERT_EQ(FromCivil(c), t) << s;
  }
}

TEST(TimeTest, CivilInOwnOffset) {
  // 00:30 UTC on 1 January 1970 is still 1969 one hour west.
  const Civil c = ToCivil(Time{1800, 0, -3600});
  EXPECT_EQ(c.year, 1969);
  EXPECT_EQ(c.month, 12);
  EXPECT_EQ(c.day, 31);
  EXPECT_EQ(c.hour, 23);
  EXPECT_EQ(c.minute, 30);
  // Out-of-range fields are carried.
  EXPECT_EQ(FormatRFC3339(FromCivil(Civil{2023, 14, 1, 0, 0, 0, 0})), "2024-02-01T00:00:00Z");
  // A negative nanos value borrows a second: seconds -1, nanos 999999999.
  EXPECT_EQ(FormatRFC3339(FromUnix(0, -1)), "1969-12-31T23:59:59.999999999Z");
  // 2500000000 nanos carries 2 seconds and leaves 500000000.
  EXPECT_EQ(FormatRFC3339(FromUnix(0, 2500000000)), "1970-01-01T00:00:02.5Z");
  // Years past 9999 are written in full.
  EXPECT_EQ(FormatRFC3339(FromCivil(Civil{10000, 1, 1, 0, 0, 0, 0})), "10000-01-01T00:00:00Z");
}

TEST(TimeTest, DaysInMonth) {
  EXPECT_EQ(DaysIn(2024, 2), 29);
  EXPECT_EQ(DaysIn(2023, 2), 28);
  // 1900 is a century not divisible by 400, so it is not a leap year; 2000 and year 0 are.
  EXPECT_EQ(DaysIn(1900, 2), 28);
  EXPECT_EQ(DaysIn(2000, 2), 29);
  EXPECT_EQ(DaysIn(0, 2), 29);
  EXPECT_EQ(DaysIn(2023, 4), 30);
  EXPECT_EQ(DaysIn(2023, 12), 31);
  // A month outside 1..12 gives 0 days rather than an error.
  EXPECT_EQ(DaysIn(2023, 13), 0);
}

TEST(TimeTest, NowAndLocalZone) {
  const Time now = Now();
  EXPECT_EQ(now.offset, 0);
  EXPECT_GE(now.nanos, 0);
  EXPECT_LT(now.nanos, 1000000000);
  // Two seconds of slack allow for the clock ticking between the two reads.
  EXPECT_LE(std::llabs(now.seconds - static_cast<std::int64_t>(time(nullptr))), 2);

  const Time local = NowLocal();
  const time_t tt = static_cast<time_t>(local.seconds);
  struct tm tm;
  ASSERT_NE(localtime_r(&tt, &tm), nullptr);
  // The local offset must equal what localtime_r reports for the same seconds, so the hour
  // computed by hand matches tm_hour.
  EXPECT_EQ(local.offset, tm.tm_gmtoff);
  EXPECT_EQ(ToCivil(local).hour, tm.tm_hour);
}

TEST(TimeTest, PrintsReadably) {
  EXPECT_EQ(format::Sprintf("%v", Time{1709647629, 42117000, 0}), "2024-03-05 14:07:09.042117 +0000 UTC");
  EXPECT_EQ(format::Sprintf("%s", Time{1709647629, 0, 7200}), "2024-03-05 16:07:09 +0200 +0200");
  // An unsupported verb still prints the value, in the %v form, inside the formatter's %!d(...)
  // wrapper.
  EXPECT_EQ(format::Sprintf("%d", Time{}), "%!d(timeutil::Time=0001-01-01 00:00:00 +0000 UTC)");
}

}  // namespace
}  // namespace varnel::timeutil
