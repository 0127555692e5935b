// Helpers of the simulator's network tests: a simulator process in the LAN namespace,
// a raw UDP socket in the PC namespace, a temporary store folder and a little reading of
// the simulator's JSON log lines. Nothing here uses the simulator's own code.
#pragma once

#include "testnet.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace simtest {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

// Generous: long enough for a loaded machine, only ever waited in full when a test fails.
inline constexpr std::chrono::milliseconds kPatience = 5s;

struct DeviceSetup {
  std::string ip = "192.168.1.225";
  std::string mac = "02:00:00:00:01:25";
  std::string name = "HX300";
  std::string password = "secret";
  int keyMode = 2;
  std::vector<std::string> extra; // further options
};

// The simulator's command line for a device.
std::vector<std::string> SimulatorArgv(const DeviceSetup &setup,
                                       const std::filesystem::path &store);

class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::filesystem::path &path() const { return path_; }
  // Every entry of the folder, hidden ones included.
  std::vector<std::filesystem::path> entries() const;

private:
  std::filesystem::path path_;
};

// A simulator started in the LAN namespace; the constructor waits for its ready line.
class Simulator {
public:
  Simulator(const DeviceSetup &setup, const std::filesystem::path &store);
  ~Simulator();

  bool ready() const { return ready_; }
  // Reads log lines until one of event `name` (and containing `text`, if given) comes.
  std::optional<std::string> waitForEvent(const std::string &name, const std::string &text = "",
                                          std::chrono::milliseconds timeout = kPatience);
  // Every log line read so far.
  const std::vector<std::string> &lines() const { return process_.lines(); }
  // Reads whatever the simulator has logged until now (stops after a short quiet spell).
  void readPendingLines();
  // SIGTERM; true when it exited by itself with status 0.
  bool stopCleanly();

private:
  testsupport::LanProcess process_;
  bool ready_ = false;
};

// Starts a simulator for `setup` with its images in `store`; a test expectation fails
// when it does not get ready.
std::unique_ptr<Simulator> StartSimulator(const DeviceSetup &setup,
                                          const std::filesystem::path &store);

// The string or number value of `key` in a JSON log line ("" when absent). Enough for the
// simulator's flat fields; nested objects are not descended into.
std::string JsonField(const std::string &line, const std::string &key);

struct Received {
  Bytes bytes;
  std::string fromIp;
  std::uint16_t fromPort = 0;
};

// A UDP socket of the PC namespace, bound to an ephemeral port, broadcasts allowed.
class UdpClient {
public:
  UdpClient();
  ~UdpClient();
  UdpClient(const UdpClient &) = delete;
  UdpClient &operator=(const UdpClient &) = delete;

  void sendTo(const Bytes &bytes, const std::string &ip, std::uint16_t port);
  std::optional<Received> receive(std::chrono::milliseconds timeout = kPatience);
  std::uint16_t port() const;

private:
  int fd_ = -1;
};

Bytes ReadFile(const std::filesystem::path &path);
void WriteFile(const std::filesystem::path &path, const Bytes &bytes);
// Bytes that differ from block to block, so that a lost or repeated block shows.
Bytes TestImage(std::size_t size);
// The SHA-256 of a file as coreutils' sha256sum computes it.
std::string Sha256Sum(const std::filesystem::path &path);
// Runs a program of the PC namespace to completion; returns its exit code.
int RunProgram(const std::vector<std::string> &argv);

} // namespace simtest
