/*
 * Converts between a Time and calendar fields. A Time holds Unix seconds, nanoseconds and an
 * offset in seconds east of UTC. The code formats RFC 3339, RFC 1123 with a numeric zone and a
 * Go-style value text, and it parses the two RFC layouts. Calendar math goes through day counts
 * since 1970-01-01 with floor division, so instants before 1970 come out right. Parsing walks a
 * fixed table of chunks for each layout, consuming the input as it goes, and words its errors like
 * Go's time package. The offset changes only how an instant is shown, never which instant it is.
 */
#include "common/timeutil/time.h"

#include <time.h>

#include <climits>
#include <span>

#include "common/os/os.h"

namespace varnel::timeutil {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int64_t kNanosPerSecond = 1000000000;

// Both tables are indexed from zero: the day names by Weekday (0 is Sunday), the month names by
// month minus one. Lookup returns the same indexes.
constexpr std::string_view kShortDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view kShortMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Rounds toward negative infinity where C++ division truncates toward zero. FloorDiv(-1, 86400) is
// -1, so one second before the epoch falls on day -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// The result takes the sign of b: FloorMod(-1, 86400) is 86399.
std::int64_t FloorMod(std::int64_t a, std::int64_t b) { return a - FloorDiv(a, b) * b; }

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
  std::int64_t r;
  // Overflow can only go in the direction of b's sign, so the clamp picks the bound on that side.
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar
// (Howard Hinnant's days_from_civil).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // Counting years from March puts February, and any leap day, at the end of the year, so the
  // day-of-year formula needs no leap test.
  y -= m <= 2;
  // Subtracting 399 first makes the division round down for negative years.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<std::int64_t>(y - era * 400);                 // [0, 399]
  const std::int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;  // [0, 365]
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;            // [0, 146096]
  // Traced for 1970-01-01: y becomes 1969, era 4, yoe 369, doy 306 and doe 135080. The result is
  // 0.
  return era * 146097 + doe - 719468;
}

struct Date {
  std::int64_t year;
  int month;
  int day;
};

// The inverse of DaysFromCivil.
Date CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;                                       // [0, 146096]
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
  const std::int64_t y = yoe + era * 400;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);  // [0, 365]
  const std::int64_t mp = (5 * doy + 2) / 153;                       // [0, 11]
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);      // [1, 31]
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);         // [1, 12]
  return {y + (m <= 2), m, d};
}

bool IsLeap(std::int64_t y) { return y % 4 == 0 && (y % 100 != 0 || y % 400 == 0); }

// Zero-pads to width after the sign and never truncates. 7 with width 2 gives "07", -5 with width
// 4 gives "-0005", and 12345 with width 4 gives "12345".
void AppendDigits(std::string& out, std::int64_t value, int width) {
  if (value < 0) {
    out.push_back('-');
    value = -value;
  }
  char buf[24];
  int n = 0;
  auto u = static_cast<std::uint64_t>(value);
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  for (int k = n; k < width; ++k) out.push_back('0');
  while (n > 0) out.push_back(buf[--n]);
}

