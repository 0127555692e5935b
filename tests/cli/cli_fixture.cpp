/*
 * Test fixture support that starts device simulators sharing one store directory and writes input
 * files into a scratch directory. Devices started with startDevice are kept one per IP address,
 * while twins are kept in a list so several can share an address. Events and JsonLines read a
 * simulator's output lines back as JSON.
 */
#include "cli_fixture.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <fstream>

namespace clitest {

std::string MacOf(const std::string &ip) {
  const std::string last = ip.substr(ip.rfind('.') + 1);
  return "02:00:00:00:0" + last.substr(0, 1) + ":" + last.substr(1);
}

simtest::Simulator &CliTest::startDevice(const std::vector<std::string> &extra,
                                         const std::string &ip, const std::string &name,
                                         const std::string &password) {
  simtest::DeviceSetup setup;
  setup.ip = ip;
  setup.mac = MacOf(ip);
  setup.name = name;
  setup.password = password;
  setup.extra = extra;
  // Starting a second device on the same IP reassigns this slot, replacing the earlier simulator.
  auto &slot = devices_[ip];
  slot = simtest::StartSimulator(setup, store.path());
  return *slot;
}

simtest::Simulator &CliTest::startTwin(const std::string &ip, const std::string &name,
                                       const std::string &mac) {
  simtest::DeviceSetup setup;
  setup.ip = ip;
  // An empty MAC falls back to the one derived from the IP, the same one the device at that IP
  // gets.
  setup.mac = mac.empty() ? MacOf(ip) : mac;
  setup.name = name;
  setup.password = Password;
  twins_.push_back(simtest::StartSimulator(setup, store.path()));
  return *twins_.back();
}

std::filesystem::path CliTest::writeFile(const std::string &name,
                                         const std::vector<std::uint8_t> &bytes) {
  std::filesystem::path path = files.path() / name;
  simtest::WriteFile(path, bytes);
  return path;
}

std::filesystem::path CliTest::writeImage(std::size_t size, const std::string &name) {
  return writeFile(name, simtest::TestImage(size));
}

std::filesystem::path CliTest::writePasswordFile(const std::string &password) {
  // The file holds the password followed by one newline.
  const std::string text = password + "\n";
  return writeFile("password", std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::string> Events(simtest::Simulator &sim, const std::string &event) {
  // Pending output is read first; the scan then covers every line collected so far, so events
  // returned by an earlier call come back again.
  sim.readPendingLines();
  std::vector<std::string> found;
  for (const std::string &line : sim.lines())
    if (simtest::JsonField(line, "event") == event)
      found.push_back(line);
  return found;
}

std::vector<QJsonObject> JsonLines(const std::vector<std::string> &lines) {
  std::vector<QJsonObject> objects;
  for (const std::string &line : lines) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    // A line that is not a JSON object records a non-fatal test failure and is skipped, so the
    // result can be shorter than the input.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
      ADD_FAILURE() << "not a JSON object: " << line;
      continue;
    }
    objects.push_back(document.object());
  }
  return objects;
}

} // namespace clitest
