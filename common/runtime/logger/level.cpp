#include "common/runtime/logger/level.h"

#include <array>

namespace varnel::logger {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The raw JSON text with surrounding white space removed and its letters
// upper-cased. Besides ASCII, the two letters whose upper-case form is an
// ASCII letter (U+0131 dotless i and U+017F long s) are mapped, so that any
// spelling that upper-cases to a predefined value is recognised.
std::string cleaned(std::string_view raw) {
  while (!raw.empty() && isBlank(raw.front())) raw.remove_prefix(1);
  while (!raw.empty() && isBlank(raw.back())) raw.remove_suffix(1);
  std::string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    if (c >= 'a' && c <= 'z') {
      out.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if (c == '\xC4' && i + 1 < raw.size() && raw[i + 1] == '\xB1') {
      out.push_back('I');
      ++i;
    } else if (c == '\xC5' && i + 1 < raw.size() && raw[i + 1] == '\xBF') {
      out.push_back('S');
      ++i;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

LogLevel LogLevel::FromJSON(std::string_view raw) {
  const std::string text = cleaned(raw);
  for (const LogLevel* level : {&OFF, &FATAL, &ERROR, &WARN, &INFO, &DEBUG, &TRACE}) {
    if (text == level->value) return *level;
  }
  return INFO;
}

std::string LogLevel::MarshalJSON() const { return value.empty() ? "null" : value; }

Destination Destination::FromJSON(std::string_view raw) {
  const std::string text = cleaned(raw);
  for (const Destination* destination : {&FILE, &STDOUT, &STDERR, &DISCARD}) {
    if (text == destination->value) return *destination;
  }
  return FILE;
}

std::string Destination::MarshalJSON() const { return value.empty() ? "null" : value; }

}  // namespace varnel::logger
