// Logger levels, destinations and formats: the small value records a logger
// configuration is made of, with their predefined values and their JSON
// reading and writing.
//
// Levels rank calls from the fewest lines to the most (OFF < FATAL < ERROR <
// WARN < INFO < DEBUG < TRACE); a logger writes a call when the order of its
// own level is at least the order of the call's level. Destinations say where
// text lines go. Both are records compared field by field: a record that
// merely shares an order with a predefined value is not that value.
#ifndef VARNEL_COMMON_RUNTIME_LOGGER_LEVEL_H_
#define VARNEL_COMMON_RUNTIME_LOGGER_LEVEL_H_

#include <cstdint>
#include <string>
#include <string_view>

#include <boost/describe/class.hpp>

namespace varnel::logger {

// A severity rank. `name` is the six-character level column of a text line
// ("INFO  "), `value` the JSON form ("\"INFO\""). The default record (order
// 0, empty texts) is an unset level, which loggers treat as INFO.
struct LogLevel {
  int32_t order = 0;
  std::string name;
  std::string value;

  // The seven predefined levels; no others exist.
  static const LogLevel OFF;
  static const LogLevel FATAL;
  static const LogLevel ERROR;
  static const LogLevel WARN;
  static const LogLevel INFO;
  static const LogLevel DEBUG;
  static const LogLevel TRACE;

  // Reads a level from the raw JSON text of a value: surrounding white space
  // is dropped, letters are compared without regard to case, and the first
  // predefined level whose `value` equals the result is taken. Anything else
  // (another word, blanks inside the quotes, a number, null) gives INFO.
  // Never fails.
  static LogLevel FromJSON(std::string_view raw);

  // The JSON text of the level: its `value` unchanged, or null for an unset
  // level (whose value is empty).
  std::string MarshalJSON() const;
  // Replaces this level by FromJSON(raw). Never fails.
  void UnmarshalJSON(std::string_view raw) { *this = FromJSON(raw); }

  friend bool operator==(const LogLevel&, const LogLevel&) = default;
};
BOOST_DESCRIBE_STRUCT(LogLevel, (), (order, name, value))

inline const LogLevel LogLevel::OFF{0, "OFF   ", "\"OFF\""};
inline const LogLevel LogLevel::FATAL{10, "FATAL ", "\"FATAL\""};
inline const LogLevel LogLevel::ERROR{20, "ERROR ", "\"ERROR\""};
inline const LogLevel LogLevel::WARN{30, "WARN  ", "\"WARN\""};
inline const LogLevel LogLevel::INFO{40, "INFO  ", "\"INFO\""};
inline const LogLevel LogLevel::DEBUG{50, "DEBUG ", "\"DEBUG\""};
inline const LogLevel LogLevel::TRACE{60, "TRACE ", "\"TRACE\""};

// Where a logger's text lines go. MEMORY shares order 2 with STDOUT and is
// told apart by its value; its lines are dropped. An order outside 1 to 4 is
// replaced by FILE wherever a logger uses its destination.
struct Destination {
  int32_t order = 0;
  std::string value;

  static const Destination FILE;
  static const Destination STDOUT;
  static const Destination STDERR;
  static const Destination DISCARD;
  static const Destination MEMORY;

  // Reads a destination from the raw JSON text of a value, cleaned as for
  // LogLevel::FromJSON and compared with FILE, STDOUT, STDERR and DISCARD.
  // Anything else, "MEMORY" included, gives FILE. Never fails.
  static Destination FromJSON(std::string_view raw);

  // The JSON text: `value` unchanged, or null for an unset destination.
  std::string MarshalJSON() const;
  void UnmarshalJSON(std::string_view raw) { *this = FromJSON(raw); }

  // True when the order lies in 1 to 4, the range a logger accepts as is.
  bool InRange() const { return order >= 1 && order <= 4; }

  friend bool operator==(const Destination&, const Destination&) = default;
};
BOOST_DESCRIBE_STRUCT(Destination, (), (order, value))

inline const Destination Destination::FILE{1, "\"FILE\""};
inline const Destination Destination::STDOUT{2, "\"STDOUT\""};
inline const Destination Destination::STDERR{3, "\"STDERR\""};
inline const Destination Destination::DISCARD{4, "\"DISCARD\""};
inline const Destination Destination::MEMORY{2, "\"MEMORY\""};

// The record layout of a logger: exactly kJSONFormat selects structured JSON
// records, anything else (kTextFormat, the empty text, ...) text lines.
using LogFormat = std::string;
inline constexpr std::string_view kJSONFormat = "JSON";
inline constexpr std::string_view kTextFormat = "Text";

}  // namespace varnel::logger

#endif  // VARNEL_COMMON_RUNTIME_LOGGER_LEVEL_H_
