// The exit codes each command can end with, as its help lists them.
#pragma once

#include "command_line.h"
#include "exit_codes.h"

#include <span>

// list checks no password, sends no image and picks no device among several;
// check sends no image and does not compare the device's subnet with this PC's
// (exit code 12). Every command can fail with the library (1), the command line
// or --interface (2), find no device (3), fail otherwise (9) and be stopped by a
// signal.
std::span<const ExitCode> ExitCodesOf(Command command);
