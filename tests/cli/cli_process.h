// Runs reflasher-cli as an operator or a script would: built program, arguments,
// environment, and standard output on a pipe or on a pseudo-terminal. Every run is
// headless: DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are removed from its
// environment. "arp" on its PATH is a stand-in that records its arguments and
// whether the password variable reached it.
#pragma once

#include "sim_harness.h"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace clitest {

using namespace std::chrono_literals;

// Long enough for a loaded machine; waited in full only when a test fails.
inline constexpr std::chrono::milliseconds kRunPatience = 60s;

struct CliRun {
  std::vector<std::string> args; // after the program's name
  std::vector<std::pair<std::string, std::string>> environment;
  // Standard input, output and error on a pseudo-terminal (the terminal's output
  // is read as standard output); otherwise standard input is /dev/null and the
  // output goes to pipes.
  bool terminal = false;
  // When set, bash runs this script instead, with the program's path in $CLI and
  // `args` as its positional parameters, in a process group of its own (as a
  // shell's foreground job is), so that a signal can go to the whole group.
  std::string bashScript{};
};

struct CliResult {
  int exitCode = -1; // -1 when the program did not exit by itself
  int signal = 0;    // the signal that ended the program, if one did
  std::string out;   // standard output (on a terminal: everything it showed)
  std::string err;   // standard error (empty on a terminal)
  // Standard output's lines; on a terminal "\r\n" counts as a line end too.
  std::vector<std::string> lines() const;
  std::string lastLine() const;
};

// The stand-in "arp": its calls, one line each, in a file of a folder of its own.
class ArpRecorder {
public:
  ArpRecorder();
  const std::filesystem::path &folder() const { return folder_.path(); }
  // Each call's arguments; a call that received REFLASHER_PASSWORD ends in " +password".
  // Waits a little for `expected` calls, since arp is started without waiting for it.
  std::vector<std::string> calls(std::size_t expected) const;

private:
  simtest::TempDir folder_;
};

class CliProcess {
public:
  CliProcess(const CliRun &run, const ArpRecorder &arp);
  ~CliProcess();
  CliProcess(const CliProcess &) = delete;
  CliProcess &operator=(const CliProcess &) = delete;

  pid_t pid() const { return pid_; }
  // Reads output until it contains `text`; false at its end or after `timeout`.
  bool waitForOutput(const std::string &text, std::chrono::milliseconds timeout = kRunPatience);
  // Types on the terminal.
  void type(const std::string &text);
  void signal(int number);
  // Sends the signal to the program's whole process group, as a terminal sends
  // Ctrl-C to its foreground job.
  void signalGroup(int number);
  // Reads the rest of the output and the exit status; kills the program when it
  // has not ended within `timeout`.
  CliResult finish(std::chrono::milliseconds timeout = kRunPatience);
  // The output read so far.
  const std::string &out() const { return out_; }

private:
  // Reads what is available within `timeout`; false once every stream has ended.
  bool readSome(std::chrono::milliseconds timeout);

  pid_t pid_ = -1;
  int outFd_ = -1; // the pipe of standard output, or the terminal's master side
  int errFd_ = -1;
  bool terminal_ = false;
  std::string out_;
  std::string err_;
  bool finished_ = false;
  CliResult result_;
};

// Runs the program to its end.
CliResult RunCli(const CliRun &run, const ArpRecorder &arp);

// Standard output's lines of text, "\r\n" and "\n" alike.
std::vector<std::string> SplitLines(const std::string &text);

} // namespace clitest
