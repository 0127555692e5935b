// reflasher-cli's bash completion (packaging/completion/reflasher-cli.bash) as bash
// runs it with bash-completion: the commands and each command's options as the
// program's own --help lists them (so that an option the program gains or loses
// shows here), the values it offers after an option, and files for the image and
// the password file. Runs in the private test network: the program's --help loads
// libnald.so, which opens a socket, and the interfaces offered are the PC's.
#include "child_process.h"
#include "sim_harness.h"
#include "testnet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramResult;
using testsupport::RunProgram;
using Words = std::vector<std::string>;

std::string Describe(const ProgramResult &result) {
  return "exit code " + std::to_string(result.exitCode) + "\nstdout:\n" + result.out +
         "\nstderr:\n" + result.err;
}

Words Sorted(Words words) {
  std::sort(words.begin(), words.end());
  return words;
}

Words Lines(const std::string &text) {
  Words lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

// Completes `line` (the cursor at its end) as bash would on Tab, in `folder`;
// returns the words offered, sorted. The words of the line are split at blanks,
// which is how readline splits every line used here.
const char *const kCompleteScript = R"(
. "$1" || exit 90
. "$2" || exit 91
cd "$3" || exit 92
COMP_LINE=$4
COMP_POINT=${#COMP_LINE}
read -ra COMP_WORDS <<<"$COMP_LINE"
[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
_reflasher_cli reflasher-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}" 2>/dev/null
[ ${#COMPREPLY[@]} -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}"
)";

class CompletionTest : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TEST_NETWORK();
    fs::create_directories(folder.path() / "images");
    std::ofstream(folder.path() / "firmware.bin") << "image";
    std::ofstream(folder.path() / "password.txt") << "admin\n";
  }

  Words complete(const std::string &line) {
    const ProgramResult run =
        RunProgram({"/bin/bash", "--norc", "--noprofile", "-c", kCompleteScript, "complete",
                    BASH_COMPLETION_SCRIPT, COMPLETION_FILE, folder.path().string(), line});
    EXPECT_EQ(run.exitCode, 0) << line << ": " << Describe(run);
    return Sorted(Lines(run.out));
  }

  // A folder with an image, a password file and a subfolder, where bash completes.
  simtest::TempDir folder;
};

// The program's help, in the sections CLI11 writes: "Subcommands:" with a command
// per line, "Options:" with the option names first on their lines ("-h,--help").
struct Help {
  Words commands;
  Words longOptions;
};

Help ReadHelp(const Words &arguments) {
  std::vector<std::string> argv{REFLASHER_CLI};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  argv.push_back("--help");
  const ProgramResult run = RunProgram(argv);
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  Help help;
  std::string section;
  for (const auto &line : Lines(run.out)) {
    if (!line.empty() && line[0] != ' ') {
      section = line;
      continue;
    }
    std::istringstream words(line);
    std::string first;
    if (!(words >> first))
      continue;
    if (section == "Commands:") {
      help.commands.push_back(first);
    } else if (section == "Options:" && first[0] == '-') {
      std::istringstream names(first);
      for (std::string name; std::getline(names, name, ',');)
        if (name.rfind("--", 0) == 0)
          help.longOptions.push_back(name);
    }
  }
  help.commands = Sorted(help.commands);
  help.longOptions = Sorted(help.longOptions);
  return help;
}

TEST_F(CompletionTest, OffersTheProgramsCommands) {
  const Help help = ReadHelp({});
  ASSERT_FALSE(help.commands.empty());
  EXPECT_EQ(complete("reflasher-cli "), help.commands);
  EXPECT_EQ(complete("reflasher-cli -"), help.longOptions);
  EXPECT_EQ(complete("reflasher-cli up"), Words{"upgrade"});
}

// Every long option of each command's --help but --password, which the program
// refuses (a password on the command line is in the process list for every user).
TEST_F(CompletionTest, OffersEachCommandsOptionsButTheRefusedPassword) {
  const Help help = ReadHelp({});
  for (const auto &command : help.commands) {
    Words options = ReadHelp({command}).longOptions;
    ASSERT_NE(std::find(options.begin(), options.end(), "--json"), options.end()) << command;
    std::erase(options, "--password");
    EXPECT_EQ(complete("reflasher-cli " + command + " --"), options) << command;
  }
}

struct Case {
  const char *name;
  std::string line;
  Words offered; // sorted
};

void PrintTo(const Case &c, std::ostream *out) {
  *out << '"' << c.line << '"';
}

class CompletionCaseTest : public CompletionTest, public ::testing::WithParamInterface<Case> {};

TEST_P(CompletionCaseTest, OffersWhatFitsThere) {
  EXPECT_EQ(complete(GetParam().line), GetParam().offered);
}

INSTANTIATE_TEST_SUITE_P(
    Completion, CompletionCaseTest,
    ::testing::Values(
        Case{"option_by_its_start", "reflasher-cli check --passw", {"--password-file"}},
        Case{"key_modes", "reflasher-cli upgrade --key-mode ", {"1", "2"}},
        Case{"nothing_for_an_address", "reflasher-cli upgrade --ip ", {}},
        Case{"nothing_for_a_number", "reflasher-cli list --wait ", {}},
        // The PC namespace of the private test network has these two.
        Case{"interfaces", "reflasher-cli list --interface ", {"lo", "pc0"}},
        Case{"password_file", "reflasher-cli check --password-file pa", {"password.txt"}},
        Case{"image",
             "reflasher-cli upgrade --ip 192.168.1.225 ",
             {"firmware.bin", "images", "password.txt"}},
        Case{"image_by_its_start", "reflasher-cli upgrade --ip 192.168.1.225 fi", {"firmware.bin"}},
        Case{"no_files_for_a_check", "reflasher-cli check fi", {}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
