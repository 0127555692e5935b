// Mistakes on the command line, told as plainly as the rest of the program's
// output: "error:", what is wrong in the program's words rather than the
// parser's, then a line that names the help to read. Each ends the run with the
// usage exit code before the library starts.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

// What is wrong with a first word that names no command ("unknown command",
// an option before the command) with the list of commands; nothing for a
// command's name, -h, --help and --version.
std::optional<std::string> CommandMistake(const CLI::App &program, const std::string &first);

// What CLI11 found wrong with the command line of `command`: a required option
// or argument missing, an option without its value or given twice, a value out
// of its range (the validators' own words).
std::string ParseMistake(const CLI::App &command, const CLI::ParseError &error);

// The first word that `command` did not take: an option it does not have, or an
// argument too many. Nothing when it took every word.
std::optional<std::string> LeftoverMistake(const CLI::App &command);

// Writes "error: " and the mistake, then the hint to the help of `helpOf` (the
// program or one of its commands), on standard error; returns the exit code of
// a usage error.
int ReportUsageError(const std::string &mistake, const CLI::App &helpOf);

// "Run 'reflasher-cli upgrade --help' for more information."
std::string HelpHint(const CLI::App &helpOf);
// The same for the command whose path is `commandPath` ("reflasher-cli upgrade").
std::string HelpHint(const std::string &commandPath);

// A usage error found after the command line was read (no password, an interface
// that cannot be searched), written as ReportUsageError writes the others.
void ReportLateUsageError(const std::string &mistake, const std::string &commandPath);
