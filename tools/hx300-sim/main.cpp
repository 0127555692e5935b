// hx300-sim: a simulated HX300 wireless bridge for tests, the demo and rehearsals of an
// upgrade. See --help and tools/hx300-sim/README.md.
#include "cli/options.h"
#include "common/event_loop.h"
#include "common/hex.h"
#include "common/log.h"
#include "management/management_server.h"
#include "tftp/image_store.h"
#include "tftp/tftp_server.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

using namespace hx300sim;

// SIGTERM and SIGINT are turned into a byte on this pipe, read by the event loop.
int signalPipe[2] = {-1, -1};

extern "C" void onStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] ssize_t n = write(signalPipe[1], &byte, 1);
}

void installSignalHandlers() {
  if (pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0)
    throw std::runtime_error("cannot create the signal pipe");
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

JsonLine readyLine(Log &log, const Options &options, const TftpServer &tftp) {
  auto line = log.event("ready");
  line.text("mac", MacText(options.identity.mac))
      .text("name", options.state.deviceName())
      .number("key_mode", options.identity.keyMode)
      .text("management", "0.0.0.0:" + std::to_string(options.identity.port) + " and " +
                              Endpoint{options.identity.address, options.identity.port}.str())
      .text("tftp", tftp.endpoint().str())
      .text("store", options.store.string())
      .number("pid", getpid())
      .object("config", options.state.describe());
  return line;
}

int run(const Options &options, Log &log) {
  EventLoop loop;
  try {
    ImageStore store(options.store, AddressText(options.identity.address));
    ManagementServer management(loop, log, options.identity, options.state,
                                options.managementFaults);
    TftpServer tftp(loop, log, store, options.tftp, options.tftpFaults);
    loop.watch(signalPipe[0], [&] {
      char buffer[16];
      while (read(signalPipe[0], buffer, sizeof buffer) > 0) {
      }
      log.write(log.event("stopping").text("reason", "signal"));
      loop.stop();
    });
    const JsonLine ready = readyLine(log, options, tftp);
    log.write(ready);
    if (options.logFile) {
      // Whoever started the simulator learns on standard output that it is ready.
      std::printf("%s\n", ready.str().c_str());
      std::fflush(stdout);
    }
    loop.run();
  } catch (const std::exception &e) {
    log.write(log.event("error").text("message", e.what()));
    std::fprintf(stderr, "hx300-sim: %s\n", e.what());
    return 1;
  }
  log.write(log.event("stopped"));
  return 0;
}

int runMain(int argc, char **argv) {
  auto parsed = ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto *error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "hx300-sim: %s\nTry 'hx300-sim --help' for the options.\n",
                 error->c_str());
    return 2;
  }
  const Options &options = std::get<Options>(parsed);
  if (options.help) {
    std::fputs(HelpText().c_str(), stdout);
    return 0;
  }

  installSignalHandlers();
  int fd = options.logFile ? Log::OpenFile(*options.logFile) : STDOUT_FILENO;
  Log log(fd, options.logFile.has_value());
  log.setDevice(AddressText(options.identity.address));
  int status = run(options, log);
  // Every socket is closed and every temporary file removed by now. A reader that
  // stopped reading the log must not keep the process alive.
  if (!log.drain(std::chrono::seconds(2)))
    _exit(status);
  return status;
}

} // namespace

int main(int argc, char **argv) {
  try {
    return runMain(argc, argv);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "hx300-sim: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "hx300-sim: unexpected failure\n");
  }
  return 1;
}
