/*
 * Each command's exit codes are kept as a fixed static constexpr array, so the span that
 * ExitCodesOf returns stays valid for the whole run. ParseCommandLine passes these lists to
 * ExitCodesHelp for each command's help.
 */
#include "command_exit_codes.h"

#include <array>

std::span<const ExitCode> ExitCodesOf(Command command) {
  using enum ExitCode;
  static constexpr std::array list = {Success, LibraryFailure, Usage, NoDevice,  OtherFailure,
                                      HungUp,  Interrupted,    Quit,  Terminated};
  static constexpr std::array check = {
      Success,         LibraryFailure,   Usage,        NoDevice,
      PasswordRefused, NoPasswordAnswer, OtherFailure, SeveralDevices,
      HungUp,          Interrupted,      Quit,         Terminated};
  static constexpr std::array upgrade = {
      Success,       LibraryFailure, Usage,       NoDevice,     PasswordRefused, NoPasswordAnswer,
      ImageUnusable, UploadTimeout,  DeviceError, OtherFailure, ImageChanged,    SeveralDevices,
      Unreachable,   HungUp,         Interrupted, Quit,         Terminated};
  switch (command) {
  case Command::List:
    return list;
  case Command::Check:
    return check;
  // Upgrade leaves the switch instead of returning inside it, so the function ends in a return,
  // and a Command value outside the three cases gets the upgrade list.
  case Command::Upgrade:
    break;
  }
  return upgrade;
}
