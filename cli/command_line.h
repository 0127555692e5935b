// The command line of reflasher-cli (CLI11): the commands list, check and
// upgrade, their options, --help and --version on each, and in each command's
// help the exit codes it can end with. Mistakes are told as usage_errors.h says.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <variant>
#include <vector>

enum class Command { List, Check, Upgrade };

// "reflasher-cli upgrade": the program and the command, as the help names them.
std::string CommandPath(Command command);

struct Options {
  Command command = Command::List;
  bool json = false;
  // --interface: the interfaces to search by; none: every interface.
  std::vector<std::string> interfaces;
  DWORD waitMs = 0;
  std::string ip;
  std::optional<std::string> passwordFile;
  int keyMode = 0;
  std::string image;
  int timeoutMs = 0;
  int blockSize = 0;
};

// The options of a run, or the exit code when the command line ends it here:
// 0 after --help or --version (printed on standard output), 2 for a usage error
// (its message and a hint to the help on standard error; without any command,
// the usage line and the hint).
std::variant<Options, int> ParseCommandLine(int argc, const char *const *argv);
