// What an operator must be able to trust in `reflasher-cli upgrade` on a lossy or
// busy segment: success only when the device stored the whole image, no block sent
// twice for a duplicated answer, the summary's size and SHA-256 of the very bytes
// sent, an image that changes while it is sent never reported as upgraded, two
// devices at one address refused, Ctrl-C that stops a shell loop, and a program
// that needs no Qt.
#include "child_process.h"
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace clitest {
namespace {

const std::vector<std::pair<std::string, std::string>> PasswordVariable{
    {"REFLASHER_PASSWORD", Password}};

// A device that loses or repeats one packet; the upload must still end with the
// whole image stored, every block sent once more at most where a loss demands it.
struct LossyDevice {
  const char *name;
  std::vector<std::string> deviceOptions;
  std::size_t imageSize;
  // Data packets the device may see: the image's blocks plus the repeats that a
  // loss makes necessary.
  std::size_t dataPackets;
};

void PrintTo(const LossyDevice &device, std::ostream *out) {
  *out << device.name;
}

class LossySegment : public CliTest, public ::testing::WithParamInterface<LossyDevice> {};

TEST_P(LossySegment, StoresTheWholeImageAndReportsItsChecksum) {
  const LossyDevice &lossy = GetParam();
  startDevice(lossy.deviceOptions);
  const std::filesystem::path image = writeImage(lossy.imageSize);

  const CliResult result = run({"upgrade", "--ip", DeviceIp, image.string()}, PasswordVariable);

  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_NE(result.lastLine().find("sha256 " + simtest::Sha256Sum(image)), std::string::npos)
      << result.lastLine();
  const auto stored = deviceEvents("upload-complete");
  ASSERT_EQ(stored.size(), 1u) << "the device stored the image";
  EXPECT_EQ(simtest::JsonField(stored[0], "sha256"), simtest::Sha256Sum(image));
  EXPECT_EQ(simtest::JsonField(stored[0], "data_packets"), std::to_string(lossy.dataPackets));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, LossySegment,
    ::testing::Values(
        // The last data packet is lost once: the device repeats its acknowledgement
        // of the block before, which must bring the last block again rather than
        // end the upload as a success.
        LossyDevice{"LastDataPacketLost", {"--drop-last-data"}, 3000, 3 + 1},
        LossyDevice{"MiddleDataPacketLost", {"--drop-data", "2"}, 3000, 3 + 1},
        // A duplicated acknowledgement must not double any later block.
        LossyDevice{"AcknowledgementDuplicated", {"--duplicate-ack", "3"}, 20 * 1024 + 100, 21},
        LossyDevice{"OptionAcknowledgementDuplicated", {"--duplicate-ack", "0"}, 5000, 5}),
    [](const auto &info) { return std::string(info.param.name); });

// The image is opened once and read for the data packets through the same
// descriptor, whatever the bytes of its name.
TEST_F(CliTest, UploadsAnImageWhoseNameIsNotUtf8) {
  startDevice();
  const std::filesystem::path image = writeImage(3000, "firmware-\xE9t\xE9.bin"); // Latin-1

  const CliResult result = run({"upgrade", "--ip", DeviceIp, image.string()}, PasswordVariable);

  EXPECT_EQ(result.exitCode, 0) << result.out;
  const auto stored = deviceEvents("upload-complete");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(simtest::JsonField(stored[0], "sha256"), simtest::Sha256Sum(image));
}

// An image that is cut short or grows while it is being sent: the upload ends
// with its own exit code before a wrong last block goes out, the device is told
// and stores nothing.
struct ImageChange {
  const char *name;
  std::uintmax_t newSize; // the image's size after the change
  const char *reason;
};

void PrintTo(const ImageChange &change, std::ostream *out) {
  *out << change.name;
}

class ImageChangedDuringUpload : public CliTest,
                                 public ::testing::WithParamInterface<ImageChange> {};

TEST_P(ImageChangedDuringUpload, FailsAndTheDeviceStoresNothing) {
  const ImageChange &change = GetParam();
  // 1024 blocks acknowledged 5 ms late: several seconds in which to change it.
  startDevice({"--tftp-ack-delay", "5"});
  const std::filesystem::path image = writeImage(1024 * KiB);
  CliProcess program(CliRun{{"upgrade", "--ip", DeviceIp, image.string()}, PasswordVariable}, arp);
  ASSERT_TRUE(program.waitForOutput("progress: ")) << program.out();

  std::filesystem::resize_file(image, change.newSize);
  const CliResult result = program.finish();

  EXPECT_EQ(result.exitCode, 10) << result.out;
  EXPECT_NE(result.lastLine().find(change.reason), std::string::npos) << result.lastLine();
  EXPECT_EQ(result.out.find("done:"), std::string::npos) << result.out;
  const auto failed = device().waitForEvent("upload-failed");
  ASSERT_TRUE(failed.has_value());
  EXPECT_NE(failed->find("the client sent an error packet"), std::string::npos) << *failed;
  EXPECT_TRUE(deviceEvents("upload-complete").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ImageChangedDuringUpload,
    ::testing::Values(ImageChange{"CutShort", 700 * KiB, "error: the image was cut short"},
                      ImageChange{"Grown", 2048 * KiB, "error: the image grew"}),
    [](const auto &info) { return std::string(info.param.name); });

// Two bridges with one address (factory settings): neither gets the password,
// and the refusal names both hardware addresses.
TEST_F(CliTest, TwoDevicesAtTheAddressAreRefusedBeforeAnyPasswordRequest) {
  startDevice({}, DeviceIp, "first");
  simtest::Simulator &second = startTwin(DeviceIp, "second", "02:00:00:00:09:99");

  for (const char *command : {"check", "upgrade"}) {
    std::vector<std::string> args{command, "--ip", DeviceIp};
    if (std::string(command) == "upgrade")
      args.push_back(writeImage(3000).string());
    const CliResult result = run(args, PasswordVariable);

    EXPECT_EQ(result.exitCode, 11) << command << "\n" << result.out;
    const std::string summary = result.lastLine();
    EXPECT_NE(summary.find(MacOf(DeviceIp)), std::string::npos) << summary;
    EXPECT_NE(summary.find("02:00:00:00:09:99"), std::string::npos) << summary;
  }
  EXPECT_TRUE(deviceEvents("password-check").empty());
  EXPECT_TRUE(Events(second, "password-check").empty());
  EXPECT_TRUE(deviceEvents("upload-started").empty());
  EXPECT_TRUE(Events(second, "upload-started").empty());
}

// Ctrl-C reaches the whole foreground job: the shell, too, must see that the
// program ended by it, or it goes on to flash the next bridge.
TEST_F(CliTest, CtrlCStopsAShellLoopOverBridges) {
  startDevice({"--tftp-ack-delay", "5"});
  const std::filesystem::path image = writeImage(2048 * KiB);
  const std::filesystem::path bridges = files.path() / "bridges.txt";
  std::ofstream(bridges) << DeviceIp << "\n" << DeviceIp << "\n";
  const std::string loop = R"(while read -r ip; do "$CLI" upgrade --ip "$ip" "$1"; )"
                           R"(echo "after $ip: $?"; done < "$2"; echo "loop ended")";
  CliProcess shell(CliRun{{image.string(), bridges.string()}, PasswordVariable, false, loop}, arp);
  ASSERT_TRUE(shell.waitForOutput("progress: ")) << shell.out();

  shell.signalGroup(SIGINT);
  const CliResult result = shell.finish();

  EXPECT_EQ(result.out.find("after"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("loop ended"), std::string::npos) << result.out;
  EXPECT_EQ(result.signal, SIGINT) << result.out;
  EXPECT_EQ(deviceEvents("upload-started").size(), 1u) << "the second bridge was not started";
}

// The program runs on a server without GUI libraries.
TEST(CliProgram, LinksNoQtLibrary) {
  const std::string command = "ldd '" + testsupport::BuiltProgram("reflasher-cli") + "'";
  FILE *pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string libraries;
  char chunk[4096];
  while (const std::size_t n = fread(chunk, 1, sizeof chunk, pipe))
    libraries.append(chunk, n);
  ASSERT_EQ(pclose(pipe), 0) << libraries;
  EXPECT_NE(libraries.find("libnald.so"), std::string::npos) << libraries;
  EXPECT_EQ(libraries.find("libQt"), std::string::npos) << libraries;
}

} // namespace
} // namespace clitest
