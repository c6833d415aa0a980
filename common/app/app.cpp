#include "common/app/app.h"

#include <unistd.h>

#include <utility>

#include "common/app/version.h"
#include "common/os/os.h"
#include "common/runtime/util/identity.h"

namespace varnel::app {

clar::App NewShell(Execute execute) {
  const Metadata m = GetMetadata().metadata;  // a decoding error leaves what was read
  clar::App shell;
  shell.name = m.StringFileInfo.Filename;
  shell.version = m.StringFileInfo.ProductVersion;
  shell.compiled = m.CompiledOn;
  shell.copyright = m.StringFileInfo.Copyright;
  shell.usage = m.StringFileInfo.Description;
  shell.out = outputFd;
  shell.action = std::move(execute);
  shell.commands.push_back(clar::Command{
      .name = "Version",
      .aliases = {"Version"},
      .category = m.StringFileInfo.ProductName,
      .usage = "Binary Version Information",
      .action =
          [](const std::vector<std::string>&) {
            const int fd = outputFd;
            Error err = WriteVersion(FdWriter(fd));
            os::Close(fd);
            return err;
          },
  });
  return shell;
}

Error Create(Execute execute) {
  clar::App shell = NewShell(std::move(execute));
  return shell.Run(util::OsArgs());
}

}  // namespace varnel::app
