/*
 * Rewrites CLI11's outcomes as the program's own usage messages. CommandMistake checks the first
 * word against the subcommands. ParseMistake picks a message by the ParseError's type and by the
 * option its text names, with NamedOption finding that option. LeftoverMistake looks at words a
 * command did not take. ReportUsageError and ReportLateUsageError print a message with a help hint
 * built from the command path that CommandPath assembles.
 */
#include "usage_errors.h"

#include "exit_codes.h"
#include "help_format.h"
#include "text_escape.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// The option of the command that CLI11's message names ("--ip: 1 required
// ADDRESS missing", "Could not convert: --json = abc"): the one named first.
const CLI::Option *NamedOption(const CLI::App &command, const std::string &message) {
  // Every occurrence of each option name is tried, and the earliest one that stands as a whole
  // word wins. The word must be preceded by the start or a space and followed by the end, a colon
  // or a space. In "--ip: 1 required ADDRESS missing", --ip matches at 0, but "--ip" inside
  // "--ipx" does not match.
  const CLI::Option *named = nullptr;
  std::size_t first = std::string::npos;
  for (const CLI::Option *option : command.get_options()) {
    if (option->get_positional())
      continue;
    const std::string name = option->get_name();
    for (std::size_t at = message.find(name); at != std::string::npos;
         at = message.find(name, at + 1)) {
      const std::size_t after = at + name.size();
      const bool whole =
          (at == 0 || message[at - 1] == ' ') &&
          (after == message.size() || message[after] == ':' || message[after] == ' ');
      if (whole && at < first) {
        first = at;
        named = option;
      }
    }
  }
  return named;
}

// "reflasher-cli upgrade": the names from the program down to `app`.
std::string CommandPath(const CLI::App &app) {
  const CLI::App *parent = app.get_parent();
  // Recurses up to the root and joins the names with spaces, the program's name first.
  return parent == nullptr ? app.get_name() : CommandPath(*parent) + " " + app.get_name();
}

} // namespace

std::optional<std::string> CommandMistake(const CLI::App &program, const std::string &first) {
  const std::vector<const CLI::App *> commands =
      program.get_subcommands([](const CLI::App *) { return true; });
  const bool known = std::any_of(commands.begin(), commands.end(), [&](const CLI::App *command) {
    return command->get_name() == first;
  });
  // A known command name and the help and version flags return nothing, which leaves them to the
  // parser.
  if (known || first == "-h" || first == "--help" || first == "--version")
    return std::nullopt;
  std::string names;
  for (const CLI::App *command : commands)
    names += (names.empty() ? "" : ", ") + command->get_name();
  // A lone "-" is not treated as an option, so it is reported as an unknown command.
  const bool option = first.size() > 1 && first.front() == '-';
  return (option ? "no command before " : "unknown command ") + QuotedTerminalText(first) +
         "; the commands are " + names;
}

std::string ParseMistake(const CLI::App &command, const CLI::ParseError &error) {
  std::string what = error.what();
  // The first required option with no count is named with its value form. If none is found, the
  // message falls through to the checks below.
  if (dynamic_cast<const CLI::RequiredError *>(&error) != nullptr) {
    for (const CLI::Option *option : command.get_options())
      if (option->get_required() && option->count() == 0)
        return command.get_name() + " needs " + OptionWithValue(*option);
  }
  // A switch given a value ("--json=1"): the parser names it without its dashes.
  if (const auto flagOverride = what.find(" was given a disallowed flag override");
      flagOverride != std::string::npos)
    return "--" + what.substr(0, flagOverride) + " takes no value";
  const CLI::Option *option = NamedOption(command, what);
  // A message that names no option of the command, such as a validator's text, is returned as
  // CLI11 wrote it.
  if (option == nullptr)
    return what;
  const std::string name = option->get_name();
  // For a one-value option, a count above 1 means it was repeated; every other mismatch is
  // reported as a missing value.
  if (dynamic_cast<const CLI::ArgumentMismatch *>(&error) != nullptr) {
    // Given again where it takes one value, or given without its value.
    if (option->get_expected_max() == 1 && option->count() > 1)
      return name + " is given more than once";
    return name + " needs a value: " + OptionWithValue(*option);
  }
  // A switch such as --json given a value it cannot read ("--json=abc").
  if (dynamic_cast<const CLI::ConversionError *>(&error) != nullptr &&
      option->get_expected_max() == 0)
    return name + " takes no value";
  return what;
}

std::optional<std::string> LeftoverMistake(const CLI::App &command) {
  std::vector<std::string> words = command.remaining();
  // The "--" that ends the options is no mistake.
  words.erase(std::remove(words.begin(), words.end(), "--"), words.end());
  if (words.empty())
    return std::nullopt;
  const std::string &word = words.front();
  // An option is named without its "=value" part, so "--foo=1" is reported as "--foo".
  if (word.size() > 1 && word.front() == '-')
    return command.get_name() + " has no option " +
           QuotedTerminalText(word.substr(0, word.find('=')));
  // Only the first positional argument is named in the message, as the one the command takes.
  const auto arguments =
      command.get_options([](const CLI::Option *option) { return option->get_positional(); });
  return "unexpected argument " + QuotedTerminalText(word) + ": " + command.get_name() +
         (arguments.empty() ? " takes options only"
                            : " takes one " + OptionWithValue(*arguments.front()));
}

std::string HelpHint(const CLI::App &helpOf) {
  return HelpHint(CommandPath(helpOf));
}

std::string HelpHint(const std::string &commandPath) {
  return "Run '" + commandPath + " --help' for more information.";
}

void ReportLateUsageError(const std::string &mistake, const std::string &commandPath) {
  std::fprintf(stderr, "error: %s\n%s\n", mistake.c_str(), HelpHint(commandPath).c_str());
}

int ReportUsageError(const std::string &mistake, const CLI::App &helpOf) {
  std::fprintf(stderr, "error: %s\n%s\n", mistake.c_str(), HelpHint(helpOf).c_str());
  // The message goes to standard error, and the caller gets the numeric usage code to exit with.
  return ToInt(ExitCode::Usage);
}
