#include "common/app/app.h"

#include <unistd.h>

#include <utility>

#include "common/app/version.h"
#include "common/os/os.h"
#include "common/runtime/util/identity.h"

namespace varnel::app {

clar::App NewShell(Execute execute) {
  clar::App shell;
  shell.out = outputFd;
  shell.action = std::move(execute);
  shell.commands.push_back(clar::Command{
      .name = "Version",
      .aliases = {"Version"},
      .category = "",  // the product name, filled in by describe
      .usage = "Binary Version Information",
      .action =
          [](const std::vector<std::string>&) {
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
    for (clar::Command& c : app.commands) c.category = m.StringFileInfo.ProductName;
  };
  return shell;
}

Error Create(Execute execute) {
  clar::App shell = NewShell(std::move(execute));
  return shell.Run(util::OsArgs());
}

}  // namespace varnel::app
