// Whole runs of `reflasher-cli upgrade` (and `check`) against a simulated HX300:
// each way an attempt can end, with its exit code and summary line, what the
// device heard and stored, and the same runs as JSON lines.
#include "cli_fixture.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace clitest {
namespace {

// Puts a backslash before each regex metacharacter ("$&" is the whole match), so an image path
// such as /tmp/a.b/x.bin matches only itself once it is put into a summary pattern.
std::string RegexEscaped(const std::string &text) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  return std::regex_replace(text, special, R"(\$&)");
}

// Each ending of an upgrade attempt.
struct Outcome {
  const char *name;
  // Any other value, including empty, starts the simulator with these options.
  std::vector<std::string> deviceOptions; // {"none"}: no device at all
  std::string ip;
  std::string password;
  std::optional<std::size_t> imageSize; // nullopt: the file does not exist
  int exitCode;
  // The summary line as a regular expression; {image} and {sha256} stand for the
  // image's path and SHA-256.
  std::string summary;
  // Also decides whether exactly one arp deletion of the target address is expected.
  bool searched;       // the device heard the search (the image was acceptable)
  bool folder = false; // the image's path names a folder (imageSize is unused)
};

void PrintTo(const Outcome &outcome, std::ostream *out) {
  *out << outcome.name;
}

// Joins the CLI fixture with one Outcome row per instantiated test.
class UpgradeOutcome : public CliTest, public ::testing::WithParamInterface<Outcome> {};

TEST_P(UpgradeOutcome, EndsWithItsExitCodeAndSummaryLine) {
  const Outcome &outcome = GetParam();
  const bool withDevice = outcome.deviceOptions != std::vector<std::string>{"none"};
  if (withDevice)
    startDevice(outcome.deviceOptions);
  // missing.bin is never written, so the program finds no file at that path.
  std::filesystem::path image =
      outcome.imageSize ? writeImage(*outcome.imageSize) : files.path() / "missing.bin";
  // The folder replaces the image path; with imageSize unset, no SHA-256 is taken and the summary
  // uses only {image}.
  if (outcome.folder) {
    image = files.path() / "images";
    std::filesystem::create_directory(image);
  }
  // Empty when no file was written; only the success pattern uses {sha256}, and a hex digest needs
  // no regex escaping.
  const std::string sha256 = outcome.imageSize ? simtest::Sha256Sum(image) : "";

  // These runs take the password from a file, while the other tests here pass REFLASHER_PASSWORD
  // in the environment.
  const CliResult result = run({"upgrade", "--ip", outcome.ip, "--password-file",
                                writePasswordFile(outcome.password).string(), image.string()});

  EXPECT_EQ(result.exitCode, outcome.exitCode) << result.out << result.err;
  std::string summary =
      std::regex_replace(outcome.summary, std::regex(R"(\{image\})"), RegexEscaped(image.string()));
  summary = std::regex_replace(summary, std::regex(R"(\{sha256\})"), sha256);
  // regex_match must cover the whole last line, so extra text before or after the summary fails
  // the case.
  EXPECT_TRUE(std::regex_match(result.lastLine(), std::regex(summary)))
      << "summary line: " << result.lastLine() << "\nexpected: " << summary;
  // Errors too are reported on standard output only.
  EXPECT_EQ(result.err, "") << "nothing goes to standard error";
  // An acceptable image leads to exactly one "-d <ip>" arp call, even when no device answers; a
  // refused image leads to none.
  EXPECT_EQ(arp.calls(outcome.searched ? 1 : 0), outcome.searched
                                                     ? std::vector<std::string>{"-d " + outcome.ip}
                                                     : std::vector<std::string>{});
  if (!withDevice)
    return;
  // A refused image must stop the run before the search, so the device logs no received packet at
  // all.
  if (!outcome.searched) {
    EXPECT_TRUE(deviceEvents("received").empty()) << "the image is refused before anything is sent";
  }
  const auto stored = deviceEvents("upload-complete");
  // Success means one stored upload whose SHA-256 is the file's and which ran with 1024-byte
  // blocks; every failure stores nothing.
  if (outcome.exitCode == 0) {
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(simtest::JsonField(stored[0], "sha256"), sha256);
    EXPECT_EQ(simtest::JsonField(stored[0], "block_size"), "1024");
  } else {
    EXPECT_TRUE(stored.empty());
  }
}

