#include "common/clar/clar.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/clar/help_model.h"
#include "common/os/os.h"

namespace varnel::clar {
namespace {

// The leading options of an argument list.
struct scanResult {
  bool help = false;
  bool version = false;
  std::string unknown;   // the first option not recognised, "" when none
  std::size_t next = 0;  // index of the first positional argument
};

// Reads the options before the first positional argument. Each may carry one
// or two dashes; `withVersion` tells whether the version option exists.
scanResult scanOptions(std::span<const std::string> args, bool withVersion) {
  scanResult r;
  for (; r.next < args.size(); ++r.next) {
    const std::string& a = args[r.next];
    if (a == "--") {
      ++r.next;
      break;
    }
    if (a.size() < 2 || a[0] != '-') break;
    std::string_view name(a);
    name.remove_prefix(a[1] == '-' ? 2 : 1);
    if (name == "h" || name == "help") {
      r.help = true;
    } else if (withVersion && (name == "v" || name == "version")) {
      r.version = true;
    } else {
      r.unknown = a;
      break;
    }
  }
  return r;
}

// Writes all of `text` to `fd`; a failure (a closed or full output) is the
// run's error, as for the Version command's output.
Error writeAll(int fd, std::string_view text) {
  if (const int err = os::WriteAll(fd, text); err != 0) return NewError(std::string("write: ") + std::strerror(err));
  return nullptr;
}

bool isHelpCommand(const std::string& name) { return name == kHelpCommand || name == kHelpAlias; }

const Command* findCommand(const App& app, const std::string& name) {
  for (const Command& c : app.commands) {
    if (c.name == name) return &c;
    for (const std::string& alias : c.aliases) {
      if (alias == name) return &c;
    }
  }
  return nullptr;
}

// Ends a run on an unrecognised option: the usage error, then `help`.
Error incorrectUsage(const App& app, const std::string& option, const std::string& help) {
  std::string error = UnknownOptionError(option);
  writeAll(app.out, "Incorrect Usage. " + error + "\n\n" + help);
  return NewError(error);
}

Error runHelpCommand(const App& app, std::span<const std::string> args) {
  scanResult s = scanOptions(args, false);
  if (!s.unknown.empty()) return incorrectUsage(app, s.unknown, app.CommandHelpText(kHelpCommand));
  if (s.help) return writeAll(app.out, app.CommandHelpText(kHelpCommand));
  if (s.next == args.size()) return writeAll(app.out, app.HelpText());
  const std::string& topic = args[s.next];
  if (findCommand(app, topic) == nullptr && !isHelpCommand(topic)) {
    return NewError("No help topic for '" + topic + "'");
  }
  return writeAll(app.out, app.CommandHelpText(topic));
}

Error runCommand(const App& app, const Command& command, std::span<const std::string> args) {
  scanResult s = scanOptions(args, false);
  if (!s.unknown.empty()) return incorrectUsage(app, s.unknown, app.CommandHelpText(command.name));
  if (s.help) return writeAll(app.out, app.CommandHelpText(command.name));
  if (!command.action) return nullptr;
  return command.action(std::vector<std::string>(args.begin() + s.next, args.end()));
}

}  // namespace

App App::Described() const {
  App full = *this;
  full.describe = nullptr;
  if (describe) describe(full);
  return full;
}

Error App::Run(std::span<const std::string> args) const {
  std::span<const std::string> rest = args.empty() ? args : args.subspan(1);
  scanResult s = scanOptions(rest, true);
  std::span<const std::string> positional = rest.subspan(s.next);
  const bool plain =
      s.unknown.empty() && !s.help && !s.version &&
      (positional.empty() || (findCommand(*this, positional.front()) == nullptr && !isHelpCommand(positional.front())));
  if (plain) return action ? action(std::vector<std::string>(positional.begin(), positional.end())) : nullptr;
  if (describe) return Described().Run(args);

  if (!s.unknown.empty()) return incorrectUsage(*this, s.unknown, HelpText());
  if (s.help) return writeAll(out, HelpText());
  if (s.version) return writeAll(out, name + " version " + version + "\n");
  if (const Command* c = findCommand(*this, positional.front())) {
    return runCommand(*this, *c, positional.subspan(1));
  }
  return runHelpCommand(*this, positional.subspan(1));
}

}  // namespace varnel::clar
