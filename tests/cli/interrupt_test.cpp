// Ctrl-C and the other stopping signals during an upload: the upload stops
// cleanly, the device is told and takes a new upload at once, the program says
// that the device may not have a complete image and ends by the signal itself
// (so that a shell loop stops), leaving no process and no socket behind.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace clitest {
namespace {

struct Interruption {
  const char *name;
  int signal;
  int exitCode;
};

void PrintTo(const Interruption &interruption, std::ostream *out) {
  *out << interruption.name;
}

// The UDP sockets of this network namespace: the lines of /proc/net/udp after
// its heading.
std::vector<std::string> UdpSockets() {
  std::ifstream table("/proc/net/udp");
  std::vector<std::string> sockets;
  std::string line;
  std::getline(table, line);
  while (std::getline(table, line))
    sockets.push_back(line);
  return sockets;
}

// Processes of this test's PID namespace that run reflasher-cli.
std::vector<std::string> RunningPrograms() {
  std::vector<std::string> found;
  for (const auto &entry : std::filesystem::directory_iterator("/proc")) {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink(entry.path() / "exe", error);
    if (!error && exe.filename() == "reflasher-cli")
      found.push_back(entry.path().filename().string());
  }
  return found;
}

class Interrupt : public CliTest, public ::testing::WithParamInterface<Interruption> {};

TEST_P(Interrupt, StopsTheUploadCleanly) {
  const Interruption &interruption = GetParam();
  // 2048 blocks acknowledged 5 ms late: the upload lasts over ten seconds. The
  // device gives up on an upload 300 ms after its last block.
  startDevice({"--tftp-ack-delay", "5", "--tftp-timeout", "300", "--tftp-retries", "0"});
  ASSERT_TRUE(UdpSockets().empty()) << "the test starts without sockets of its own";
  CliProcess program(
      CliRun{{"upgrade", "--json", "--ip", DeviceIp, writeImage(2048 * KiB).string()},
             {{"REFLASHER_PASSWORD", Password}}},
      arp);
  ASSERT_TRUE(program.waitForOutput("\"event\":\"progress\"")) << program.out();

  program.signal(interruption.signal);
  const CliResult result = program.finish();

  // The summary is out, then the program ends through the signal, as a shell
  // that waits for it must see.
  EXPECT_EQ(result.signal, interruption.signal) << result.out;
  const auto events = JsonLines({result.lastLine()});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["event"].toString(), "error");
  EXPECT_EQ(events[0]["code"].toInt(), interruption.exitCode);
  const std::string reason = events[0]["reason"].toString().toStdString();
  EXPECT_NE(reason.find(std::string("interrupted by ") + interruption.name), std::string::npos)
      << reason;
  EXPECT_NE(reason.find("it may not have a complete image"), std::string::npos) << reason;
  EXPECT_TRUE(RunningPrograms().empty());
  EXPECT_TRUE(UdpSockets().empty()) << "the library's and the TFTP client's sockets are closed";
  // The device was told at once (an error packet, not its own timer), stored
  // nothing, and takes the next upload right away.
  const auto failed = device().waitForEvent("upload-failed");
  ASSERT_TRUE(failed.has_value());
  EXPECT_NE(failed->find("the client sent an error packet"), std::string::npos) << *failed;
  EXPECT_TRUE(deviceEvents("upload-complete").empty());
  const CliResult again = run({"upgrade", "--ip", DeviceIp, writeImage(3000, "small.bin").string()},
                              {{"REFLASHER_PASSWORD", Password}});
  EXPECT_EQ(again.exitCode, 0) << again.out;
  EXPECT_EQ(deviceEvents("upload-complete").size(), 1u);
}

// Started with SIGHUP ignored (nohup), the program keeps it ignored: a closed SSH
// session must not end the upload that nohup was meant to protect.
TEST_F(CliTest, AnIgnoredHangupKeepsTheUploadGoing) {
  startDevice({"--tftp-ack-delay", "2"});
  const std::filesystem::path image = writeImage(512 * KiB);
  CliProcess program(CliRun{{image.string()},
                            {{"REFLASHER_PASSWORD", Password}},
                            false,
                            R"(trap '' HUP; exec "$CLI" upgrade --ip 192.168.1.225 "$1")"},
                     arp);
  ASSERT_TRUE(program.waitForOutput("progress: ")) << program.out();

  program.signal(SIGHUP);
  const CliResult result = program.finish();

  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(deviceEvents("upload-complete").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt,
                         ::testing::Values(Interruption{"SIGINT", SIGINT, 130},
                                           Interruption{"SIGTERM", SIGTERM, 143},
                                           Interruption{"SIGHUP", SIGHUP, 129}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace clitest
