#include "common/runtime/logger/fatal.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <boost/stacktrace/safe_dump_to.hpp>

#include "common/exception/symbolizer.h"
#include "common/runtime/logger/writer.h"

namespace varnel::logger {
namespace {

constexpr std::size_t kMaxAddresses = 64;

// The trace after a fatal-stop message: "at FUNCTION (FILE:LINE)", one line
// per frame, innermost first, each inlined call a frame of its own. It ends
// with main; the C runtime's start-up frames beyond it say nothing.
[[gnu::noinline]] std::string Trace() {
  boost::stacktrace::detail::native_frame_ptr_t buffer[kMaxAddresses + 1];
  // Skips this function and FatalStop; the walk leaves out its own frames.
  const std::size_t n = boost::stacktrace::safe_dump_to(2, buffer, sizeof buffer);
  std::vector<exception::SourceFrame> frames;
  std::string out;
  for (std::size_t i = 0; i < n && buffer[i] != nullptr; ++i) {
    frames.clear();
    exception::AppendSourceFrames(reinterpret_cast<std::uintptr_t>(buffer[i]), frames);
    for (const exception::SourceFrame& f : frames) {
      out += "at ";
      out += f.function.empty() ? "unknown" : f.function;
      out += " (";
      out += f.file.empty() ? "unknown" : f.file;
      out += ':';
      out += std::to_string(f.line);
      out += ")\n";
      if (f.function == "main") return out;
    }
  }
  return out;
}

}  // namespace

void FatalStop(std::string_view message) {
  std::string text(message);
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  text += Trace();
  // One write, so the message and its trace stay together.
  (void)StderrWriter()->Write(text);
  std::exit(2);
}

}  // namespace varnel::logger
