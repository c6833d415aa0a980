#include "common/clar/clar.h"

// First: CLI11 includes <iostream>, whose start-up work this avoids.
#include "common/startup/no_iostream_init.h"

#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>

#include "common/os/os.h"

namespace varnel::clar {
namespace {

constexpr char kHelpCommand[] = "help";
constexpr char kHelpAlias[] = "h";
constexpr char kHelpCommandUsage[] = "Shows a list of commands or help for one command";
constexpr char kDefaultCategory[] = "Commands";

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

// The option parser's error for an unrecognised option.
std::string unknownOptionError(const std::string& option) {
  static const std::ios_base::Init streams;  // see buildModel
  return CLI::ExtrasError(std::vector<std::string>{option}).what();
}

// The CLI11 model of `app`: its options and commands, used for help texts.
// A command or alias whose name is taken already is left out of the model
// (CLI11 would throw); the run itself takes the first command of that name.
std::unique_ptr<CLI::App> buildModel(const App& app) {
  // The standard streams, which CLI11 may reach, exist from here on; the
  // ordinary path never builds a model and so never pays for them.
  static const std::ios_base::Init streams;
  auto model = std::make_unique<CLI::App>(app.usage, app.name);
  model->set_help_flag("-h,--help", "show help");
  model->set_version_flag("-v,--version", app.name + " version " + app.version, "print the version");
  for (const Command& c : app.commands) {
    CLI::App* sub = nullptr;
    try {
      sub = model->add_subcommand(c.name, c.usage);
    } catch (const CLI::Error&) {
      continue;
    }
    sub->set_help_flag("-h,--help", "show help");
    sub->group(c.category.empty() ? kDefaultCategory : c.category);
    for (const std::string& alias : c.aliases) {
      if (alias == c.name) continue;
      try {
        sub->alias(alias);
      } catch (const CLI::Error&) {
      }
    }
  }
  try {
    CLI::App* help = model->add_subcommand(kHelpCommand, kHelpCommandUsage);
    help->alias(kHelpAlias);
    help->group(kDefaultCategory);
    help->set_help_flag("-h,--help", "show help");
    help->add_option("command", "the command to describe");
  } catch (const CLI::Error&) {
    // A command of the application took the name; it is listed instead.
  }

  std::string footer = app.about.empty() ? "" : app.about + "\n";
  footer += "Version: " + app.version + "\n";
  if (!app.compiled.IsZero()) footer += "Compiled: " + timeutil::FormatRFC3339(app.compiled) + "\n";
  if (!app.copyright.empty()) footer += app.copyright + "\n";
  model->footer(footer);
  return model;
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
  std::string error = unknownOptionError(option);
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

std::string App::HelpText() const {
  if (describe) return Described().HelpText();
  return buildModel(*this)->help();
}

std::string App::CommandHelpText(const std::string& commandName) const {
  if (describe) return Described().CommandHelpText(commandName);
  std::unique_ptr<CLI::App> model = buildModel(*this);
  for (CLI::App* sub : model->get_subcommands({})) {
    if (sub->check_name(commandName)) return sub->help(name);
  }
  return "";
}

}  // namespace varnel::clar
