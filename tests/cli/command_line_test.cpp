// The command line as an operator meets it: --help documents every option and
// the exit codes of its command, --version answers on the program and each
// command, and a usage error names the mistake on standard error, points to the
// help and ends with exit code 2 before anything is sent.
#include "cli_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace clitest {
namespace {

// True when `part` occurs anywhere in `text`, including the empty string.
bool Contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

// Every exit code of the program.
const std::vector<int> AllExitCodes = {0, 1,  2,  3,  4,   5,   6,   7,  8,
                                       9, 10, 11, 12, 129, 130, 131, 143};

struct HelpCase {
  // Used as the suffix of the test's name and by PrintTo.
  const char *name;
  // Arguments after the program's name.
  std::vector<std::string> args;
  // Phrases looked for in the help after its line ends become spaces.
  std::vector<std::string> mentions;
  // The exit codes the help lists: those the command can end with.
  std::vector<int> exitCodes;
};

// gtest finds this printer through argument-dependent lookup, so failure messages show the case's
// name rather than a dump of the struct.
void PrintTo(const HelpCase &help, std::ostream *out) {
  *out << help.name;
}

// Combines the network fixture's SetUp with a parameter per command.
class Help : public CliTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(Help, DocumentsEveryOptionAndTheCommandsExitCodes) {
  const CliResult result = run(GetParam().args);

  // Standard error is printed with the failure to show why the help did not exit with 0.
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The help is wrapped at 80 columns: a phrase may break at any space.
  std::string flowing = result.out;
  std::replace(flowing.begin(), flowing.end(), '\n', ' ');
  for (const std::string &mention : GetParam().mentions)
    EXPECT_TRUE(Contains(flowing, mention)) << "no " << mention << " in\n" << result.out;
  for (const int code : AllExitCodes) {
    const std::string number = std::to_string(code);
    // A code counts as listed when a line starts with it right-aligned in five columns and
    // followed by two spaces: 9 is looked for as "\n    9  " and 143 as "\n  143  ". The search
    // runs on the unflattened output, so the line ends are still there.
    const bool listed =
        Contains(result.out, "\n" + std::string(5 - number.size(), ' ') + number + "  ");
    const bool expected = std::find(GetParam().exitCodes.begin(), GetParam().exitCodes.end(),
                                    code) != GetParam().exitCodes.end();
    // Checked both ways: a code the command cannot end with must be absent, and every code it can
    // end with must be present.
    EXPECT_EQ(listed, expected) << "exit code " << code << " in\n" << result.out;
  }
  // The parser's own notation stays out of the help: types, validators, defaults
  // after "=" and "REQUIRED".
  for (const char *internal : {"TEXT", "REQUIRED", "UINT", "INT:", "in [", "=1000", "=500"})
    EXPECT_FALSE(Contains(result.out, internal)) << internal << " in\n" << result.out;
  // size() counts bytes, so a line with multi-byte characters counts each of them more than once.
  for (const std::string &line : result.lines())
    EXPECT_LE(line.size(), 80u) << "wider than a terminal: " << line;
}

// The name generator uses each case's name field, so names must be unique and made of letters,
// digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(
    Commands, Help,
    ::testing::Values(HelpCase{"Program",
                               {"--help"},
                               {"Usage: reflasher-cli list|check|upgrade [OPTIONS]", "list",
                                "check", "upgrade", "--version", "REFLASHER_PASSWORD"},
                               AllExitCodes},
                      HelpCase{"List",
                               {"list", "--help"},
                               {"Usage: reflasher-cli list [OPTIONS]", "--wait MS",
                                "(default: 1000)", "0 to 600000 ms", "--json", "--version",
                                "--interface NAME"},
                               {0, 1, 2, 3, 9, 129, 130, 131, 143}},
                      HelpCase{"Check",
                               {"check", "--help"},
                               {"Usage: reflasher-cli check --ip ADDRESS [OPTIONS]", "--ip ADDRESS",
                                "(required)", "--password-file FILE", "--wait MS", "(default: 500)",
                                "--key-mode N", "1 or 2 (default: 2)", "--json", "--version",
                                "--interface NAME", "REFLASHER_PASSWORD", "prompt without echo"},
                               {0, 1, 2, 3, 4, 5, 9, 11, 129, 130, 131, 143}},
                      HelpCase{"Upgrade",
                               {"upgrade", "--help"},
                               {"Usage: reflasher-cli upgrade --ip ADDRESS [OPTIONS] FILE", "FILE",
                                "--ip ADDRESS", "--password-file FILE", "--wait MS", "--key-mode N",
                                "--timeout MS", "2000 to 600000 ms", "(default: 4000)",
                                "--block-size N", "8 to 65464", "(default: 1024)", "--json",
                                "--version", "--interface NAME", "the image is checked first"},
                               AllExitCodes}),
    [](const auto &info) { return std::string(info.param.name); });