// ".123" for the nanoseconds without trailing zeros; nothing for zero.
void AppendFraction(std::string& out, int nanos) {
  if (nanos <= 0) return;
  char buf[9];
  int v = nanos;
  for (int k = 8; k >= 0; --k) {
    buf[k] = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  int n = 9;
  while (n > 0 && buf[n - 1] == '0') --n;
  out.push_back('.');
  out.append(buf, static_cast<std::size_t>(n));
}

// The separator is 'T' for RFC 3339 and a space for FormatValue.
void AppendDateTime(std::string& out, const Civil& c, char date_time_separator) {
  AppendDigits(out, c.year, 4);
  out.push_back('-');
  AppendDigits(out, c.month, 2);
  out.push_back('-');
  AppendDigits(out, c.day, 2);
  out.push_back(date_time_separator);
  AppendDigits(out, c.hour, 2);
  out.push_back(':');
  AppendDigits(out, c.minute, 2);
  out.push_back(':');
  AppendDigits(out, c.second, 2);
  AppendFraction(out, c.nanos);
}

// "-0700" (colon false) or "-07:00" (colon true); seconds of the offset are dropped.
void AppendOffset(std::string& out, std::int32_t offset, bool colon) {
  int zone = offset / 60;  // minutes
  if (zone < 0) {
    out.push_back('-');
    zone = -zone;
  } else {
    out.push_back('+');
  }
  AppendDigits(out, zone / 60, 2);
  if (colon) out.push_back(':');
  AppendDigits(out, zone % 60, 2);
}

// The offset is asked for at the given instant, so a daylight-saving change depends on t.
std::int32_t LocalOffset(std::int64_t seconds) {
  return static_cast<std::int32_t>(os::LocalOffset(static_cast<time_t>(seconds)));
}

// --- Reading -------------------------------------------------------------

// Quotes a value for an error message the way Go's time package does:
// '"' and '\' escaped, bytes outside printable ASCII as \xNN.
void AppendQuote(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char ch : s) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 0x80 || c < ' ') {
      out.append("\\x");
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    } else {
      if (c == '"' || c == '\\') out.push_back('\\');
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

// Kinds of layout element. kZoneISO accepts "Z" or ±hh:mm, and kZoneNum accepts ±hhmm.
enum class Elem {
  kLiteral,
  kYear,
  kMonth,
  kDay,
  kHour,
  kMinute,
  kSecond,
  kWeekdayName,
  kMonthName,
  kZoneISO,
  kZoneNum
};

// text is quoted in "cannot parse" errors.
struct Chunk {
  Elem elem;
  std::string_view text;  // the piece of the layout it stands for
};

constexpr std::string_view kRFC3339Layout = "2006-01-02T15:04:05Z07:00";
// The chunk texts concatenate to kRFC3339Layout and must stay in step with it, since errors quote
// both. There is no fraction chunk; kSecond reads an optional fraction itself.
constexpr Chunk kRFC3339[] = {
    {Elem::kYear, "2006"}, {Elem::kLiteral, "-"}, {Elem::kMonth, "01"},  {Elem::kLiteral, "-"},
    {Elem::kDay, "02"},    {Elem::kLiteral, "T"}, {Elem::kHour, "15"},   {Elem::kLiteral, ":"},
    {Elem::kMinute, "04"}, {Elem::kLiteral, ":"}, {Elem::kSecond, "05"}, {Elem::kZoneISO, "Z07:00"},
};

constexpr std::string_view kRFC1123ZLayout = "Mon, 02 Jan 2006 15:04:05 -0700";
// kSecond here also accepts a fraction. The weekday name is only checked to be a name, not matched
// against the date.
constexpr Chunk kRFC1123Z[] = {
    {Elem::kWeekdayName, "Mon"}, {Elem::kLiteral, ", "}, {Elem::kDay, "02"},        {Elem::kLiteral, " "},
    {Elem::kMonthName, "Jan"},   {Elem::kLiteral, " "},  {Elem::kYear, "2006"},     {Elem::kLiteral, " "},
    {Elem::kHour, "15"},         {Elem::kLiteral, ":"},  {Elem::kMinute, "04"},     {Elem::kLiteral, ":"},
    {Elem::kSecond, "05"},       {Elem::kLiteral, " "},  {Elem::kZoneNum, "-0700"},
};

// Checks the bounds first, so callers can probe past the end of s.
bool IsDigit(std::string_view s, std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; }

// One or two digits (exactly two when `fixed`); Go's getnum.
bool GetNum(std::string_view* s, bool fixed, int* n) {
  if (!IsDigit(*s, 0)) return false;
  if (!IsDigit(*s, 1)) {
    if (fixed) return false;
    *n = (*s)[0] - '0';
    s->remove_prefix(1);
    return true;
  }
  *n = ((*s)[0] - '0') * 10 + ((*s)[1] - '0');
  s->remove_prefix(2);
  return true;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Index of the name (compared ignoring ASCII letter case) that starts `s`.
int Lookup(std::span<const std::string_view> names, std::string_view* s) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string_view name = names[i];
    if (s->size() < name.size()) continue;
    bool match = true;
    for (std::size_t k = 0; k < name.size(); ++k) {
      if (Lower((*s)[k]) != Lower(name[k])) {
        match = false;
        break;
      }
    }
    if (match) {
      s->remove_prefix(name.size());
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Keeps the value and layout only for error messages. Run consumes a copy of the value chunk by
// chunk.
class Parser {
 public:
  Parser(std::string_view value, std::string_view layout) : value_(value), layout_(layout) {}

  ParseResult Run(std::span<const Chunk> chunks, bool lower_case_t_z) {
    std::string_view v = value_;
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0, nanos = 0;
    std::int32_t offset = 0;
    for (const Chunk& chunk : chunks) {
      // The input left before this chunk, quoted when the chunk fails.
      const std::string_view hold = v;
      // Set when digits were read but fall out of range. It is tested before ok, so the range
      // message wins.
      const char* range = nullptr;
      bool ok = true;
      switch (chunk.elem) {
        case Elem::kLiteral: ok = SkipLiteral(&v, chunk.text, lower_case_t_z); break;
        case Elem::kYear:
          // Exactly four digits: "12345" reads 1234 and leaves "5".
          ok = v.size() >= 4 && IsDigit(v, 0) && IsDigit(v, 1) && IsDigit(v, 2) && IsDigit(v, 3);
          if (ok) {
            year = (v[0] - '0') * 1000 + (v[1] - '0') * 100 + (v[2] - '0') * 10 + (v[3] - '0');
            v.remove_prefix(4);
          }
          break;
        case Elem::kMonth:
          ok = GetNum(&v, true, &month);
          if (ok && (month < 1 || month > 12)) range = "month";
          break;
        case Elem::kDay:
          ok = GetNum(&v, true, &day);
          // Only the upper bound is checked here. In RFC 1123 the day comes before the month and
          // year, so the check against the month's length waits until every chunk has been read.
          if (ok && day > 31) range = "day";
          break;
        case Elem::kHour:
          // Not fixed, so a one-digit hour such as "5:04" is accepted.
          ok = GetNum(&v, false, &hour);
          if (ok && hour >= 24) range = "hour";
          break;
        case Elem::kMinute:
          ok = GetNum(&v, true, &minute);
          if (ok && minute >= 60) range = "minute";
          break;
        case Elem::kSecond:
          ok = GetNum(&v, true, &second);
          if (ok && second >= 60) range = "second";
          // A fraction is read only when '.' or ',' is followed by a digit. A bare "." is left for
          // the next chunk or the extra-text check.
          if (ok && range == nullptr && v.size() >= 2 && (v[0] == '.' || v[0] == ',') && IsDigit(v, 1)) {
            // A fraction of the second; digits after the ninth are dropped.
            std::size_t n = 1;
            int digits = 0;
            nanos = 0;
            // ".1234567891" keeps 123456789 and drops the tenth digit. ".5" reads 5, which the
            // padding loop scales to 500000000.
            for (; n < v.size() && IsDigit(v, n); ++n) {
              if (digits < 9) {
                nanos = nanos * 10 + (v[n] - '0');
                ++digits;
              }
            }
            for (; digits < 9; ++digits) nanos *= 10;
            v.remove_prefix(n);
          }
          break;
        case Elem::kWeekdayName: ok = Lookup(kShortDayNames, &v) >= 0; break;
        case Elem::kMonthName: {
          const int m = Lookup(kShortMonthNames, &v);
          ok = m >= 0;
          // On failure month becomes 0, but ok is false and Run stops at this chunk.
          month = m + 1;
          break;
        }
        case Elem::kZoneISO:
          // 'Z' means UTC; the lower-case 'z' is accepted only in RFC 3339.
          if (!v.empty() && (v[0] == 'Z' || (lower_case_t_z && v[0] == 'z'))) {
            v.remove_prefix(1);
            offset = 0;
            break;
          }
          // Only the size and the colon are checked here; ReadOffset checks the digits and the
          // sign.
          ok = v.size() >= 6 && v[3] == ':';
          if (ok) ok = ReadOffset(v[0], v.substr(1, 2), v.substr(4, 2), &offset, &range);
          if (ok) v.remove_prefix(6);
          break;
        case Elem::kZoneNum:
          ok = v.size() >= 5;
          if (ok) ok = ReadOffset(v[0], v.substr(1, 2), v.substr(3, 2), &offset, &range);
          if (ok) v.remove_prefix(5);
          break;
      }
      if (range != nullptr) return Fail(std::string(": ") + range + " out of range");
      if (!ok) return CannotParse(hold, chunk.text);
    }
    // "2006-01-02T15:04:05Zx" fails here with: extra text: "x".
    if (!v.empty()) {
      std::string message = ": extra text: ";
      AppendQuote(message, v);
      return Fail(message);
    }
    // "2023-02-29" fails here because DaysIn gives 28. A day of "00" passes GetNum and the >31
    // test, and is caught here.
    if (day < 1 || day > DaysIn(year, month)) return Fail(": day out of range");
    Civil c{year, month, day, hour, minute, second, nanos};
    // The Time keeps the parsed offset, so formatting it again shows the same zone.
    return ParseResult{FromCivil(c, offset), nullptr};
  }

 private:
  // A literal of the layout; a space matches a run of spaces.
  static bool SkipLiteral(std::string_view* v, std::string_view literal, bool lower_case_t) {
    // A layout space needs at least one space in the input and then swallows a run of them, so ",
    // 02" with two spaces matches ", ".
    while (!literal.empty()) {
      if (literal[0] == ' ') {
        if (v->empty() || (*v)[0] != ' ') return false;
        while (!literal.empty() && literal[0] == ' ') literal.remove_prefix(1);
        while (!v->empty() && (*v)[0] == ' ') v->remove_prefix(1);
        continue;
      }
      if (v->empty()) return false;
      const char c = (*v)[0];
      // lower_case_t lets 't' stand for the 'T' separator.
      if (c != literal[0] && !(lower_case_t && literal[0] == 'T' && c == 't')) return false;
      literal.remove_prefix(1);
      v->remove_prefix(1);
    }
    return true;
  }

  // Returns true with *range set for out-of-range numbers, so the caller reports a range error and
  // not "cannot parse". The digits are checked before the sign. "+05:30" gives 19800 seconds, and
  // "-07:00" gives -25200.
  static bool ReadOffset(char sign, std::string_view hh, std::string_view mm, std::int32_t* offset,
                         const char** range) {
    int h = 0, m = 0;
    if (!GetNum(&hh, true, &h) || !GetNum(&mm, true, &m)) return false;
    if (sign != '+' && sign != '-') return false;
    if (h > 23) {
      *range = "time zone offset hour";
      return true;
    }
    if (m > 59) {
      *range = "time zone offset minute";
      return true;
    }
    *offset = (h * 60 + m) * 60;
    if (sign == '-') *offset = -*offset;
    return true;
  }

  // message starts with ": ", giving for example: parsing time "x": day out of range.
  ParseResult Fail(std::string_view message) const {
    std::string text = "parsing time ";
    AppendQuote(text, value_);
    text.append(message);
    return ParseResult{Time{}, NewError(std::move(text))};
  }

  // Produces: parsing time "v" as "layout": cannot parse "rest" as "elem".
  ParseResult CannotParse(std::string_view rest, std::string_view elem) const {
    std::string text = "parsing time ";
    AppendQuote(text, value_);
    text.append(" as ");
    AppendQuote(text, layout_);
    text.append(": cannot parse ");
    AppendQuote(text, rest);
    text.append(" as ");
    AppendQuote(text, elem);
    return ParseResult{Time{}, NewError(std::move(text))};
  }

  std::string_view value_;
  std::string_view layout_;
};

}  // namespace

// Always offset 0; use InLocal to show the local offset.
Time Now() {
  const struct timespec ts = os::Now();
  return Time{static_cast<std::int64_t>(ts.tv_sec), static_cast<std::int32_t>(ts.tv_nsec), 0};
}

Time NowLocal() { return InLocal(Now()); }

Time InUTC(const Time& t) { return InOffset(t, 0); }

// Only the offset changes; seconds and nanos, and so the instant, stay the same.
Time InLocal(const Time& t) { return InOffset(t, LocalOffset(t.seconds)); }

Time InOffset(const Time& t, std::int32_t offset) {
  Time r = t;
  r.offset = offset;
  return r;
}

// Ignores the offset, so the same instant shown in two zones compares equal.
bool SameInstant(const Time& a, const Time& b) { return a.seconds == b.seconds && a.nanos == b.nanos; }

// Moves whole seconds out of nanos with floor division. (10, -1) gives 9 s and 999999999 ns; (10,
// 2500000000) gives 12 s and 500000000 ns.
Time FromUnix(std::int64_t seconds, std::int64_t nanos, std::int32_t offset) {
  if (nanos < 0 || nanos >= kNanosPerSecond) {
    seconds = SaturatingAdd(seconds, FloorDiv(nanos, kNanosPerSecond));
    nanos = FloorMod(nanos, kNanosPerSecond);
  }
  return Time{seconds, static_cast<std::int32_t>(nanos), offset};
}

// Shifts to local seconds, then splits them into days and seconds of the day with floor division.
// Seconds -1 at offset 0 give day -1 and 86399 s, so 1969-12-31 23:59:59. Out-of-range nanos show
// as 0.
Civil ToCivil(const Time& t) {
  const std::int64_t local = SaturatingAdd(t.seconds, t.offset);
  const std::int64_t days = FloorDiv(local, kSecondsPerDay);
  const auto secs = static_cast<int>(local - days * kSecondsPerDay);
  const Date d = CivilFromDays(days);
  int nanos = t.nanos;
  if (nanos < 0 || nanos >= kNanosPerSecond) nanos = 0;  // not a valid Time; show whole seconds
  return Civil{static_cast<int>(d.year), d.month, d.day, secs / 3600, (secs / 60) % 60, secs % 60, nanos};
}

// The month is normalised, so month 13 of 2023 is January 2024. The day and clock fields are added
// as counts, so day 32 of January rolls into February. The offset is subtracted: 12:00 at +7200 is
// 10:00 UTC.
Time FromCivil(const Civil& c, std::int32_t offset) {
  const std::int64_t months = static_cast<std::int64_t>(c.month) - 1;
  const std::int64_t year = static_cast<std::int64_t>(c.year) + FloorDiv(months, 12);
  const int month = static_cast<int>(FloorMod(months, 12)) + 1;
  const std::int64_t days = DaysFromCivil(year, month, 1) + (static_cast<std::int64_t>(c.day) - 1);
  const std::int64_t seconds = days * kSecondsPerDay + static_cast<std::int64_t>(c.hour) * 3600 +
                               static_cast<std::int64_t>(c.minute) * 60 + c.second - offset;
  return FromUnix(seconds, c.nanos, offset);
}

// 0 is Sunday. Day 0 gives 4; seconds -1 give day -1 and so 3.
int Weekday(const Time& t) {
  const std::int64_t days = FloorDiv(SaturatingAdd(t.seconds, t.offset), kSecondsPerDay);
  return static_cast<int>(FloorMod(days + 4, 7));  // 1970-01-01 was a Thursday
}

// DaysIn(2024, 2) is 29 and DaysIn(1900, 2) is 28; a month outside 1 to 12 gives 0.
int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  if (month == 2 && IsLeap(year)) return 29;
  return kDays[month - 1];
}

// Time{0, 500000000, 3600} gives "1970-01-01T01:00:00.5+01:00". Offset 0 always prints "Z".
void AppendRFC3339(std::string& out, const Time& t) {
  AppendDateTime(out, ToCivil(t), 'T');
  if (t.offset == 0) {
    out.push_back('Z');
  } else {
    AppendOffset(out, t.offset, true);
  }
}

std::string FormatRFC3339(const Time& t) {
  std::string out;
  // 19 characters for date and time, up to 10 for the fraction and 6 for the offset.
  out.reserve(35);
  AppendRFC3339(out, t);
  return out;
}

// Has no fraction and always a numeric zone, so offset 0 gives "+0000".
void AppendRFC1123Z(std::string& out, const Time& t) {
  const Civil c = ToCivil(t);
  out.append(kShortDayNames[Weekday(t)]);
  out.append(", ");
  AppendDigits(out, c.day, 2);
  out.push_back(' ');
  out.append(kShortMonthNames[c.month - 1]);
  out.push_back(' ');
  AppendDigits(out, c.year, 4);
  out.push_back(' ');
  AppendDigits(out, c.hour, 2);
  out.push_back(':');
  AppendDigits(out, c.minute, 2);
  out.push_back(':');
  AppendDigits(out, c.second, 2);
  out.push_back(' ');
  AppendOffset(out, t.offset, false);
}

std::string FormatRFC1123Z(const Time& t) {
  std::string out;
  AppendRFC1123Z(out, t);
  return out;
}

ParseResult ParseRFC3339(std::string_view text) {
  // RFC 3339 input may use lower-case 't' and 'z'.
  return Parser(text, kRFC3339Layout).Run(kRFC3339, /*lower_case_t_z=*/true);
}

ParseResult ParseRFC1123Z(std::string_view text) {
  return Parser(text, kRFC1123ZLayout).Run(kRFC1123Z, /*lower_case_t_z=*/false);
}

// Offset 0 gives "1970-01-01 00:00:00 +0000 UTC". Any other offset fills the last field with the
// numeric offset again, as in "+0200 +0200".
void FormatValue(format::State& state, const Time& t) {
  std::string text;
  text.reserve(48);
  AppendDateTime(text, ToCivil(t), ' ');
  text.push_back(' ');
  AppendOffset(text, t.offset, false);
  text.push_back(' ');
  if (t.offset == 0) {
    text.append("UTC");
  } else {
    AppendOffset(text, t.offset, false);
  }
  state.WriteText(text);
}

}  // namespace varnel::timeutil
