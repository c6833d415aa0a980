// The process entry of the varnel plugin.
//
// The agent starts the program once per exchange, with the configuration
// path and a log path as arguments, one HTTP request on standard input, and
// reads the HTTP response from standard output. The command-line shell
// (common/app) runs the run function for an ordinary start, or the Version
// command or the help and version options instead. A failed run ends in the
// fatal stop: the message and a stack trace on standard error, exit status 2.
#include <csignal>

#include "common/app/app.h"
#include "common/format/format.h"
#include "common/runtime/logger/fatal.h"
#include "common/runtime/util/identity.h"
#include "src/main/run.h"

int main(int argc, char** argv) {
  // An agent that closes the pipe early must get the "Failed to process
  // route" line and exit status 2, not a silent death by signal: writes to a
  // closed pipe then fail with EPIPE instead.
  std::signal(SIGPIPE, SIG_IGN);
  varnel::util::SetArgs(argc, argv);

  if (varnel::Error err = varnel::app::Create(varnel::run::Run); err != nullptr) {
    varnel::logger::FatalStop(varnel::format::Sprintf("Unable to process Request: %+v", err));
  }
  return 0;
}
