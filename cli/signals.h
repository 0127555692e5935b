// Ctrl-C and SIGTERM. The handlers only note the signal; the waits of a run look
// at the note between their slices (and the upload after each block and each idle
// slice) and end the run with Interrupted, which unwinds through the TFTP client
// (its socket is closed) and the library session (NALD_Terminate).
#pragma once

#include "exit_codes.h"

#include <exception>

// Installs the handlers of SIGINT and SIGTERM (without SA_RESTART, so that a
// blocking read such as the password prompt returns) and ignores SIGPIPE, so that
// a reader of the output that goes away does not end an upload half way.
void InstallInterruptHandlers();

// The signal that arrived (SIGINT or SIGTERM), or 0.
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

// 130 for SIGINT, 143 for SIGTERM.
ExitCode InterruptExitCode(int signal);
// "SIGINT" or "SIGTERM".
const char *InterruptName(int signal);
