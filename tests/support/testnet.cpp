/*
 * Runs commands inside the private test network that the testnet script sets up, and reports
 * whether the tests are running inside it. Commands for the LAN or office namespace are prefixed
 * with the script path from TESTNET_SCRIPT, a segment word and "--", then started by fork and
 * execvp. They either run to completion or become a LanProcess. A LanProcess owns the read end of
 * a pipe carrying the child's standard output, splits it into lines with a per-call deadline, and
 * records each line it returns. Stopping sends SIGTERM, polls for two seconds, then sends SIGKILL;
 * the result is cached so that a later call or the destructor does not wait twice.
 */
#include "testnet.h"

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace {

// The result is the script path, then "office" or "lan", then "--", then the command; without
// TESTNET_SCRIPT it throws rather than run the command in the test's own namespace.
std::vector<std::string> lanCommand(const std::vector<std::string> &argv, Segment segment) {
  const char *script = std::getenv("TESTNET_SCRIPT");
  if (script == nullptr)
    throw std::runtime_error("not inside scripts/testnet run");
  std::vector<std::string> full{script, segment == Segment::Office ? "office" : "lan", "--"};
  full.insert(full.end(), argv.begin(), argv.end());
  return full;
}

int runToEnd(const std::vector<std::string> &argv);

// execvp searches PATH, so commands such as "python3" may be given by name; only ever called in a
// freshly forked child, which exits with 127 when the program cannot be started.
[[noreturn]] void execArgv(const std::vector<std::string> &argv) {
  std::vector<char *> args;
  args.reserve(argv.size() + 1);
  for (const auto &a : argv)
    args.push_back(const_cast<char *>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  _exit(127);
}

// Returns -1 when fork fails or the command ends by a signal, otherwise its exit code.
int runToEnd(const std::vector<std::string> &argv) {
  pid_t pid = fork();
  if (pid < 0)
    return -1;
  if (pid == 0)
    execArgv(argv);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace

bool InTestNetwork() {
  const char *flag = std::getenv("TESTNET");
  // Both TESTNET=1 and TESTNET_LAN_PID must be present; either alone is not enough.
  return flag != nullptr && std::string(flag) == "1" && std::getenv("TESTNET_LAN_PID") != nullptr;
}

bool InOfficeNetwork() {
  return InTestNetwork() && TestnetValue("TESTNET_OFFICE") == "1" &&
         !TestnetValue("TESTNET_OFFICE_PID").empty();
}

std::string TestnetValue(const char *name) {
  const char *value = std::getenv(name);
  return value != nullptr ? value : "";
}

LanProcess::LanProcess(const std::vector<std::string> &argv, Segment segment) {
  auto full = lanCommand(argv, segment);
  int pipeFds[2];
  // O_CLOEXEC closes both pipe ends in the started program, but the dup2 copy on standard output
  // does not inherit the flag, so the program writes into the pipe.
  if (pipe2(pipeFds, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0)
    throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(pipeFds[1], STDOUT_FILENO);
    execArgv(full);
  }
  // The parent closes its write end so that reading sees end of file once the child and its
  // descendants close theirs.
  close(pipeFds[1]);
  out_ = pipeFds[0];
}

LanProcess::~LanProcess() {
  stop();
  if (out_ >= 0)
    close(out_);
}

std::optional<std::string> LanProcess::readLine(std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // A complete line already buffered is returned without reading, even when the timeout is zero.
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      lines_.push_back(line);
      return line;
    }
    if (out_ < 0)
      return std::nullopt;
    // The time left is measured against one deadline, so partial reads that bring no newline do
    // not restart the timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0)
      return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left));
    // A poll interrupted by a signal is retried with the time then remaining.
    if (r < 0 && errno == EINTR)
      continue;
    if (r <= 0)
      return std::nullopt;
    char chunk[4096];
    ssize_t n = read(out_, chunk, sizeof chunk);
    // End of file or a read error closes the pipe; an unterminated last fragment is returned once
    // as a line, and every later call returns nothing because out_ is -1.
    if (n <= 0) {
      close(out_);
      out_ = -1;
      if (!buffer_.empty()) {
        lines_.push_back(buffer_);
        std::string rest;
        rest.swap(buffer_);
        return rest;
      }
      return std::nullopt;
    }
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

bool LanProcess::waitForLine(const std::string &text, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    // Each non-matching line is consumed but stays in lines_; the match is a substring test, so
    // "sent" also matches "resent".
    auto line = readLine(left);
    if (!line)
      return false;
    if (line->find(text) != std::string::npos)
      return true;
  }
}

int LanProcess::stop() {
  // A second call, or a call after a failed start, returns the cached status without signalling
  // again.
  if (stopped_ || pid_ <= 0)
    return status_;
  kill(pid_, SIGTERM);
  // 200 polls 10 ms apart give the child about two seconds to end on SIGTERM before SIGKILL.
  for (int i = 0; i < 200; ++i) {
    pid_t r = waitpid(pid_, &status_, WNOHANG);
    if (r == pid_) {
      stopped_ = true;
      return status_;
    }
    usleep(10000);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status_, 0);
  stopped_ = true;
  return status_;
}

int RunInLan(const std::vector<std::string> &argv, Segment segment) {
  // Runs through the testnet script, so the exit code is that of the script wrapping the command.
  return runToEnd(lanCommand(argv, segment));
}

int RunInPc(const std::vector<std::string> &argv) {
  // Refuses outside the test network so that commands such as `ip` cannot change the real
  // machine's addresses.
  if (!InTestNetwork())
    throw std::runtime_error("not inside scripts/testnet run");
  return runToEnd(argv);
}

BoundUdpSocket OpenUdpSocketOnAnyPort() {
  BoundUdpSocket result;
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0)
    return result;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_ANY);
  socklen_t length = sizeof address;
  // Binding port 0 lets the system choose; getsockname then reads back which port it chose.
  if (bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
    close(fd);
    return result;
  }
  result.fd = fd;
  result.port = ntohs(address.sin_port);
  return result;
}

bool SendDatagramsFromLan(int port, int count, int padTo) {
  const char *pcAddress = std::getenv("TESTNET_PC_IP");
  if (pcAddress == nullptr)
    return false;
  // Datagram i is b'datagram%d' padded with '.' to padTo bytes by ljust; with padTo 12, datagram 0
  // is "datagram0...", and a padTo shorter than the text leaves it unpadded.
  const std::string script = "import socket\n"
                             "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                             "for i in range(" +
                             std::to_string(count) +
                             "):\n"
                             "    d = b'datagram%d' % i\n"
                             "    s.sendto(d.ljust(" +
                             std::to_string(padTo) + ", b'.'), ('" + pcAddress + "', " +
                             std::to_string(port) + "))\n";
  // Success means only that the Python process exited with 0, which happens when every sendto
  // returned.
  return RunInLan({"python3", "-c", script}) == 0;
}

} // namespace testsupport
