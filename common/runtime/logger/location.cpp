#include "common/runtime/logger/location.h"

#include <cstdint>
#include <vector>

#include <boost/stacktrace/stacktrace.hpp>

#ifdef BOOST_STACKTRACE_BACKTRACE_INCLUDE_FILE
#include BOOST_STACKTRACE_BACKTRACE_INCLUDE_FILE
#else
#include <backtrace.h>
#endif

#include "common/exception/symbolizer.h"

namespace varnel::logger {
namespace {

struct logicalFrame {
  std::string file;
  unsigned line;
};

void ignoreError(void*, const char*, int) {}

// Called by libbacktrace once per function at an address, innermost inlined
// function first, so inlined calls count as call levels of their own.
int collectFrame(void* data, uintptr_t, const char* file, int line, const char*) {
  auto* frames = static_cast<std::vector<logicalFrame>*>(data);
  frames->push_back({file != nullptr ? file : "", line > 0 ? static_cast<unsigned>(line) : 0});
  return 0;
}

bool sameFile(std::string_view a, std::string_view b) {
  if (a.empty() || b.empty()) return false;
  // One may be relative to the compiler's working folder, the other not.
  if (a.size() < b.size()) std::swap(a, b);
  return a.ends_with(b) && (a.size() == b.size() || a[a.size() - b.size() - 1] == '/');
}

// The logical frames of the current stack, innermost first.
[[gnu::noinline]] std::vector<logicalFrame> walkStack() {
  std::vector<logicalFrame> frames;
  backtrace_state* state = exception::SharedBacktraceState();
  if (state == nullptr) return frames;
  const boost::stacktrace::stacktrace trace(1, 128);
  for (const boost::stacktrace::frame& frame : trace) {
    // A return address points after the call; look up the call itself.
    const auto pc = reinterpret_cast<uintptr_t>(frame.address()) - 1;
    const std::size_t before = frames.size();
    backtrace_pcinfo(state, pc, collectFrame, ignoreError, &frames);
    if (frames.size() == before) frames.push_back({"", 0});
  }
  return frames;
}

}  // namespace

callerLocation& callerLocation::operator=(const callerLocation& other) {
  if (this == &other) return *this;
  known = other.known;
  line = other.line;
  if (!other.owned.empty() && other.file.data() == other.owned.data()) {
    owned = other.owned;
    file = owned;
  } else {
    owned.clear();
    file = other.file;
  }
  return *this;
}

callerLocation resolveCaller(const SourceLocation& where, int depth, const SourceLocation& inside) {
  callerLocation loc;
  if (depth == 0 || depth < 0) {
    const SourceLocation& at = depth == 0 ? where : inside;
    loc.known = true;
    loc.file = at.file;
    loc.line = at.line;
    return loc;
  }
  const std::vector<logicalFrame> frames = walkStack();
  // The frame of the statement that made the log call: the innermost one in
  // its file, on its line if the line information agrees.
  std::size_t site = frames.size();
  for (std::size_t i = 0; i < frames.size() && site == frames.size(); ++i) {
    if (sameFile(frames[i].file, where.file) && frames[i].line == where.line) site = i;
  }
  for (std::size_t i = 0; i < frames.size() && site == frames.size(); ++i) {
    if (sameFile(frames[i].file, where.file)) site = i;
  }
  const std::size_t target = site + static_cast<std::size_t>(depth);
  if (site == frames.size() || target >= frames.size() || frames[target].file.empty()) return loc;
  loc.known = true;
  loc.owned = frames[target].file;
  loc.file = loc.owned;
  loc.line = frames[target].line;
  return loc;
}

std::string_view shortTextPath(std::string_view path) {
  int slashes = 0;
  for (std::size_t i = path.size(); i-- > 1;) {
    if (path[i] == '/' && ++slashes == 2) return path.substr(i + 1);
  }
  return path;
}

std::string_view shortRecordPath(std::string_view path) {
  const std::size_t last = path.rfind('/');
  if (last == std::string_view::npos || last == 0) return path;
  const std::size_t second = path.rfind('/', last - 1);
  if (second == std::string_view::npos) return path;
  return path.substr(second + 1);
}

void appendDecimal(std::string& out, unsigned long long value, int width) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = n; i < width; ++i) out.push_back('0');
  while (n > 0) out.push_back(digits[--n]);
}

void appendTextCaller(std::string& out, const callerLocation& location) {
  if (!location.known) {
    out.append("????:0:");
    return;
  }
  out.append(shortTextPath(location.file));
  out.push_back(':');
  appendDecimal(out, location.line, 0);
  out.push_back(':');
}

}  // namespace varnel::logger