// Shared by the NoDevice row: no reply from .225 within 500 ms on pc0.
const std::string NoDeviceAt225 =
    R"(error: There is no HX300 connected! \(no reply from 192\.168\.1\.225 within 500 ms on )"
    R"(pc0\))";

// Exit codes by ending: 0 upgraded, 3 no reply to the search, 4 password refused, 5 no answer to
// the password check, 6 unusable image, 7 upload timeout, 8 TFTP error packet from the device. In
// the last row, \\x1B matches a literal backslash followed by x1B, the escaped form of the
// device's ESC byte.
INSTANTIATE_TEST_SUITE_P(
    Endings, UpgradeOutcome,
    ::testing::Values(
        Outcome{"Success",
                {},
                DeviceIp,
                Password,
                3000,
                0,
                R"(done: upgraded 192\.168\.1\.225 "HX300": 3000 bytes in [0-9.]+ s )"
                R"(\([0-9.]+ (B|KiB|MiB)/s\), sha256 {sha256})",
                true},
        Outcome{"NoDevice", {"none"}, DeviceIp, Password, 3000, 3, NoDeviceAt225, true},
        Outcome{"OtherAddress",
                {},
                "192.168.1.226",
                Password,
                3000,
                3,
                R"(error: There is no HX300 connected! \(no reply from 192\.168\.1\.226 within )"
                R"(500 ms on pc0\))",
                true},
        Outcome{"RefusedPassword",
                {},
                DeviceIp,
                "wrong",
                3000,
                4,
                R"(error: Invalid Password ! \(192\.168\.1\.225 refused the password: result 1, )"
                R"(detail 2\))",
                true},
        Outcome{"SilentPasswordAnswer",
                {"--silent", "WDCP"},
                DeviceIp,
                Password,
                3000,
                5,
                R"(error: 192\.168\.1\.225 answered the search but not the password check )"
                R"(within 500 ms)",
                true},
        Outcome{"EmptyImage",
                {},
                DeviceIp,
                Password,
                0,
                6,
                R"(error: the image {image} is empty)",
                false},
        Outcome{"MissingImage",
                {},
                DeviceIp,
                Password,
                std::nullopt,
                6,
                R"(error: cannot open the image {image}: no such file)",
                false},
        Outcome{"FolderAsImage",
                {},
                DeviceIp,
                Password,
                std::nullopt,
                6,
                R"(error: the image {image} is a directory)",
                false,
                true},
        Outcome{"LostAcknowledgement",
                {"--drop-ack", "2", "--tftp-retries", "0"},
                DeviceIp,
                Password,
                3000,
                7,
                R"(error: Timeout \(192\.168\.1\.225 did not answer for 4000 ms during the )"
                R"(upload\))",
                true},
        Outcome{"ErrorPacket",
                {"--tftp-error", "2:3:Flash is full"},
                DeviceIp,
                Password,
                3000,
                8,
                R"(error: Flash is full \(TFTP error from 192\.168\.1\.225\))",
                true},
        // A device's text reaches the terminal with its control characters escaped;
        // an error packet of code 0 is the device's error, not the client's timeout.
        Outcome{"ErrorPacketWithControlCharacters",
                {"--tftp-error", "1:0:Bad\x1b[2Jimage"},
                DeviceIp,
                Password,
                3000,
                8,
                R"(error: Bad\\x1B\[2Jimage \(TFTP error from 192\.168\.1\.225\))",
                true}),
    [](const auto &info) { return std::string(info.param.name); });

