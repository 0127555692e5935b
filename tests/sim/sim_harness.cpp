/*
 * Implements the network-test helpers: it builds the simulator's command line, runs it as a
 * testsupport::LanProcess and scans its log lines for events, owns a temporary folder, and
 * exchanges UDP datagrams through a bound socket. Simulator searches the lines its process has
 * already read before reading new ones, so an event logged before a wait began is still found. The
 * file, image, checksum and program-running helpers at the end stand alone.
 */
#include "sim_harness.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace simtest {
// The fixed options come first, and setup.extra is appended verbatim in its given order; keyMode
// is passed as decimal text.
std::vector<std::string> SimulatorArgv(const DeviceSetup &setup,
                                       const std::filesystem::path &store) {
  std::vector<std::string> argv{HX300_SIM_PATH,
                                "--ip",
                                setup.ip,
                                "--mac",
                                setup.mac,
                                "--name",
                                setup.name,
                                "--password",
                                setup.password,
                                "--key-mode",
                                std::to_string(setup.keyMode),
                                "--store",
                                store.string()};
  argv.insert(argv.end(), setup.extra.begin(), setup.extra.end());
  return argv;
}

TempDir::TempDir() {
  // mkdtemp rewrites the XXXXXX in place inside this buffer, so path_ is taken from the buffer
  // only after the call succeeds.
  std::string pattern = (std::filesystem::temp_directory_path() / "hx300-sim-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr)
    throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // The error_code overload keeps the destructor from throwing when removal fails.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::vector<std::filesystem::path> TempDir::entries() const {
  std::vector<std::filesystem::path> out;
  // Lists only the top level, in no defined order.
  for (const auto &entry : std::filesystem::directory_iterator(path_))
    out.push_back(entry.path());
  return out;
}

Simulator::Simulator(const DeviceSetup &setup, const std::filesystem::path &store)
    : process_(SimulatorArgv(setup, store)) {
  // A missing ready line within 10 seconds leaves ready_ false instead of throwing; StartSimulator
  // reports it.
  ready_ = process_.waitForLine("\"event\":\"ready\"", 10s);
}

std::unique_ptr<Simulator> StartSimulator(const DeviceSetup &setup,
                                          const std::filesystem::path &store) {
  auto sim = std::make_unique<Simulator>(setup, store);
  // EXPECT rather than ASSERT, so the simulator is still returned and the test carries on.
  EXPECT_TRUE(sim->ready()) << "the simulated device at " << setup.ip << " did not get ready";
  return sim;
}

Simulator::~Simulator() {
  process_.stop();
}

std::optional<std::string> Simulator::waitForEvent(const std::string &name, const std::string &text,
                                                   std::chrono::milliseconds timeout) {
  // An empty text matches every line, since find of an empty string returns 0.
  const std::string marker = "\"event\":\"" + name + "\"";
  // History is searched first, so repeated calls with the same arguments return the same earliest
  // matching line.
  for (const auto &line : process_.lines())
    if (line.find(marker) != std::string::npos && line.find(text) != std::string::npos)
      return line;
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The remaining time is recomputed each round, so non-matching lines cannot stretch the total
    // wait past the timeout.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return std::nullopt;
    auto line = process_.readLine(left);
    if (!line)
      return std::nullopt;
    if (line->find(marker) != std::string::npos && line->find(text) != std::string::npos)
      return line;
  }
}

void Simulator::readPendingLines() {
  // Stops at the first 200 ms read that yields no line.
  while (process_.readLine(200ms)) {
  }
}

bool Simulator::stopCleanly() {
  int status = process_.stop();
  // A process killed by a signal, or one exiting with a nonzero status, gives false.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// For the line {"event":"ready","port":1234} and the key port, the value starts after "port": and
// is not quoted, so it runs to the next comma or brace, giving 1234. The first occurrence wins.
std::string JsonField(const std::string &line, const std::string &key) {
  const std::string marker = "\"" + key + "\":";
  auto at = line.find(marker);
  if (at == std::string::npos)
    return "";
  at += marker.size();
  if (at < line.size() && line[at] == '"') {
    std::string value;
    for (++at; at < line.size() && line[at] != '"'; ++at) {
      // A backslash copies the following character literally, so \" gives a quote and \n gives the
      // letter n.
      if (line[at] == '\\' && at + 1 < line.size())
        ++at;
      value.push_back(line[at]);
    }
    return value;
  }
  auto end = line.find_first_of(",}", at);
  return line.substr(at, end - at);
}

UdpClient::UdpClient() {
  fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0)
    throw std::runtime_error("socket failed");
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  // Binding to address 0 and port 0 lets the kernel choose an ephemeral port on any address.
  if (bind(fd_, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0)
    throw std::runtime_error("bind failed");
}

UdpClient::~UdpClient() {
  close(fd_);
}

void UdpClient::sendTo(const Bytes &bytes, const std::string &ip, std::uint16_t port) {
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  inet_pton(AF_INET, ip.c_str(), &to.sin_addr);
  ssize_t n =
      sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
  // A fatal assertion here returns only from sendTo, not from the calling test.
  ASSERT_EQ(n, static_cast<ssize_t>(bytes.size())) << "sendto " << ip << ":" << port;
}

std::optional<Received> UdpClient::receive(std::chrono::milliseconds timeout) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
    return std::nullopt;
  Received received;
  // 70000 bytes exceed the largest UDP payload, so no datagram is cut short; the buffer is shrunk
  // to the received length.
  received.bytes.resize(70000);
  sockaddr_in from{};
  socklen_t length = sizeof from;
  ssize_t n = recvfrom(fd_, received.bytes.data(), received.bytes.size(), 0,
                       reinterpret_cast<sockaddr *>(&from), &length);
  if (n < 0)
    return std::nullopt;
  received.bytes.resize(static_cast<std::size_t>(n));
  char ip[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &from.sin_addr, ip, sizeof ip);
  received.fromIp = ip;
  received.fromPort = ntohs(from.sin_port);
  return received;
}

std::uint16_t UdpClient::port() const {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  // Reports the ephemeral port the kernel assigned at bind.
  getsockname(fd_, reinterpret_cast<sockaddr *>(&local), &length);
  return ntohs(local.sin_port);
}

Bytes ReadFile(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file yields an empty vector.
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::filesystem::path &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

Bytes TestImage(std::size_t size) {
  Bytes image(size);
  // The fixed seed makes the output the same on every run, and a shorter image equals the prefix
  // of a longer one.
  std::uint32_t x = 0x12345678;
  for (auto &b : image) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 16);
  }
  return image;
}

std::string Sha256Sum(const std::filesystem::path &path) {
  std::string command = "sha256sum '" + path.string() + "'";
  FILE *pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
    return "";
  char digest[65] = {};
  // The first 64 characters of sha256sum's output are the hex digest; the file name after it is
  // dropped.
  std::size_t n = fread(digest, 1, 64, pipe);
  pclose(pipe);
  return std::string(digest, n);
}

int RunProgram(const std::vector<std::string> &argv) {
  pid_t pid = fork();
  if (pid < 0)
    return -1;
  if (pid == 0) {
    std::vector<char *> args;
    for (const auto &a : argv)
      args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Exit code 127 signals that execvp, which searches PATH, failed.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Returns -1 when fork fails or the child is ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

} // namespace simtest
