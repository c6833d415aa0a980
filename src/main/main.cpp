// The process entry of the varnel plugin.
//
// The agent starts the program once per exchange, with the configuration
// path and a log path as arguments, one HTTP request on standard input, and
// reads the HTTP response from standard output. The command-line shell
// (common/app) runs the run function for an ordinary start, or the Version
// command or the help and version options instead. A failed run ends in the
// fatal stop: the message and a stack trace on standard error, exit status 2.
#include <unistd.h>

#include <csignal>
#include <exception>
#include <new>
#include <string_view>

#include "common/app/app.h"
#include "common/format/format.h"
#include "common/os/os.h"
#include "common/runtime/logger/fatal.h"
#include "common/runtime/util/identity.h"
#include "src/main/run.h"

namespace {

// When memory runs out, the C++ runtime may not even be able to make the
// exception for it and calls std::terminate, which would abort the process
// with a signal. A failed run must end with a message and exit status 2
// instead. The handler allocates nothing: a fixed text, one write, _exit.
[[noreturn]] void terminateRun() noexcept {
  std::string_view message = "Unable to process Request: out of memory\n";
  if (const std::exception_ptr active = std::current_exception()) {
    try {
      std::rethrow_exception(active);
    } catch (const std::bad_alloc&) {
    } catch (...) {
      message = "Unable to process Request: unexpected exception\n";
    }
  }
  (void)varnel::os::WriteAll(STDERR_FILENO, message);
  _exit(2);
}

// Installed before any other static initialiser of the program runs, so
// that an allocation failure there ends the same way.
struct terminateHandlerInstaller {
  terminateHandlerInstaller() { std::set_terminate(terminateRun); }
};
__attribute__((init_priority(101))) terminateHandlerInstaller installTerminateHandler;

}  // namespace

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
