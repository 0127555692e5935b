// The help's layout for reflasher-cli: each option with the name of its value
// only ("--ip ADDRESS", "--wait MS"), its default and "(required)" in words after
// its description, descriptions wrapped to 80 columns, and usage lines that show
// the required options ("Usage: reflasher-cli check --ip ADDRESS [OPTIONS]").
// Ranges are written in each option's description by the command line itself.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

class PlainHelp : public CLI::Formatter {
public:
  PlainHelp();

  // "Usage: " and the usage line without a line end: the program's name and the
  // command's (`name`), the commands to choose from, the required options with
  // their values, "[OPTIONS]" when there are others, the arguments.
  std::string UsageLine(const CLI::App &app, const std::string &name) const;

  std::string make_usage(const CLI::App *app, std::string name) const override;
  std::string make_option_opts(const CLI::Option *option) const override;
  std::string make_option_desc(const CLI::Option *option) const override;
};

// The option with its value's name as the help shows it: "--ip ADDRESS", "FILE".
std::string OptionWithValue(const CLI::Option &option);
