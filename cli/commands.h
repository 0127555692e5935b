// The three commands. Each reports its events and its summary line to the
// reporter, or throws Failure (or Interrupted) for main to report.
#pragma once

#include "command_line.h"
#include "reporter.h"

void RunList(const Options &options, Reporter &reporter);
void RunCheck(const Options &options, Reporter &reporter);
void RunUpgrade(const Options &options, Reporter &reporter);
