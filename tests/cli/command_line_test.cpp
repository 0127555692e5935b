// The command line as an operator meets it: --help documents every option and
// exit code, --version answers on the program and each subcommand, and usage
// errors end with exit code 2 before anything is sent.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace clitest {
namespace {

bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

struct HelpCase {
  const char *name;
  std::vector<std::string> args;
  std::vector<std::string> mentions;
};

void PrintTo(const HelpCase &help, std::ostream *out) {
  *out << help.name;
}

class Help : public CliTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(Help, DocumentsEveryOptionAndExitCode) {
  const CliResult result = run(GetParam().args);

  EXPECT_EQ(result.exitCode, 0) << result.err;
  for (const std::string &mention : GetParam().mentions)
    EXPECT_TRUE(Contains(result.out, mention)) << "no " << mention << " in\n" << result.out;
  for (const int code : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 130, 143}) {
    const std::string number = std::to_string(code);
    EXPECT_TRUE(Contains(result.out, "\n" + std::string(5 - number.size(), ' ') + number + "  "))
        << "exit code " << code << " is not documented in\n"
        << result.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Commands, Help,
    ::testing::Values(
        HelpCase{
            "Program", {"--help"}, {"list", "check", "upgrade", "--version", "REFLASHER_PASSWORD"}},
        HelpCase{"List", {"list", "--help"}, {"--wait", "--json", "--version", "--interface"}},
        HelpCase{"Check",
                 {"check", "--help"},
                 {"--ip", "--password-file", "--wait", "--key-mode", "--json", "--version",
                  "--interface", "REFLASHER_PASSWORD", "prompt without echo"}},
        HelpCase{"Upgrade",
                 {"upgrade", "--help"},
                 {"FILE", "--ip", "--password-file", "--wait", "--key-mode", "--timeout",
                  "--block-size", "--json", "--version", "--interface",
                  "the image is checked first"}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(CliTest, VersionAnswersOnTheProgramAndEachCommand) {
  const std::string version = run({"--version"}).out;
  EXPECT_EQ(version.rfind("reflasher-cli ", 0), 0u) << version;
  for (const char *command : {"list", "check", "upgrade"}) {
    const CliResult result = run({command, "--version"});
    EXPECT_EQ(result.exitCode, 0) << command;
    EXPECT_EQ(result.out, version) << command;
  }
}

struct UsageError {
  const char *name;
  std::vector<std::string> args;
};

void PrintTo(const UsageError &error, std::ostream *out) {
  *out << error.name;
}

class Usage : public CliTest, public ::testing::WithParamInterface<UsageError> {};

TEST_P(Usage, EndsWithExitCodeTwoAndAMessage) {
  startDevice();
  const CliResult result = run(GetParam().args, {{"REFLASHER_PASSWORD", Password}});

  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  EXPECT_NE(result.err, "");
  EXPECT_TRUE(deviceEvents("received").empty());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, Usage,
    ::testing::Values(
        UsageError{"NoCommand", {}}, UsageError{"UnknownCommand", {"flash"}},
        UsageError{"UnknownOption", {"list", "--fast"}}, UsageError{"NoAddress", {"check"}},
        // The reply's address text is compared byte for byte: other spellings of
        // an address would never match, so they are refused.
        UsageError{"AddressWithALeadingZero", {"check", "--ip", "192.168.1.025"}},
        UsageError{"AddressWithABlank", {"check", "--ip", "192.168.1.225 "}},
        UsageError{"HostName", {"check", "--ip", "bridge.local"}},
        UsageError{"KeyModeThree", {"check", "--ip", DeviceIp, "--key-mode", "3"}},
        UsageError{"NegativeWait", {"list", "--wait", "-1"}},
        UsageError{"NoImage", {"upgrade", "--ip", DeviceIp}},
        UsageError{"BlockSizeBelowEight", {"upgrade", "--ip", DeviceIp, "--block-size", "7", "f"}},
        UsageError{"BlockSizeAbove65464",
                   {"upgrade", "--ip", DeviceIp, "--block-size", "65465", "f"}},
        UsageError{"ZeroTimeout", {"upgrade", "--ip", DeviceIp, "--timeout", "0", "f"}},
        // Shorter than a device's repeat of its answer: a lost last block would pass.
        UsageError{"ShortTimeout", {"upgrade", "--ip", DeviceIp, "--timeout", "1999", "f"}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
} // namespace clitest
