// The caller's source location as log lines and records report it.
//
// Log calls capture the statement that called them at the call site (the
// compiler's __builtin_FILE and __builtin_LINE as default arguments, which
// GCC and clang both offer; clang 14 has no std::source_location), which
// costs nothing at run time. Only when a logger asks
// for a location further out (RelativeCallDepth, or the extra depth of the
// *WithLevel calls) is the stack walked, to find that statement's frame and
// step outward from it.
#ifndef VARNEL_COMMON_RUNTIME_LOGGER_LOCATION_H_
#define VARNEL_COMMON_RUNTIME_LOGGER_LOCATION_H_

#include <string>
#include <string_view>

namespace varnel::logger {

// A place in the source: the file as the compiler was given it, and a line.
struct SourceLocation {
  const char* file = "";
  unsigned line = 0;
};

struct callerLocation {
  bool known = false;     // false: the location could not be determined
  std::string_view file;  // refers to `where` or to `owned`
  unsigned line = 0;
  std::string owned;

  callerLocation() = default;
  callerLocation(const callerLocation& other) { *this = other; }
  callerLocation& operator=(const callerLocation& other);
};

// The location `depth` call levels outward from the statement `where`:
// `where` itself for 0; for n > 0 the statement that called the function
// holding `where`, n levels out (found by walking the stack; unknown when the
// frames cannot be resolved); for a negative depth, `inside` (a location
// within the logger).
callerLocation resolveCaller(const SourceLocation& where, int depth, const SourceLocation& inside);

// The last two parts of `path` as a text line shows them: scanning from the
// last byte down to the second, what follows the second "/" from the end;
// the whole path when it has fewer than two "/" after its first byte.
std::string_view shortTextPath(std::string_view path);

// The last directory and file name of `path` as a structured record's
// "Caller" shows them: what follows the second "/" from the end, or the whole
// path when it has fewer than two "/".
std::string_view shortRecordPath(std::string_view path);

// Appends the caller field of a text line: "dir/file.cpp:12:", or "????:0:"
// for an unknown location.
void appendTextCaller(std::string& out, const callerLocation& location);

// Appends a non-negative integer in decimal, zero-filled to at least `width`
// digits.
void appendDecimal(std::string& out, unsigned long long value, int width);

}  // namespace varnel::logger

#endif  // VARNEL_COMMON_RUNTIME_LOGGER_LOCATION_H_
