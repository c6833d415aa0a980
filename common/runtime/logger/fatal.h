// The fatal stop: the one way the program ends itself on a failure it cannot
// answer (a failed run, a lookup of a logger that does not exist).
#ifndef VARNEL_COMMON_RUNTIME_LOGGER_FATAL_H_
#define VARNEL_COMMON_RUNTIME_LOGGER_FATAL_H_

#include <string_view>

namespace varnel::logger {

// Writes `message` and a line feed to standard error, then a trace of the
// call stack (one frame per line, innermost first), and ends the process with
// exit status 2. Writes nothing to standard output (buffered standard output
// written earlier by others is flushed). Never returns.
[[noreturn]] void FatalStop(std::string_view message);

}  // namespace varnel::logger

#endif  // VARNEL_COMMON_RUNTIME_LOGGER_FATAL_H_
