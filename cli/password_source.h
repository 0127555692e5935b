// Where the device's password comes from. Never the command line, which every
// user of the machine can read in the process list: a file, the environment, or
// a prompt without echo on a terminal, in that order of preference.
#pragma once

#include <optional>
#include <string>

// The variable that may hold the password.
inline constexpr const char *PasswordVariable = "REFLASHER_PASSWORD";

// The password:
// - from `passwordFile` when given: its first line, without the line end;
// - else from REFLASHER_PASSWORD when it is set (empty included), which is then
//   removed from the environment, so that programs started later (arp) do not
//   inherit it;
// - else, when standard input is a terminal, typed at a prompt on standard error
//   with echo off (the terminal's settings are restored afterwards, also after
//   Ctrl-C).
// Throws Failure (usage) when there is none, when the file cannot be read, and
// when the password is longer than 12 characters (before anything is sent);
// Interrupted when Ctrl-C or SIGTERM comes during the prompt.
std::string ReadPassword(const std::optional<std::string> &passwordFile);
