// Where the password comes from: never the command line; a file, the environment
// or a prompt without echo on a terminal. The 12-character rule holds before
// anything is sent.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace clitest {
namespace {

// A password that appears nowhere else in the program's output.
constexpr const char *SecretPassword = "Wq7-zr!x";

// Starts every simulated device here as an HX300 at DeviceIp that accepts only SecretPassword, so
// a success proves that exactly that password reached the device.
class Passwords : public CliTest {
protected:
  void startDevice(const std::vector<std::string> &extra = {}) {
    CliTest::startDevice(extra, DeviceIp, "HX300", SecretPassword);
  }
};

// Reads the whole /proc entry as raw bytes. In cmdline the arguments are separated by NUL bytes,
// so find() still locates each argument inside that text.
std::string ProcFile(pid_t pid, const char *name) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST_F(Passwords, OnTheCommandLineIsRefusedAndNothingIsSent) {
  startDevice();
  // The password is passed as an argument, where other processes could read it from /proc. Exit
  // code 2 is the usage error, and the message points to --password-file instead.
  const CliResult result = run({"check", "--ip", DeviceIp, "--password", SecretPassword});

  EXPECT_EQ(result.exitCode, 2);
  EXPECT_NE(result.err.find("--password-file"), std::string::npos) << result.err;
  // No "received" event means the device never got a packet, so the refusal happened before any
  // network traffic.
  EXPECT_TRUE(deviceEvents("received").empty());
}

TEST_F(Passwords, FromTheEnvironmentStaysOutOfTheArgumentsAndOfArp) {
  // A slow upload keeps the program running while its arguments are read.
  startDevice({"--tftp-ack-delay", "2"});
  // A 300 KiB image with each acknowledgement delayed by 2 ms keeps the program alive long enough
  // to inspect its /proc entries.
  CliProcess program(CliRun{{"upgrade", "--json", "--ip", DeviceIp, writeImage(300 * KiB).string()},
                            {{"REFLASHER_PASSWORD", SecretPassword}}},
                     arp);
  ASSERT_TRUE(program.waitForOutput("\"event\":\"progress\"")) << program.out();

  // Read only after the first progress event, while the upload is still in progress.
  const std::string arguments = ProcFile(program.pid(), "cmdline");
  EXPECT_NE(arguments.find("upgrade"), std::string::npos) << "the program's own arguments";
  EXPECT_EQ(arguments.find(SecretPassword), std::string::npos);
  // Without a display it never loads a platform plugin of Qt.
  EXPECT_EQ(ProcFile(program.pid(), "maps").find("/platforms/"), std::string::npos);
  const CliResult result = program.finish();
  EXPECT_EQ(result.exitCode, 0) << result.out;
  // The expected arp call holds only the address to delete, and its environment must not carry
  // REFLASHER_PASSWORD.
  EXPECT_EQ(arp.calls(1), std::vector<std::string>{"-d 192.168.1.225"})
      << "arp runs without the password in its environment";
}

TEST_F(Passwords, FromAFileIsItsFirstLine) {
  startDevice();
  // The file holds "Wq7-zr!x" followed by CR LF and a second line. The exit code is 0 only if the
  // CR and everything after the first line were dropped, because the device accepts nothing but
  // SecretPassword.
  const auto file = writeFile("password", {'W', 'q', '7', '-', 'z', 'r', '!', 'x', '\r', '\n', 'o',
                                           't', 'h', 'e', 'r', '\n'});
  const CliResult result = run({"check", "--ip", DeviceIp, "--password-file", file.string()});

  EXPECT_EQ(result.exitCode, 0) << result.out;
}

TEST_F(Passwords, TypedAtThePromptIsNotEchoed) {
  startDevice();
  // With the third CliRun field set to true, the program prompts for the password. The typed
  // carriage return ends the line.
  CliProcess program(CliRun{{"check", "--ip", DeviceIp}, {}, true}, arp);
  ASSERT_TRUE(program.waitForOutput("Password: ")) << program.out();
  program.type(std::string(SecretPassword) + "\r");
  const CliResult result = program.finish();

  EXPECT_EQ(result.exitCode, 0) << result.out;
  EXPECT_EQ(result.out.find(SecretPassword), std::string::npos) << result.out;
  EXPECT_EQ(result.lastLine(), "done: 192.168.1.225 \"HX300\" accepted the password");
}

TEST_F(Passwords, LongerThanTwelveCharactersIsRefusedBeforeAnythingIsSent) {
  startDevice();
  // "thirteen-char" is 13 characters, one more than the limit of 12.
  const CliResult result =
      run({"check", "--ip", DeviceIp}, {{"REFLASHER_PASSWORD", "thirteen-char"}});

  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(SplitLines(result.err),
            (std::vector<std::string>{
                "error: The password is too long: an HX300 password has at most 12 characters.",
                "Run 'reflasher-cli check --help' for more information."}));
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(deviceEvents("received").empty());
}

TEST_F(Passwords, AFolderGivenAsThePasswordFileIsNamedAsOne) {
  startDevice();
  // The test's own file folder, which exists but cannot be read as a password file.
  const std::string folder = files.path().string();
  const CliResult result = run({"check", "--ip", DeviceIp, "--password-file", folder});

  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(SplitLines(result.err),
            (std::vector<std::string>{"error: cannot read the password file " + folder +
                                          ": is a directory",
                                      "Run 'reflasher-cli check --help' for more information."}));
  EXPECT_TRUE(deviceEvents("received").empty());
}

TEST_F(Passwords, MissingWithoutATerminalIsAUsageError) {
  startDevice();
  const CliResult result = run({"check", "--ip", DeviceIp});

  EXPECT_EQ(result.exitCode, 2);
  const std::vector<std::string> lines = SplitLines(result.err);
  ASSERT_EQ(lines.size(), 2u) << result.err;
  // rfind with position 0 checks only the prefix. The rest of the message is left open.
  EXPECT_EQ(lines[0].rfind("error: no password: ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "Run 'reflasher-cli check --help' for more information.");
  EXPECT_TRUE(deviceEvents("received").empty());
}

} // namespace
} // namespace clitest
