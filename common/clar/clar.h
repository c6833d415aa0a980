// A small command-line application shell: a default action, named commands
// with aliases, and the help and version options, laid over CLI11 (which
// models the options and commands and writes the help text).
//
// Parsing rules:
//   - Options are read only before the first positional argument; "--" ends
//     them and is dropped. Everything from the first positional argument on
//     is positional, even when it begins with "-". A lone "-" is positional.
//   - Every option may be written with one or two leading dashes: help is
//     -h, --h, -help, --help; version is -v, --v, -version, --version.
//   - An option that is not recognised ends the run with an error, after
//     "Incorrect Usage.", a space, the error text, two line feeds and the
//     help text are written to the output.
//   - Help writes the help text and ends the run without error; version
//     writes "<name> version <version>" and a line feed. Help wins when both
//     are given.
//   - Otherwise, when the first positional argument is the name or an alias
//     of a command (letter case counts), that command runs with the arguments
//     after it, under the same rules (its own options: help only). The
//     built-in command "help" (alias "h") writes the help text, or the help
//     of the command named by its first argument.
//   - Otherwise the default action runs with all positional arguments.
//
// Every output is written to the output descriptor in one write. The CLI11
// model is built only when a help text is needed, and the descriptive fields
// are filled by `describe` only when an output shows them, so the ordinary
// path (a default action with plain arguments) costs a scan of the arguments.
#ifndef VARNEL_COMMON_CLAR_CLAR_H_
#define VARNEL_COMMON_CLAR_CLAR_H_

#include <unistd.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/exception/error.h"
#include "common/timeutil/time.h"

namespace varnel::clar {

// What a command or the default action does with its positional arguments.
using ActionFunc = std::function<Error(const std::vector<std::string>& args)>;

struct Command {
  std::string name;
  std::vector<std::string> aliases;  // an alias equal to the name adds nothing
  std::string category;              // heading the command is listed under
  std::string usage;                 // one-line description
  ActionFunc action;
};

struct App {
  std::string name;
  std::string version;
  std::string usage;  // one-line description of the program
  std::string about;  // what the help text ends with, before the version lines; may be empty
  std::string copyright;
  timeutil::Time compiled;
  std::vector<Command> commands;
  ActionFunc action;  // the default action; none means "do nothing"
  int out = STDOUT_FILENO;
  // When set, fills the descriptive fields (name, version, usage, copyright,
  // compiled, the commands' categories) of a copy of the application before
  // anything but the default action runs, and before HelpText and
  // CommandHelpText; the default action runs without it. Command names and
  // aliases must be set beforehand: they decide what runs.
  std::function<void(App&)> describe;

  // Runs the application on `args` (program path first; an empty list is
  // read as a program path alone) by the rules at the top of this file.
  // Returns the error of the action or command that ran, the option error of
  // an unrecognised option, or nullptr. Failed writes of the help or version
  // text are not reported.
  Error Run(std::span<const std::string> args) const;

  // The help text of the application.
  std::string HelpText() const;

  // The help text of the command `name` (also an alias), "" when unknown.
  std::string CommandHelpText(const std::string& name) const;

  // A copy with the descriptive fields filled by `describe` (and `describe`
  // cleared); a plain copy when there is none.
  App Described() const;
};

}  // namespace varnel::clar

#endif  // VARNEL_COMMON_CLAR_CLAR_H_
