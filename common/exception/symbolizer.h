// Turns return addresses of a captured call stack into source frames:
// function, file and line, with every inlined call as a frame of its own.
//
// One libbacktrace state serves the whole process. It reads the program's
// debug information on the first lookup and keeps what it read, so later
// lookups are cheap; addresses are resolved only when something is rendered.
// Safe to call from any thread.
#ifndef VARNEL_COMMON_EXCEPTION_SYMBOLIZER_H_
#define VARNEL_COMMON_EXCEPTION_SYMBOLIZER_H_

#include <cstdint>
#include <string>
#include <vector>

struct backtrace_state;

namespace varnel::exception {

struct SourceFrame {
  std::string function;  // qualified, without parameter list (function_name.h); empty if unknown
  std::string file;      // as the build recorded it; empty if unknown
  int line = 0;
};

// Appends the frames of the call that returns to `returnAddress`: first the
// innermost inlined function, last the function whose machine code holds the
// call. Always appends at least one frame; an address that cannot be
// resolved gives one frame with an empty function and file (or with the
// symbol table's name and no file, when only that is known). The outermost
// frame takes the symbol table's qualified name where the debug information
// has only an unqualified one.
void AppendSourceFrames(std::uintptr_t returnAddress, std::vector<SourceFrame>& out);

// The process's libbacktrace state, or nullptr when it cannot be made. For
// other lookups in the program's debug information (the logger's caller
// locations), so that the information is read once.
backtrace_state* SharedBacktraceState();

}  // namespace varnel::exception

#endif  // VARNEL_COMMON_EXCEPTION_SYMBOLIZER_H_
