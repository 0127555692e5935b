// reflasher-cli: the firmware upgrade of HX300 bridges from a terminal, for
// scripts, SSH sessions and fleets. It runs without a display: it never makes a
// Qt application object and links no Qt library: the upload runs on the TFTP
// core that the window's client also uses.
#include "command_line.h"
#include "commands.h"
#include "failure.h"
#include "reporter.h"
#include "signals.h"
#include "usage_errors.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// Every line goes out at once, so that a log or a pipe sees the run as it goes.
void WriteToStandardOutput(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

int Run(const Options &options, Reporter &reporter) {
  try {
    switch (options.command) {
    case Command::List:
      RunList(options, reporter);
      break;
    case Command::Check:
      RunCheck(options, reporter);
      break;
    case Command::Upgrade:
      RunUpgrade(options, reporter);
      break;
    }
    return ToInt(ExitCode::Success);
  } catch (const Failure &failure) {
    // A usage error is the caller's to mend: on standard error with the help's
    // name, as a mistake on the command line is (JSON keeps every event on one stream).
    if (failure.code() == ExitCode::Usage && !options.json)
      ReportLateUsageError(failure.reason(), CommandPath(options.command));
    else
      reporter.Failed(failure.code(), failure.reason());
    return ToInt(failure.code());
  } catch (const Interrupted &interrupted) {
    const ExitCode code = InterruptExitCode(interrupted.signal());
    reporter.Failed(code, std::string("interrupted by ") + InterruptName(interrupted.signal()) +
                              "; no upload had begun");
    return ToInt(code);
  } catch (const std::exception &exception) {
    reporter.Failed(ExitCode::OtherFailure, exception.what());
    return ToInt(ExitCode::OtherFailure);
  }
}

} // namespace

int main(int argc, char **argv) {
  try {
    InstallInterruptHandlers();
    const auto parsed = ParseCommandLine(argc, argv);
    if (const int *exitCode = std::get_if<int>(&parsed))
      return *exitCode;
    const Options &options = std::get<Options>(parsed);
    const OutputStyle style = options.json                 ? OutputStyle::Json
                              : isatty(STDOUT_FILENO) != 0 ? OutputStyle::Terminal
                                                           : OutputStyle::Plain;
    const auto reporter = MakeReporter(style, WriteToStandardOutput);
    const int exitCode = Run(options, *reporter);
    // Stopped by a signal: the summary is out, now end by the signal itself.
    EndByPendingSignal();
    return exitCode;
  } catch (const std::exception &exception) {
    // Before a reporter exists, or when it fails itself: standard error.
    std::fprintf(stderr, "reflasher-cli: %s\n", exception.what());
  } catch (...) {
    std::fprintf(stderr, "reflasher-cli: an unknown failure\n");
  }
  return ToInt(ExitCode::OtherFailure);
}
