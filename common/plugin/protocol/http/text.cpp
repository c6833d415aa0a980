/*
 * Byte-level helpers: token checks for HTTP methods and field names, space-and-tab trimming, and
 * Quote, which renders arbitrary bytes as a printable quoted string.
 */
#include "common/plugin/protocol/http/text.h"

#include <cstring>

#include "common/utf8/utf8.h"

namespace varnel::protocol::http {

bool IsTokenByte(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // OR-ing 0x20 maps 'A'–'Z' onto 'a'–'z' and leaves lowercase alone; no other byte lands in that
  // range.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  // The zero check matters because strchr also finds the terminating NUL.
  return c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool IsToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!IsTokenByte(c)) return false;
  }
  return true;
}

std::string_view TrimSpaceTab(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string Quote(std::string_view s) {
  static const char hex[] = "0123456789abcdef";
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // A nonzero length from utf8::SequenceLength is copied unchanged. Zero falls through, so a
      // lone 0xC3 is written as \xc3.
      if (const std::size_t n = utf8::SequenceLength(s.substr(i)); n > 0) {
        out.append(s.substr(i, n));
        i += n;
        continue;
      }
    }
    // Advancing before the switch lets each case's continue move on to the next byte.
    ++i;
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\a': out += "\\a"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '\v': out += "\\v"; continue;
      default: break;
    }
    if (c < 0x20 || c >= 0x7F) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

}  // namespace varnel::protocol::http