// The program's own --version output is the reference, and it must start with "reflasher-cli ";
// the rfind at position 0 tests a prefix. Each command's output must match it byte for byte and
// exit with 0.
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
  // Used as the suffix of the test's name and by PrintTo.
  const char *name;
  // Arguments after the program's name.
  std::vector<std::string> args;
  // What standard error starts with, and the help that its second line points to.
  std::string firstLine;
  // Text placed between "Run '" and "' for more information." in the expected second line.
  std::string help;
};

// Makes gtest print the case's name in failure messages.
void PrintTo(const UsageError &error, std::ostream *out) {
  *out << error.name;
}

// Combines the network fixture with one UsageError per instance.
class Usage : public CliTest, public ::testing::WithParamInterface<UsageError> {};

TEST_P(Usage, NamesTheMistakeAndTheHelpAndEndsWithExitCodeTwo) {
  // A running device makes "nothing was sent" checkable: its log must have no received event
  // afterwards.
  startDevice();
  // The password is supplied, so a missing password cannot be the reason for the refusal.
  const CliResult result = run(GetParam().args, {{"REFLASHER_PASSWORD", Password}});

  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(result.out, "");
  // Standard error must be exactly these two lines: the mistake, then the pointer to the matching
  // help.
  EXPECT_EQ(SplitLines(result.err),
            (std::vector<std::string>{GetParam().firstLine,
                                      "Run '" + GetParam().help + "' for more information."}));
  // run has already waited for the program to end, so the device log read here covers the whole
  // run.
  EXPECT_TRUE(deviceEvents("received").empty());
}

// Shared tail of every refused --ip message; each case puts the quoted input in front of it.
const std::string NotAnAddress = " is not an IPv4 address as the device reports it (four numbers "
                                 "from 0 to 255 without leading zeros, e.g. 192.168.1.225)";
// Tail of the messages that concern the command word itself.
const std::string Commands = "; the commands are list, check, upgrade";

