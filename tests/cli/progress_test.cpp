// The upload's progress as a person sees it on a terminal (one line redrawn in
// place) and as a log or a pipe gets it (a line at each tenth of the image).
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace clitest {
namespace {

// The redraws of the terminal's progress line: the texts between "\r" and the
// erase to the end of the line.
std::vector<std::string> Redraws(const std::string &line) {
  std::vector<std::string> redraws;
  const std::string erase = "\x1b[K";
  std::size_t at = 0;
  while ((at = line.find('\r', at)) != std::string::npos) {
    const std::size_t end = line.find(erase, at);
    if (end == std::string::npos)
      break;
    redraws.push_back(line.substr(at + 1, end - at - 1));
    at = end + erase.size();
  }
  return redraws;
}

TEST_F(CliTest, OnATerminalOneLineIsRedrawnInPlaceAFewTimesASecond) {
  // 1024 blocks acknowledged 1 ms late: the upload lasts over a second.
  startDevice({"--tftp-ack-delay", "1"});
  const auto image = writeImage(1024 * KiB);
  const CliResult result =
      run({"upgrade", "--ip", DeviceIp, image.string()}, {{"REFLASHER_PASSWORD", Password}}, true);

  ASSERT_EQ(result.exitCode, 0) << result.out;
  const auto lines = result.lines();
  ASSERT_GE(lines.size(), 5u) << result.out;
  // device, password, upload, the progress line, the summary.
  EXPECT_EQ(lines[2], "upload: 1048576 bytes (1.0 MiB)");
  const std::string &progress = lines[3];
  const auto redraws = Redraws(progress);
  ASSERT_FALSE(redraws.empty()) << progress;
  EXPECT_LT(redraws.size(), 1024u / 4) << "drawn a few times a second, not once per block";
  // Both sizes in the total's unit.
  const std::regex shape(R"( *[0-9]{1,3}%  [0-9.]+ MiB of 1\.0 MiB(  [0-9.]+ (B|KiB|MiB)/s)?)"
                         R"((  [0-9]+:[0-9]{2} left)?)");
  int lastPercent = -1;
  for (const std::string &redraw : redraws) {
    EXPECT_TRUE(std::regex_match(redraw, shape)) << redraw;
    const int percent = std::stoi(redraw);
    EXPECT_GE(percent, lastPercent) << redraw;
    lastPercent = percent;
  }
  EXPECT_EQ(redraws.front().find("/s"), std::string::npos)
      << "no rate at the first block: " << redraws.front();
  EXPECT_EQ(redraws.back().rfind("100%  1.0 MiB of 1.0 MiB  ", 0), 0u) << redraws.back();
  EXPECT_EQ(lines[4].rfind("done: upgraded 192.168.1.225", 0), 0u) << "on a line of its own";
}

TEST_F(CliTest, InAPipeAPlainLineComesAtEachTenthOfTheImage) {
  startDevice();
  const auto image = writeImage(100 * KiB);
  const CliResult result =
      run({"upgrade", "--ip", DeviceIp, image.string()}, {{"REFLASHER_PASSWORD", Password}});

  ASSERT_EQ(result.exitCode, 0) << result.out;
  std::vector<std::string> progress;
  for (const std::string &line : result.lines())
    if (line.rfind("progress: ", 0) == 0)
      progress.push_back(line);
  std::vector<std::string> expected;
  for (int tenth = 1; tenth <= 10; ++tenth)
    expected.push_back("progress: " + std::to_string(tenth * 10) + "% (" +
                       std::to_string(tenth * 10240) + " of 102400 bytes)");
  EXPECT_EQ(progress, expected);
  EXPECT_EQ(result.out.find('\r'), std::string::npos);
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
}

} // namespace
} // namespace clitest
