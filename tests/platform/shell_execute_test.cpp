// Starting programs through the shell. Every program started here is a
// recording script named `arp`, placed first on PATH, so the system's arp never
// runs.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Writes, once RECORD_GATE exists (when it is set), its pid, working directory,
// standard descriptors, all open descriptors and arguments to RECORD_FILE,
// NUL-separated. The file appears complete or not at all.
constexpr const char *RecorderScript = R"sh(#!/bin/sh
if [ -n "$RECORD_GATE" ]; then
  i=0
  while [ ! -e "$RECORD_GATE" ] && [ "$i" -lt 600 ]; do sleep 0.05; i=$((i + 1)); done
fi
in=$(readlink /proc/$$/fd/0)
out=$(readlink /proc/$$/fd/1)
err=$(readlink /proc/$$/fd/2)
fds=$(for f in /proc/$$/fd/*; do readlink "$f"; done)
printf '%s\0' "$$" "$(pwd -P)" "$in" "$out" "$err" "$fds" "$#" "$@" > "$RECORD_FILE.part"
mv "$RECORD_FILE.part" "$RECORD_FILE"
)sh";

// Generous: only a broken start makes a wait this long.
constexpr auto PatienceLimit = std::chrono::seconds(30);

// The recorder's fields in the order the script writes them.
struct Record {
  pid_t pid = 0;
  std::string directory;
  std::string input, output, error;
  std::vector<std::string> descriptors;
  std::vector<std::string> arguments;
};

// Splits the file on NUL. An absent file gives no fields, so fewer than seven fields means nothing
// has been written yet.
std::optional<Record> ReadRecord(const fs::path &file) {
  std::ifstream in(file, std::ios::binary);
  std::vector<std::string> fields;
  for (std::string field; std::getline(in, field, '\0');)
    fields.push_back(field);
  if (fields.size() < 7)
    return std::nullopt;
  Record record;
  record.pid = std::stoi(fields[0]);
  record.directory = fields[1];
  record.input = fields[2];
  record.output = fields[3];
  record.error = fields[4];
  // Field 5 holds one readlink target per line, as the script's loop prints them.
  std::istringstream descriptors(fields[5]);
  for (std::string line; std::getline(descriptors, line);)
    record.descriptors.push_back(line);
  // Field 6 is the argument count. For "-d" and one address the count is 2, so exactly 9 fields
  // are needed, and any other total returns nothing.
  const std::size_t count = std::stoul(fields[6]);
  if (fields.size() != 7 + count)
    return std::nullopt;
  record.arguments.assign(fields.begin() + 7, fields.end());
  return record;
}

// Polls every 10 ms and returns false once PatienceLimit has passed without done holding.
bool WaitFor(const std::function<bool()> &done) {
  const auto deadline = std::chrono::steady_clock::now() + PatienceLimit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// State and parent of a process from /proc, or nothing when it is gone.
struct ProcessStatus {
  char state;
  pid_t parent;
};

std::optional<ProcessStatus> StatusOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(in, text))
    return std::nullopt;
  // "pid (name) state ppid ...": the name may hold blanks and parentheses.
  std::istringstream rest(text.substr(text.rfind(')') + 1));
  // Value-initialized, so a line that ends early leaves state and parent at zero.
  ProcessStatus status{};
  rest >> status.state >> status.parent;
  return status;
}

// The states of this process's children ('Z' for a zombie).
std::vector<char> ChildStates() {
  std::vector<char> states;
  for (const auto &entry : fs::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    // Only all-digit entries in /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    // A process that ends between the listing and the read gives no status and is skipped.
    if (auto status = StatusOf(std::stoi(name)); status && status->parent == getpid())
      states.push_back(status->state);
  }
  return states;
}

// ShellExecuteA reports its status as an HINSTANCE. As an integer, values above 32 mean the
// program started, and smaller values are the SE_ERR codes the tests compare against.
INT_PTR Code(HINSTANCE result) {
  return reinterpret_cast<INT_PTR>(result);
}

class ShellExecuteTest : public ::testing::Test {
protected:
  // Makes a fresh folder, puts the recorder there as "arp" with owner execute rights, and puts the
  // folder first on PATH. The old PATH is saved for TearDownTestSuite.
  static void SetUpTestSuite() {
    std::string pattern = ::testing::TempDir() + "shell_execute_XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    // canonical resolves links, so the folder matches the physical path the script records with
    // pwd -P.
    folder = fs::canonical(pattern);
    const fs::path recorder = folder / "arp";
    std::ofstream(recorder) << RecorderScript;
    fs::permissions(recorder, fs::perms::owner_all);
    const char *path = std::getenv("PATH");
    savedPath = path != nullptr ? path : "";
    setenv("PATH", (folder.string() + ":" + savedPath).c_str(), 1);
  }

  static void TearDownTestSuite() {
    setenv("PATH", savedPath.c_str(), 1);
    unsetenv("RECORD_FILE");
    fs::remove_all(folder);
  }

  void SetUp() override {
    // Each test gets its own record file, numbered by runs, so a late record from an earlier test
    // is never read as this one's.
    record = folder / ("record-" + std::to_string(++runs));
    setenv("RECORD_FILE", record.c_str(), 1);
    // No gate unless a test sets one, so the recorder normally writes at once.
    unsetenv("RECORD_GATE");
  }

  // The record of the program started last.
  Record AwaitRecord() {
    std::optional<Record> result;
    // Each attempt is stored in result, so the first complete read is the one returned. On timeout
    // an empty Record is returned after the failure is reported.
    EXPECT_TRUE(WaitFor([&] { return (result = ReadRecord(record)).has_value(); }))
        << "the program left no record";
    return result.value_or(Record{});
  }

  // These statics are shared by every fixture and parameterized suite derived from this class.
  static inline fs::path folder;
  static inline std::string savedPath;
  static inline int runs = 0;
  fs::path record;
};

TEST_F(ShellExecuteTest, StartsTheRecorderForArpAndReturnsBeforeItEnds) {
  const fs::path gate = folder / "gate";
  // The recorder polls for this file for up to about 30 seconds before writing, so an absent
  // record proves that the call returned first.
  setenv("RECORD_GATE", gate.c_str(), 1);
  const HINSTANCE result =
      ShellExecuteA(nullptr, "open", "arp.exe", " -d 192.168.1.225", nullptr, SW_HIDE);

  // The recorder is still waiting for the gate: the call did not wait for it, and
  // it is nobody's child here.
  EXPECT_GT(Code(result), 32);
  EXPECT_FALSE(fs::exists(record)) << "the call waited for the program";
  EXPECT_EQ(ChildStates(), std::vector<char>{}) << "the program is a child of the caller";

  // Creating the gate lets the recorder write its record and end.
  std::ofstream(gate.string()).close();
  const Record started = AwaitRecord();
  EXPECT_EQ(started.arguments, (std::vector<std::string>{"-d", "192.168.1.225"}));

  // Once the program has ended, no zombie of it or of a helper remains here.
  ASSERT_TRUE(WaitFor([&] {
    const auto status = StatusOf(started.pid);
    return !status || status->state == 'Z';
  }));
  for (char state : ChildStates())
    EXPECT_NE(state, 'Z');
}

TEST_F(ShellExecuteTest, TheProgramRunsHiddenInTheGivenDirectoryWithoutTheCallersFiles) {
  const fs::path directory = folder / "work";
  fs::create_directory(directory);
  const fs::path marker = folder / "callers-file";
  std::ofstream(marker.string()).close();
  // Without O_CLOEXEC the descriptor would pass to the program unless the call itself closes it
  // there.
  const int callersFile = open(marker.c_str(), O_RDONLY); // deliberately inheritable
  ASSERT_GE(callersFile, 3);

  const HINSTANCE result = ShellExecuteA(nullptr, "open", "arp", "", directory.c_str(), SW_HIDE);
  close(callersFile);

  EXPECT_GT(Code(result), 32);
  const Record started = AwaitRecord();
  EXPECT_EQ(started.directory, directory.string());
  // The standard streams must lead to /dev/null, not to this test's streams.
  EXPECT_EQ(started.input, "/dev/null");
  EXPECT_EQ(started.output, "/dev/null");
  EXPECT_EQ(started.error, "/dev/null");
  for (const std::string &target : started.descriptors)
    EXPECT_NE(target, marker.string()) << "the caller's file is open in the program";
}

// The parameters go to ShellExecuteA unchanged, and arguments is exactly what the recorder must
// receive.
struct ParameterCase {
  const char *name;
  const char *parameters;
  std::vector<std::string> arguments;
};

// Prints only the name, so gtest messages show the case name instead of its bytes.
void PrintTo(const ParameterCase &c, std::ostream *os) {
  *os << c.name;
}

class ParameterSplitting : public ShellExecuteTest,
                           public ::testing::WithParamInterface<ParameterCase> {};

TEST_P(ParameterSplitting, GivesTheProgramTheseArguments) {
  const ParameterCase &c = GetParam();
  ASSERT_GT(Code(ShellExecuteA(nullptr, "open", "arp.exe", c.parameters, nullptr, SW_HIDE)), 32);
  EXPECT_EQ(AwaitRecord().arguments, c.arguments);
}

// Null, empty and blank-only parameters give no arguments, and quotes group blanks even inside a
// word. An unclosed quote runs to the end and keeps trailing blanks. A backslash escapes a
// following quote, two before a closing quote give one, and backslashes elsewhere stay literal.
INSTANTIATE_TEST_SUITE_P(
    ShellExecute, ParameterSplitting,
    ::testing::Values(ParameterCase{"ArpDelete", " -d 192.168.1.225", {"-d", "192.168.1.225"}},
                      ParameterCase{"Null", nullptr, {}}, ParameterCase{"Empty", "", {}},
                      ParameterCase{"OnlyBlanks", " \t  ", {}},
                      ParameterCase{"RunsOfBlanksAndTabs", "  a \t  b  ", {"a", "b"}},
                      ParameterCase{"QuotedBlanks", "\"a  b\" c", {"a  b", "c"}},
                      ParameterCase{"QuotesInsideAWord", "x\"y z\"w", {"xy zw"}},
                      ParameterCase{"EmptyQuotes", "a \"\" b", {"a", "", "b"}},
                      ParameterCase{"UnclosedQuote", "a \"b c ", {"a", "b c "}},
                      ParameterCase{"EscapedQuote", R"(a\"b)", {"a\"b"}},
                      ParameterCase{"BackslashesBeforeAClosingQuote", R"("a\\" b)", {"a\\", "b"}},
                      ParameterCase{"BackslashesInAPath", R"(C:\dir\file)", {R"(C:\dir\file)"}}),
    [](const auto &info) { return std::string(info.param.name); });

struct ProgramCase {
  const char *name;
  std::string program; // "@" stands for the recorder's folder
};

void PrintTo(const ProgramCase &c, std::ostream *os) {
  *os << c.name;
}

class ProgramLookup : public ShellExecuteTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramLookup, FindsTheRecorder) {
  std::string program = GetParam().program;
  // Only a leading "@" is replaced, giving the recorder's absolute path.
  if (program.starts_with('@'))
    program.replace(0, 1, folder.string());
  ASSERT_GT(Code(ShellExecuteA(nullptr, "open", program.c_str(), "x", nullptr, SW_HIDE)), 32);
  EXPECT_EQ(AwaitRecord().arguments, std::vector<std::string>{"x"});
}

// The name must resolve on PATH with or without a ".exe" ending in any case, and as a full path
// either way.
INSTANTIATE_TEST_SUITE_P(ShellExecute, ProgramLookup,
                         ::testing::Values(ProgramCase{"OnThePath", "arp"},
                                           ProgramCase{"ExeEnding", "arp.exe"},
                                           ProgramCase{"ExeEndingInCapitals", "arp.EXE"},
                                           ProgramCase{"FullPath", "@/arp"},
                                           ProgramCase{"FullPathWithExeEnding", "@/arp.exe"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct VerbCase {
  const char *name;
  const char *verb;
  bool starts;
};

void PrintTo(const VerbCase &c, std::ostream *os) {
  *os << c.name;
}

class Verbs : public ShellExecuteTest, public ::testing::WithParamInterface<VerbCase> {};

TEST_P(Verbs, OnlyOpenStartsTheProgram) {
  const VerbCase &c = GetParam();
  // Clearing the error first means a leftover code cannot satisfy the failure check.
  SetLastError(0);
  const HINSTANCE result = ShellExecuteA(nullptr, c.verb, "arp.exe", "v", nullptr, SW_HIDE);
  if (c.starts) {
    EXPECT_GT(Code(result), 32);
    EXPECT_EQ(AwaitRecord().arguments, std::vector<std::string>{"v"});
  } else {
    EXPECT_EQ(Code(result), SE_ERR_NOASSOC);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(SE_ERR_NOASSOC));
  }
}

// Null and empty verbs count as open, and the verb is matched regardless of case. Print and edit
// give SE_ERR_NOASSOC.
INSTANTIATE_TEST_SUITE_P(
    ShellExecute, Verbs,
    ::testing::Values(VerbCase{"Open", "open", true}, VerbCase{"OpenInCapitals", "OPEN", true},
                      VerbCase{"None", nullptr, true}, VerbCase{"Empty", "", true},
                      VerbCase{"Print", "print", false}, VerbCase{"Edit", "edit", false}),
    [](const auto &info) { return std::string(info.param.name); });

struct FailureCase {
  const char *name;
  const char *program;
  const char *directory; // "@" stands for a folder that does not exist
  INT_PTR result;
};

void PrintTo(const FailureCase &c, std::ostream *os) {
  *os << c.name;
}

class StartFailures : public ShellExecuteTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(StartFailures, ReturnQuietlyWithoutAProcess) {
  const FailureCase &c = GetParam();
  const fs::path notExecutable = folder / "not-executable";
  // The script has no execute bits, so starting it fails for access rather than because it is
  // absent.
  std::ofstream(notExecutable) << "#!/bin/sh\n";
  fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
  const std::string missingFolder = (folder / "no-such-folder").string();
  // Only the exact text "@" is replaced. Null passes through as no directory.
  const char *directory = c.directory != nullptr && std::string(c.directory) == "@"
                              ? missingFolder.c_str()
                              : c.directory;

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  SetLastError(0);
  // Both streams are captured around the call, so any message it prints fails the test.
  const HINSTANCE result = ShellExecuteA(nullptr, "open", c.program, "-d 1", directory, SW_HIDE);
  const DWORD error = GetLastError();
  const std::string output = ::testing::internal::GetCapturedStdout();
  const std::string errors = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(Code(result), c.result);
  // The failure code must also be left as the last error.
  EXPECT_EQ(error, static_cast<DWORD>(c.result));
  EXPECT_EQ(output, "");
  EXPECT_EQ(errors, "");
  // A failed start must leave no child process behind.
  EXPECT_EQ(ChildStates(), std::vector<char>{});
}

// An unknown or empty name gives SE_ERR_FNF, a file without execute rights gives
// SE_ERR_ACCESSDENIED, and a directory that does not exist gives SE_ERR_PNF.
INSTANTIATE_TEST_SUITE_P(
    ShellExecute, StartFailures,
    ::testing::Values(FailureCase{"MissingProgram", "no-such-program.exe", nullptr, SE_ERR_FNF},
                      FailureCase{"EmptyName", "", nullptr, SE_ERR_FNF},
                      FailureCase{"NotExecutable", "not-executable", nullptr, SE_ERR_ACCESSDENIED},
                      FailureCase{"MissingDirectory", "arp.exe", "@", SE_ERR_PNF}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
