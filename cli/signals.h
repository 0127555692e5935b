// The signals that stop a run: Ctrl-C (SIGINT), SIGTERM, a closed terminal or SSH
// session (SIGHUP) and Ctrl-\ (SIGQUIT). The handlers only note the signal; the
// waits of a run look at the note between their slices (and the upload after each
// block and each wait slice) and end the run with Interrupted, which unwinds
// through the upload (the device is told, the socket closed), the password prompt
// (the terminal's echo comes back) and the library session (NALD_Terminate). When
// the summary line is out, the program ends through the signal itself, so that a
// shell loop, xargs or a service manager sees that it was stopped by it.
#pragma once

#include "exit_codes.h"

#include <exception>

// Installs the handlers (without SA_RESTART, so that a blocking read such as the
// password prompt returns), except for signals that the program was started with
// ignored (nohup), and ignores SIGPIPE, so that a reader of the output
// that goes away does not end an upload half way.
void InstallInterruptHandlers();

// The signal that arrived, or 0.
int PendingInterrupt();

class Interrupted : public std::exception {
public:
  explicit Interrupted(int signal) : signal_(signal) {}
  int signal() const { return signal_; }
  const char *what() const noexcept override { return "interrupted"; }

private:
  int signal_;
};

// Throws Interrupted when a signal has arrived.
void ThrowIfInterrupted();

// 128 + the signal's number, as a shell reports it: 130 for SIGINT, 143 for
// SIGTERM, 129 for SIGHUP, 131 for SIGQUIT.
ExitCode InterruptExitCode(int signal);
// "SIGINT", "SIGTERM", "SIGHUP" or "SIGQUIT".
const char *InterruptName(int signal);

// When a signal arrived during the run: restores its default action and raises
// it again, so that the process ends by it. Returns otherwise.
void EndByPendingSignal();
