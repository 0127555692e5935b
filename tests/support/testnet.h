// Test support for the private test network: whether this process runs inside it,
// and processes started in its LAN namespace (the simulated devices) or, in a
// network built with the office segment, in the office namespace.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// True inside `scripts/testnet run`. Tests that open sockets skip themselves
// outside it, so that they can never reach a real network.
bool InTestNetwork();

#define REQUIRE_TEST_NETWORK()                                                                     \
  do {                                                                                             \
    if (!::testsupport::InTestNetwork())                                                           \
      GTEST_SKIP() << "opens sockets: run it through scripts/testnet run (ctest does)";            \
  } while (0)

// True inside `scripts/testnet run --office`: the PC has a second interface on the
// office segment (10.0.0.0/24), which holds the default route.
bool InOfficeNetwork();

#define REQUIRE_OFFICE_NETWORK()                                                                   \
  do {                                                                                             \
    if (!::testsupport::InOfficeNetwork())                                                         \
      GTEST_SKIP() << "needs the office segment: run it through scripts/testnet run --office "     \
                      "(ctest does)";                                                              \
  } while (0)

// The namespaces beside the PC's where a test starts processes.
enum class Segment { Lan, Office };

// A value of the test network's environment (TESTNET_PC_IP, ...); "" when unset.
std::string TestnetValue(const char *name);

// A process in the LAN namespace (or the office namespace). Its standard output
// is read line by line; its standard error goes to the test's. Ending the object
// ends the process (SIGTERM, then SIGKILL after two seconds).
class LanProcess {
public:
  explicit LanProcess(const std::vector<std::string> &argv, Segment segment = Segment::Lan);
  ~LanProcess();
  LanProcess(const LanProcess &) = delete;
  LanProcess &operator=(const LanProcess &) = delete;

  // The next line of standard output, or nothing at end of file or timeout.
  std::optional<std::string> readLine(std::chrono::milliseconds timeout);
  // Reads lines until one contains `text`; false at end of file or timeout.
  bool waitForLine(const std::string &text, std::chrono::milliseconds timeout);
  // Every line read so far.
  const std::vector<std::string> &lines() const { return lines_; }

  // Sends SIGTERM and waits; returns the exit status as waitpid gives it.
  int stop();
  pid_t pid() const { return pid_; }

private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::vector<std::string> lines_;
  bool stopped_ = false;
  int status_ = 0;
};

// Runs a command in the LAN namespace (or the office namespace) to completion;
// returns its exit code.
int RunInLan(const std::vector<std::string> &argv, Segment segment = Segment::Lan);
// Runs a command in the PC namespace (the test's own) to completion, e.g. `ip`
// to change the PC's addresses; returns its exit code.
int RunInPc(const std::vector<std::string> &argv);

// A UDP socket bound to a port that the system chose, on every address of the PC.
struct BoundUdpSocket {
  int fd = -1;
  int port = 0;
};
// Fails (fd -1) when the socket cannot be made.
BoundUdpSocket OpenUdpSocketOnAnyPort();

// Sends `count` UDP datagrams from the LAN's first device address to the PC's
// `port`: "datagram0", "datagram1", ..., each padded with '.' to `padTo` bytes.
// Returns true when all were sent.
bool SendDatagramsFromLan(int port, int count, int padTo = 0);

} // namespace testsupport
