/*
 * Shapes CLI11's help for the program. PlainHelp's constructor sets the description column and
 * renames the positionals' heading. UsageLine builds the usage from the app's subcommands, its
 * grouped options and its positionals. The three overrides write each option's value name, then
 * its wrapped description with default and required notes appended. OptionWithValue, on top of
 * TakesValue, gives the "name VALUE" text that both the usage line and the option list use.
 */
#include "help_format.h"

#include "text_wrap.h"

#include <vector>

namespace {

// The column where descriptions start, and the line length they wrap at.
constexpr std::size_t DescriptionColumn = 26;
constexpr std::size_t LineLength = 80;

// A flag has a type size of zero, and an option without a type name has nothing to show, so
// neither gets a value name.
bool TakesValue(const CLI::Option &option) {
  return option.get_type_size() != 0 && !option.get_type_name().empty();
}

} // namespace

std::string OptionWithValue(const CLI::Option &option) {
  // Positionals go by their own name only, since they take no switch.
  if (option.get_positional())
    return option.get_name(true, false);
  const std::string name = option.get_name(false, false);
  return TakesValue(option) ? name + " " + option.get_type_name() : name;
}

PlainHelp::PlainHelp() {
  column_width(DescriptionColumn);
  label("Positionals", "Arguments");
}

std::string PlainHelp::UsageLine(const CLI::App &app, const std::string &name) const {
  std::string usage = "Usage: " + name;
  std::string commands;
  // Every subcommand, joined by "|" as in "check|upgrade".
  for (const CLI::App *command : app.get_subcommands([](const CLI::App *) { return true; }))
    commands += (commands.empty() ? "" : "|") + command->get_name();
  if (!commands.empty())
    usage += " " + commands;
  bool others = false;
  for (const CLI::Option *option : app.get_options()) {
    // Options with an empty group are left out, as CLI11 leaves them out of the help. Positionals
    // come after "[OPTIONS]" in the second loop.
    if (option->get_positional() || option->get_group().empty())
      continue;
    if (option->get_required())
      usage += " " + OptionWithValue(*option);
    else
      others = true;
  }
  if (others)
    usage += " [OPTIONS]";
  // Positionals close the line, with optional ones in brackets, after every option.
  for (const CLI::Option *option : app.get_options()) {
    if (option->get_positional())
      usage += " " + (option->get_required() ? OptionWithValue(*option)
                                             : "[" + OptionWithValue(*option) + "]");
  }
  return usage;
}

std::string PlainHelp::make_usage(const CLI::App *app, std::string name) const {
  return UsageLine(*app, name) + "\n";
}

std::string PlainHelp::make_option_opts(const CLI::Option *option) const {
  // The text CLI11 places after the option's name in the list; positionals and flags get none.
  if (option->get_positional() || !TakesValue(*option))
    return {};
  return " " + option->get_type_name();
}

std::string PlainHelp::make_option_desc(const CLI::Option *option) const {
  // 80 - 26 = 54 columns for the description.
  constexpr std::size_t width = LineLength - DescriptionColumn;
  std::string description = Wrapped(option->get_description(), width);
  // "(default: 500)" and "(required)" each stay on one line.
  std::vector<std::string> notes;
  if (!option->get_default_str().empty())
    notes.push_back("(default: " + option->get_default_str() + ")");
  if (option->get_required())
    notes.emplace_back("(required)");
  for (const std::string &note : notes) {
    // When there is no line end, rfind gives npos and npos + 1 wraps to 0, so the whole text
    // counts as the last line. With a 50-column last line, " (required)" would need 50 + 1 + 10 =
    // 61 > 54 columns, so the note starts a new line.
    const std::size_t lastLine = description.size() - (description.rfind('\n') + 1);
    description += lastLine + 1 + note.size() <= width ? " " + note : "\n" + note;
  }
  return description;
}
