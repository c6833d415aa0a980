#include "common/clar/help_model.h"

// First: CLI11 includes <iostream>, whose start-up work this avoids.
#include "common/startup/no_iostream_init.h"

#include <CLI/CLI.hpp>
#include <memory>

#include "common/clar/clar.h"

namespace varnel::clar {
namespace {

constexpr char kHelpCommandUsage[] = "Shows a list of commands or help for one command";
constexpr char kDefaultCategory[] = "Commands";

// The standard streams, which CLI11 may reach, exist once this has run; the
// ordinary path never builds a help text and so never pays for them.
void InitStreams() { static const std::ios_base::Init streams; }

// The CLI11 model of `app`: its options and commands, used for help texts.
// A command or alias whose name is taken already is left out of the model
// (CLI11 would throw); the run itself takes the first command of that name.
std::unique_ptr<CLI::App> buildModel(const App& app) {
  InitStreams();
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

}  // namespace

std::string UnknownOptionError(const std::string& option) {
  InitStreams();
  return CLI::ExtrasError(std::vector<std::string>{option}).what();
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
