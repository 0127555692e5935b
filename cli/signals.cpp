#include "signals.h"

#include <csignal>

namespace {

volatile std::sig_atomic_t pendingSignal = 0;

extern "C" void NoteSignal(int signal) {
  pendingSignal = signal;
}

} // namespace

void InstallInterruptHandlers() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

int PendingInterrupt() {
  return pendingSignal;
}

void ThrowIfInterrupted() {
  if (const int signal = pendingSignal; signal != 0)
    throw Interrupted(signal);
}

ExitCode InterruptExitCode(int signal) {
  return signal == SIGTERM ? ExitCode::Terminated : ExitCode::Interrupted;
}

const char *InterruptName(int signal) {
  return signal == SIGTERM ? "SIGTERM" : "SIGINT";
}
