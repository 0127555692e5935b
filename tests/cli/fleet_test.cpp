// A fleet: four devices upgraded at once by four processes from one PC. Each
// process's library socket has a port of its own, so replies do not mix, and every
// device stores exactly its own image.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace clitest {
namespace {

TEST_F(CliTest, FourDevicesAreUpgradedInParallelEachWithItsOwnImage) {
  const std::vector<std::string> ips{"192.168.1.225", "192.168.1.226", "192.168.1.227",
                                     "192.168.1.228"};
  std::vector<std::filesystem::path> images;
  for (std::size_t i = 0; i < ips.size(); ++i) {
    // Acknowledged 1 ms late, so that the uploads overlap.
    startDevice({"--tftp-ack-delay", "1"}, ips[i], "bridge-" + std::to_string(i + 1));
    images.push_back(writeImage(200 * KiB + 1000 * i, "firmware-" + std::to_string(i) + ".bin"));
  }

  std::vector<std::unique_ptr<CliProcess>> programs;
  for (std::size_t i = 0; i < ips.size(); ++i)
    programs.push_back(std::make_unique<CliProcess>(
        CliRun{{"upgrade", "--ip", ips[i], images[i].string()}, {{"REFLASHER_PASSWORD", Password}}},
        arp));

  for (std::size_t i = 0; i < ips.size(); ++i) {
    const CliResult result = programs[i]->finish();
    const std::string sha256 = simtest::Sha256Sum(images[i]);
    EXPECT_EQ(result.exitCode, 0) << ips[i] << ":\n" << result.out;
    EXPECT_EQ(result.lastLine().rfind(
                  "done: upgraded " + ips[i] + " \"bridge-" + std::to_string(i + 1) + "\"", 0),
              0u)
        << result.lastLine();
    EXPECT_NE(result.lastLine().find("sha256 " + sha256), std::string::npos);
    const auto stored = device(ips[i]).waitForEvent("upload-complete");
    ASSERT_TRUE(stored.has_value()) << ips[i];
    EXPECT_EQ(simtest::JsonField(*stored, "sha256"), sha256) << ips[i];
    EXPECT_EQ(deviceEvents("upload-complete", ips[i]).size(), 1u) << ips[i];
  }
}

} // namespace
} // namespace clitest
