#include "common/runtime/logger/fatal.h"

#include <cstdlib>
#include <string>

#include <boost/stacktrace/stacktrace.hpp>

#include "common/runtime/logger/writer.h"

namespace varnel::logger {

void FatalStop(std::string_view message) {
  std::string text(message);
  if (text.empty() || text.back() != '\n') text.push_back('\n');
  (void)StderrWriter()->Write(text);
  // Skip this function's own frame; the trace starts at the caller.
  (void)StderrWriter()->Write(boost::stacktrace::to_string(boost::stacktrace::stacktrace(1, 64)));
  std::exit(2);
}

}  // namespace varnel::logger
