// What the network tests of reflasher-cli share: simulated devices in the LAN
// namespace, a folder for images and password files, the stand-in arp, runs of
// the program, and reading its JSON lines and the devices' logs.
#pragma once

#include "cli_process.h"
#include "sim_harness.h"
#include "testnet.h"

#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace clitest {

inline constexpr const char *DeviceIp = "192.168.1.225";
inline constexpr const char *Password = "admin";
inline constexpr std::size_t KiB = 1024;

// A simulator's log lines of one event, after reading what it has logged so far.
std::vector<std::string> Events(simtest::Simulator &simulator, const std::string &event);

class CliTest : public ::testing::Test {
protected:
  void SetUp() override { REQUIRE_TEST_NETWORK(); }

  // A device at `ip` (hardware address MacOf(ip)) with the simulator options
  // `extra`.
  simtest::Simulator &startDevice(const std::vector<std::string> &extra = {},
                                  const std::string &ip = DeviceIp,
                                  const std::string &name = "HX300",
                                  const std::string &password = Password);
  simtest::Simulator &device(const std::string &ip = DeviceIp) { return *devices_.at(ip); }
  // A second simulator with the same address and, unless `mac` says otherwise, the
  // same hardware address: the device then answers every broadcast twice.
  simtest::Simulator &startTwin(const std::string &ip, const std::string &name,
                                const std::string &mac = "");

  // A file of the test's folder with these bytes; its path.
  std::filesystem::path writeFile(const std::string &name, const std::vector<std::uint8_t> &bytes);
  std::filesystem::path writeImage(std::size_t size, const std::string &name = "firmware.bin");
  std::filesystem::path writePasswordFile(const std::string &password);

  CliResult run(const std::vector<std::string> &args,
                const std::vector<std::pair<std::string, std::string>> &environment = {},
                bool terminal = false) {
    return RunCli(CliRun{args, environment, terminal}, arp);
  }

  // The device's log lines of one event, after reading what it has logged so far.
  std::vector<std::string> deviceEvents(const std::string &event,
                                        const std::string &ip = DeviceIp) {
    return Events(device(ip), event);
  }

  simtest::TempDir store;
  simtest::TempDir files;
  ArpRecorder arp;

private:
  // Declared after the folders, so the devices stop before their store goes.
  std::map<std::string, std::unique_ptr<simtest::Simulator>> devices_;
  std::vector<std::unique_ptr<simtest::Simulator>> twins_;
};

// The hardware address the tests give the device at `ip`.
std::string MacOf(const std::string &ip);

// Each line as a JSON object; a line that is not one fails the test and is left out.
std::vector<QJsonObject> JsonLines(const std::vector<std::string> &lines);

} // namespace clitest
