// Runs a program of the build to completion and collects what it wrote, for tests
// of behaviour that happens before a program's main (or instead of it).
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

struct ProgramResult {
  int exitCode = -1; // -1 when the program did not exit normally
  std::string out;   // standard output
  std::string err;   // standard error
};

// The path of a program built into the same folder as the running test.
std::string BuiltProgram(const std::string &name);

// Runs argv with `environment` added to the test's own (replacing variables of
// the same name); `inChild` runs in the
// child after its standard output and error are redirected and every other
// descriptor is closed, just before the program is started (it may call only
// async-signal-safe functions).
ProgramResult RunProgram(const std::vector<std::string> &argv,
                         const std::vector<std::pair<std::string, std::string>> &environment = {},
                         const std::function<void()> &inChild = {});

} // namespace testsupport