// With a 3000-byte image sent in 1024-byte blocks, three progress events arrive. 1024 of 3000
// gives 34%, the second event reports 2048 bytes, and the third reaches 100% of 3000.
TEST_F(CliTest, UpgradeAsJsonLinesReportsEveryEventAndTheStoredImagesChecksum) {
  startDevice();
  const auto image = writeImage(3000);
  const CliResult result = run({"upgrade", "--json", "--ip", DeviceIp, image.string()},
                               {{"REFLASHER_PASSWORD", Password}});

  ASSERT_EQ(result.exitCode, 0) << result.out;
  const auto events = JsonLines(result.lines());
  std::vector<std::string> kinds;
  kinds.reserve(events.size());
  for (const QJsonObject &event : events)
    kinds.push_back(event["event"].toString().toStdString());
  EXPECT_EQ(kinds, (std::vector<std::string>{"device", "password", "progress", "progress",
                                             "progress", "done"}));
  // The size must match before events are indexed, so a missing event stops the test instead of
  // reading past the end.
  ASSERT_EQ(events.size(), kinds.size());
  EXPECT_EQ(events[0]["ip"].toString(), DeviceIp);
  EXPECT_EQ(events[0]["mac"].toString().toStdString(), MacOf(DeviceIp));
  EXPECT_EQ(events[0]["name"].toString(), "HX300");
  EXPECT_TRUE(events[1]["accepted"].toBool());
  // 1024 / 3000 is 34.1%, so 34 here shows the percent is rounded to a whole number.
  EXPECT_EQ(events[2]["percent"].toInt(), 34);
  EXPECT_EQ(events[3]["bytes"].toInt(), 2048);
  EXPECT_EQ(events[4]["percent"].toInt(), 100);
  EXPECT_EQ(events[4]["total"].toInt(), 3000);
  const QJsonObject &done = events[5];
  EXPECT_EQ(done["bytes"].toInt(), 3000);
  EXPECT_EQ(done["sha256"].toString().toStdString(), simtest::Sha256Sum(image));
  const auto stored = deviceEvents("upload-complete");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(simtest::JsonField(stored[0], "sha256"), simtest::Sha256Sum(image));
}

// The JSON run ends after three events (device, password, error), and the error event's code is
// the same 4 as the exit code.
TEST_F(CliTest, RefusalAsJsonLinesEndsWithTheErrorEventAndItsCode) {
  startDevice();
  const CliResult result = run({"upgrade", "--json", "--ip", DeviceIp, writeImage(3000).string()},
                               {{"REFLASHER_PASSWORD", "wrong"}});

  EXPECT_EQ(result.exitCode, 4);
  const auto events = JsonLines(result.lines());
  ASSERT_EQ(events.size(), 3u) << result.out;
  EXPECT_EQ(events[1]["event"].toString(), "password");
  EXPECT_FALSE(events[1]["accepted"].toBool());
  EXPECT_EQ(events[1]["result"].toInt(), 1);
  EXPECT_EQ(events[1]["detail"].toInt(), 2);
  EXPECT_EQ(events[2]["event"].toString(), "error");
  EXPECT_EQ(events[2]["code"].toInt(), 4);
  EXPECT_TRUE(events[2]["reason"].toString().startsWith("Invalid Password !"));
}

// check goes as far as the password: one password event reaches the device and no upload starts,
// and the run ends with three plain lines.
TEST_F(CliTest, CheckHasThePasswordCheckedAndUploadsNothing) {
  startDevice();
  const CliResult result = run({"check", "--ip", DeviceIp}, {{"REFLASHER_PASSWORD", Password}});

  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(result.lines(),
            (std::vector<std::string>{"device: 192.168.1.225 " + MacOf(DeviceIp) + " \"HX300\"",
                                      "password: accepted by 192.168.1.225",
                                      "done: 192.168.1.225 \"HX300\" accepted the password"}));
  EXPECT_EQ(deviceEvents("password").size(), 1u);
  EXPECT_TRUE(deviceEvents("upload-started").empty());
}

} // namespace
} // namespace clitest
