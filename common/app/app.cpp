#include "common/app/app.h"

#include <unistd.h>

#include <utility>

#include "common/app/version.h"
#include "common/os/os.h"
#include "common/runtime/util/identity.h"

namespace varnel::app {
namespace {

// How the agent runs the program, for the end of the help text.
constexpr char kAbout[] =
    "Running:\n"
    "  varnel [CONFIG [LOG]] < request > response\n"
    "  CONFIG                      the plugin configuration file; by default\n"
    "                              remote-access_agent_plugin_cfg.json in the\n"
    "                              working folder\n"
    "  LOG                         a log file path, kept for compatibility and not used\n"
    "\n"
    "  One HTTP/1.x request is read from standard input and one HTTP/1.1 response\n"
    "  is written to standard output; log lines go to standard error.\n"
    "\n"
    "Exit status:\n"
    "  0                           the request was answered, an error response included\n"
    "  2                           the configuration could not be read, the response\n"
    "                              could not be written or the command line was\n"
    "                              rejected; a message and a trace go to standard error\n"
    "\n"
    "Files kept beside CONFIG:\n"
    "  remote-access_agent_plugin_checksum_cfg.json\n"
    "                              the checksum of the last report recorded\n"
    "  RelvoProfileFingerPrints.json\n"
    "                              the client's instance thumbprint, kept in step\n"
    "                              with CONFIG\n";

}  // namespace

clar::App NewShell(Execute execute) {
  clar::App shell;
  shell.about = kAbout;
  // outputFd is copied here as a plain int, so the shell's own output keeps this descriptor even
  // if outputFd is changed later.
  shell.out = outputFd;
  shell.action = std::move(execute);
  shell.commands.push_back(clar::Command{
      .name = "Version",
      .aliases = {"Version"},
      .category = "",  // the product name, filled in by describe
      .usage = "Binary Version Information",
      .action =
          [](const std::vector<std::string>&) {
            // The descriptor is read when the command runs, not when the shell is built, so the
            // one written to is the one closed; it is closed whether or not the write succeeded,
            // and the write's error is returned.
            const int fd = outputFd;
            Error err = WriteVersion(FdWriter(fd));
            os::Close(fd);
            return err;
          },
  });
  // The metadata is read only when an output shows it: an exchange never
  // needs it.
  shell.describe = [](clar::App& app) {
    const Metadata m = GetMetadata().metadata;  // a decoding error leaves what was read
    app.name = m.StringFileInfo.Filename;
    app.version = m.StringFileInfo.ProductVersion;
    app.compiled = m.CompiledOn;
    app.copyright = m.StringFileInfo.Copyright;
    app.usage = m.StringFileInfo.Description;
    // Every command, Version included, is listed in the help under the product name, e.g. "Family"
    // with the tests' fixed metadata.
    for (clar::Command& c : app.commands) c.category = m.StringFileInfo.ProductName;
  };
  return shell;
}

Error Create(Execute execute) {
  // The shell is local, so it lives only for this one Run.
  clar::App shell = NewShell(std::move(execute));
  return shell.Run(util::OsArgs());
}

}  // namespace varnel::app
