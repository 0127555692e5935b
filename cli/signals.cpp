#include "signals.h"

#include <array>
#include <csignal>

namespace {

constexpr std::array kStoppingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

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
  for (const int signal : kStoppingSignals) {
    // A signal that the program was started with ignored stays ignored: nohup
    // (SIGHUP) and a shell's background job (SIGINT, SIGQUIT) rely on it to keep
    // an upload going.
    struct sigaction inherited {};
    if (sigaction(signal, nullptr, &inherited) == 0 && inherited.sa_handler == SIG_IGN)
      continue;
    sigaction(signal, &action, nullptr);
  }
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
  switch (signal) {
  case SIGTERM:
    return ExitCode::Terminated;
  case SIGHUP:
    return ExitCode::HungUp;
  case SIGQUIT:
    return ExitCode::Quit;
  default:
    return ExitCode::Interrupted;
  }
}

const char *InterruptName(int signal) {
  switch (signal) {
  case SIGTERM:
    return "SIGTERM";
  case SIGHUP:
    return "SIGHUP";
  case SIGQUIT:
    return "SIGQUIT";
  default:
    return "SIGINT";
  }
}

void EndByPendingSignal() {
  const int signal = pendingSignal;
  if (signal == 0)
    return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  sigaction(signal, &action, nullptr);
  // The signal may be blocked if it arrived inside a handler's mask: let it through.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  sigprocmask(SIG_UNBLOCK, &only, nullptr);
  std::raise(signal);
}
