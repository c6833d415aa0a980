// The plugin's command-line shell: the run function as the default action,
// the Version command and the help and version options (see
// common/clar/clar.h for the parsing rules), named and described by the
// build's version metadata (version.h).
#ifndef VARNEL_COMMON_APP_APP_H_
#define VARNEL_COMMON_APP_APP_H_

#include "common/clar/clar.h"
#include "common/exception/error.h"

namespace varnel::app {

// The run function: takes the positional command-line arguments, returns an
// error or nullptr.
using Execute = clar::ActionFunc;

// The shell as Create runs it, for inspection (through Described()): name
// "varnel" and version "1.0.709" from the metadata, which is read only when
// something other than the default action runs, the default action `execute`, and the one
// command "Version", which writes the version JSON to outputFd and then
// closes outputFd (also when writing failed) and returns the write's result.
// Output goes to outputFd.
clar::App NewShell(Execute execute);

// Builds the shell and runs it on the process's whole argument list (util::OsArgs(),
// program path first). Returns the error of what ran: the run function's,
// the Version command's, or the option error of an unrecognised option.
Error Create(Execute execute);

}  // namespace varnel::app

#endif  // VARNEL_COMMON_APP_APP_H_