// Names come from each case's name field, one test per refused command line.
INSTANTIATE_TEST_SUITE_P(
    Errors, Usage,
    ::testing::Values(
        UsageError{"NoCommand",
                   {},
                   "Usage: reflasher-cli list|check|upgrade [OPTIONS]",
                   "reflasher-cli --help"},
        UsageError{"UnknownCommand",
                   {"flash"},
                   "error: unknown command \"flash\"" + Commands,
                   "reflasher-cli --help"},
        UsageError{"OptionBeforeTheCommand",
                   {"--json", "list"},
                   "error: no command before \"--json\"" + Commands,
                   "reflasher-cli --help"},
        UsageError{"UnknownOption",
                   {"list", "--fast"},
                   "error: list has no option \"--fast\"",
                   "reflasher-cli list --help"},
        UsageError{"OptionOfAnotherCommand",
                   {"list", "--ip", DeviceIp},
                   "error: list has no option \"--ip\"",
                   "reflasher-cli list --help"},
        UsageError{"ArgumentToList",
                   {"list", "all"},
                   "error: unexpected argument \"all\": list takes options only",
                   "reflasher-cli list --help"},
        UsageError{"SecondImage",
                   {"upgrade", "--ip", DeviceIp, "a.bin", "b.bin"},
                   "error: unexpected argument \"b.bin\": upgrade takes one FILE",
                   "reflasher-cli upgrade --help"},
        UsageError{"SwitchWithAValue",
                   {"list", "--json=yes please"},
                   "error: --json takes no value",
                   "reflasher-cli list --help"},
        UsageError{"SwitchWithAValueItCouldRead",
                   {"list", "--json=1"},
                   "error: --json takes no value",
                   "reflasher-cli list --help"},
        UsageError{"NoAddress",
                   {"check"},
                   "error: check needs --ip ADDRESS",
                   "reflasher-cli check --help"},
        UsageError{"AddressWithoutItsValue",
                   {"check", "--ip"},
                   "error: --ip needs a value: --ip ADDRESS",
                   "reflasher-cli check --help"},
        // The reply's address text is compared byte for byte: other spellings of
        // an address would never match, so they are refused.
        UsageError{"AddressWithALeadingZero",
                   {"check", "--ip", "192.168.1.025"},
                   "error: --ip: \"192.168.1.025\"" + NotAnAddress,
                   "reflasher-cli check --help"},
        UsageError{"AddressWithABlank",
                   {"check", "--ip", "192.168.1.225 "},
                   "error: --ip: \"192.168.1.225 \"" + NotAnAddress,
                   "reflasher-cli check --help"},
        UsageError{"HostName",
                   {"check", "--ip", "bridge.local"},
                   "error: --ip: \"bridge.local\"" + NotAnAddress,
                   "reflasher-cli check --help"},
        UsageError{"KeyModeThree",
                   {"check", "--ip", DeviceIp, "--key-mode", "3"},
                   "error: --key-mode: \"3\" is not 1 or 2",
                   "reflasher-cli check --help"},
        UsageError{"NegativeWait",
                   {"list", "--wait", "-1"},
                   "error: --wait: \"-1\" is not a whole number from 0 to 600000",
                   "reflasher-cli list --help"},
        UsageError{"WaitInHex",
                   {"list", "--wait", "0x10"},
                   "error: --wait: \"0x10\" is not a whole number from 0 to 600000",
                   "reflasher-cli list --help"},
        UsageError{"WaitTwice",
                   {"list", "--wait", "100", "--wait", "200"},
                   "error: --wait is given more than once",
                   "reflasher-cli list --help"},
        UsageError{"NoImage",
                   {"upgrade", "--ip", DeviceIp},
                   "error: upgrade needs FILE",
                   "reflasher-cli upgrade --help"},
        UsageError{"BlockSizeBelowEight",
                   {"upgrade", "--ip", DeviceIp, "--block-size", "7", "f"},
                   "error: --block-size: \"7\" is not a whole number from 8 to 65464",
                   "reflasher-cli upgrade --help"},
        UsageError{"BlockSizeAbove65464",
                   {"upgrade", "--ip", DeviceIp, "--block-size", "65465", "f"},
                   "error: --block-size: \"65465\" is not a whole number from 8 to 65464",
                   "reflasher-cli upgrade --help"},
        UsageError{"ZeroTimeout",
                   {"upgrade", "--ip", DeviceIp, "--timeout", "0", "f"},
                   "error: --timeout: \"0\" is not a whole number from 2000 to 600000",
                   "reflasher-cli upgrade --help"},
        // Shorter than a device's repeat of its answer: a lost last block would pass.
        UsageError{"ShortTimeout",
                   {"upgrade", "--ip", DeviceIp, "--timeout", "1999", "f"},
                   "error: --timeout: \"1999\" is not a whole number from 2000 to 600000",
                   "reflasher-cli upgrade --help"},
        // Refused before any other mistake, with or without a value.
        UsageError{"PasswordWithoutAddress",
                   {"check", "--password"},
                   "error: --password: the password is never taken from the command line "
                   "(other users can read it in the process list); use --password-file FILE or "
                   "the environment variable REFLASHER_PASSWORD",
                   "reflasher-cli check --help"}),
    [](const auto &info) { return std::string(info.param.name); });

// Numbers are decimal whatever their leading zeros: "0300" is 300 ms, not the
// octal 192 that the parser's own conversion would make of it.
TEST_F(CliTest, LeadingZerosOfANumberCountForNothing) {
  // Exactly one device, so the summary reads "1 device".
  startDevice();
  // The summary line repeats the wait it used, so the octal reading would show "within 192 ms" and
  // fail the comparison.
  const CliResult result = run({"list", "--wait", "0300"});
  EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
  EXPECT_EQ(result.lastLine(), "done: 1 device answered within 300 ms");
}

} // namespace
} // namespace clitest
