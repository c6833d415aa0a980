// A point in time: Unix seconds, nanoseconds and the zone offset it is shown
// in, with the RFC 3339 and RFC 1123 text forms the program reads and writes.
//
// A default-constructed Time is the zero time, 0001-01-01T00:00:00Z, which
// files use for "never". Calendar fields are computed by hand from the Unix
// seconds (proleptic Gregorian calendar), so nothing here depends on the
// locale or calls into the C library's time zone code, except NowLocal() and
// InLocal(), which ask localtime_r for the machine's offset.
#ifndef VARNEL_COMMON_TIMEUTIL_TIME_H_
#define VARNEL_COMMON_TIMEUTIL_TIME_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "common/exception/error.h"
#include "common/format/format.h"

namespace varnel::timeutil {

// Unix seconds of the zero time 0001-01-01T00:00:00Z.
inline constexpr std::int64_t kZeroUnixSeconds = -62135596800;

struct Time {
  std::int64_t seconds = kZeroUnixSeconds;  // since 1970-01-01T00:00:00Z
  std::int32_t nanos = 0;                   // 0..999999999
  std::int32_t offset = 0;                  // zone offset, seconds east of UTC

  // True for the zero time, in whatever offset it is shown.
  bool IsZero() const { return seconds == kZeroUnixSeconds && nanos == 0; }

  // Same instant, same offset.
  friend bool operator==(const Time&, const Time&) = default;
};

// The calendar fields of a Time in its own offset.
struct Civil {
  int year;    // 0..9999 for times that have an RFC 3339 form
  int month;   // 1..12
  int day;     // 1..31
  int hour;    // 0..23
  int minute;  // 0..59
  int second;  // 0..59
  int nanos;   // 0..999999999
};

// The current time in UTC (offset 0), from CLOCK_REALTIME.
Time Now();

// The current time shown in the machine's local zone.
Time NowLocal();

// The same instant shown in UTC, in the machine's local zone, or at
// `offset` seconds east of UTC.
Time InUTC(const Time& t);
Time InLocal(const Time& t);
Time InOffset(const Time& t, std::int32_t offset);

// True when both denote the same instant, whatever their offsets.
bool SameInstant(const Time& a, const Time& b);

// A Time from Unix seconds and nanoseconds; nanoseconds outside 0..999999999
// are carried into the seconds.
Time FromUnix(std::int64_t seconds, std::int64_t nanos = 0, std::int32_t offset = 0);

// The calendar fields of `t` in its own offset.
Civil ToCivil(const Time& t);

// The Time at the calendar fields `c` read in `offset`. Fields out of their
// ranges are normalised (month 13 is January of the next year, and so on).
Time FromCivil(const Civil& c, std::int32_t offset = 0);

// Day of the week of `t` in its own offset: 0 = Sunday .. 6 = Saturday.
int Weekday(const Time& t);

// Number of days in `month` (1..12) of `year`.
int DaysIn(int year, int month);

// Appends `t` in RFC 3339 with nanoseconds: "2006-01-02T15:04:05.999999999Z07:00",
// the fraction without its trailing zeros (none at all when zero), "Z" for
// offset 0, otherwise "+hh:mm" / "-hh:mm". Years outside 0..9999 are written
// with as many digits as they need (and a '-' before negative years); such a
// text does not parse back.
void AppendRFC3339(std::string& out, const Time& t);
std::string FormatRFC3339(const Time& t);

// Appends `t` as RFC 1123 with a numeric zone: "Mon, 02 Jan 2006 15:04:05 -0700".
void AppendRFC1123Z(std::string& out, const Time& t);
std::string FormatRFC1123Z(const Time& t);

// The result of reading a time: the time, or an error and the zero time.
struct ParseResult {
  Time time;
  Error error;  // nullptr on success
};

// Reads an RFC 3339 date and time: "YYYY-MM-DDThh:mm:ss", an optional
// fraction of one or more digits (digits after the ninth are dropped), then
// "Z" or "+hh:mm" / "-hh:mm". 'T' and 'Z' may also be lower case. The result
// keeps the text's offset. Rejects anything else, including out-of-range
// fields (month 13, 30 February, hour 24, second 60, offset hour 24) and
// trailing text, with an error whose message reads like
//   parsing time "2024-13-01T00:00:00Z": month out of range
//   parsing time "x" as "2006-01-02T15:04:05Z07:00": cannot parse "x" as "2006"
ParseResult ParseRFC3339(std::string_view text);

// Reads "Mon, 02 Jan 2006 15:04:05 -0700" (RFC 1123 with a numeric zone;
// day and month names in any letter case; the weekday is not checked against
// the date; an optional fraction after the seconds). Errors as ParseRFC3339.
ParseResult ParseRFC1123Z(std::string_view text);

// Prints a Time for %v and %s as "2006-01-02 15:04:05.999999999 -0700 MST"
// ("+0000 UTC" for offset 0, the numeric offset twice otherwise).
void FormatValue(format::State& state, const Time& t);

}  // namespace varnel::timeutil

#endif  // VARNEL_COMMON_TIMEUTIL_TIME_H_
