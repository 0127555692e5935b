// The Debian packages as their users get them, unpacked with dpkg-deb -x into
// scratch roots: a C program must build against libnald1 and libnald-dev with
// pkg-config and with find_package(NALD) and find a simulated device, and
// reflasher-cli unpacked with libnald1 alone must upgrade one. The simulated device
// is the hx300-sim package's own, started in the LAN namespace of the private test
// network.
#include "child_process.h"
#include "sim_harness.h"
#include "testnet.h"
#include "unpacked_packages.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using testsupport::ProgramResult;
using testsupport::RunProgram;

const std::string kDeviceIp = "192.168.1.225";
const std::string kDeviceMac = "02:00:00:00:01:25";
const std::string kPassword = "secret";
using packagetest::Describe;
using packagetest::Lines;
using packagetest::Root;
using packagetest::Unpacked;

std::vector<std::string> Words(const std::string &text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

void WriteText(const fs::path &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A test on the packages unpacked in `root`, with the simulator's package beside them.
class UnpackedPackages : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TEST_NETWORK();
    ASSERT_EQ(simulatorRoot().error, "") << "scripts/package makes the packages";
  }

  static const Root &simulatorRoot() { return Unpacked({"hx300-sim"}); }

  // Work files of one test.
  simtest::TempDir work;
};

// ---------------------------------------------------------------------------------------
// A C program of one's own built against libnald1 and libnald-dev unpacked, run
// against a simulated device: library/examples/drive_nald.c, the documented example.

// The package's own simulated device, in the LAN namespace.
class PackagedSimulator {
public:
  PackagedSimulator(const fs::path &usr, const fs::path &store)
      : process_({(usr / "bin/hx300-sim").string(), "--ip", kDeviceIp, "--mac", kDeviceMac,
                  "--password", kPassword, "--store", store.string()}) {
    ready_ = process_.waitForLine("\"event\":\"ready\"", simtest::kPatience);
  }
  bool ready() const { return ready_; }
  // Reads log lines until one contains `text`.
  bool waitFor(const std::string &text) { return process_.waitForLine(text, simtest::kPatience); }

private:
  testsupport::LanProcess process_;
  bool ready_ = false;
};

// Builds the example program in `work` and returns its path, or a failure text.
using BuildConsumer = std::pair<fs::path, std::string> (*)(const fs::path &usr,
                                                           const fs::path &work);

std::pair<fs::path, std::string> BuildWithPkgConfig(const fs::path &usr, const fs::path &work) {
  const fs::path pcDir = usr / "lib" / LIBRARY_ARCHITECTURE / "pkgconfig";
  // Only the unpacked tree's files: nothing of the machine's own search path.
  const ProgramResult flags =
      RunProgram({PKG_CONFIG, "--cflags", "--libs", "nald"}, {{"PKG_CONFIG_LIBDIR", pcDir.string()},
                                                              {"PKG_CONFIG_PATH", ""},
                                                              {"PKG_CONFIG_SYSROOT_DIR", ""}});
  if (flags.exitCode != 0)
    return {{}, "pkg-config: " + Describe(flags)};
  const fs::path program = work / "drive_nald";
  std::vector<std::string> argv{C_COMPILER,        "-std=c11",   "-Wall",
                                "-Wextra",         "-Wpedantic", "-Werror",
                                DRIVE_NALD_SOURCE, "-o",         program.string()};
  for (const auto &flag : Words(flags.out))
    argv.push_back(flag);
  // Where the system's loader would find libnald.so.1 once the packages are installed.
  argv.push_back("-Wl,-rpath," + (usr / "lib" / LIBRARY_ARCHITECTURE).string());
  const ProgramResult built = RunProgram(argv);
  if (built.exitCode != 0)
    return {{},
            "cc with `pkg-config --cflags --libs nald` (" + flags.out + "): " + Describe(built)};
  return {program, ""};
}

std::pair<fs::path, std::string> BuildWithFindPackage(const fs::path &usr, const fs::path &work) {
  const fs::path source = work / "source";
  const fs::path build = work / "build";
  fs::create_directories(source);
  fs::copy_file(DRIVE_NALD_SOURCE, source / "drive_nald.c");
  WriteText(source / "CMakeLists.txt", R"(cmake_minimum_required(VERSION 3.16)
project(DriveNald C)
find_package(NALD 1 REQUIRED)
add_executable(drive_nald drive_nald.c)
target_link_libraries(drive_nald PRIVATE NALD::nald)
set_target_properties(drive_nald PROPERTIES C_STANDARD 11 C_EXTENSIONS OFF)
target_compile_options(drive_nald PRIVATE -Wall -Wextra -Wpedantic -Werror)
)");
  const ProgramResult configured = RunProgram(
      {CMAKE_PROGRAM, "-S", source.string(), "-B", build.string(), "-G", CMAKE_GENERATOR_NAME,
       std::string("-DCMAKE_MAKE_PROGRAM=") + MAKE_PROGRAM,
       std::string("-DCMAKE_C_COMPILER=") + C_COMPILER, "-DCMAKE_PREFIX_PATH=" + usr.string(),
       "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF",
       // As the program would be once installed: without the search path
       // CMake gives a program in its build folder, finding libnald.so.1
       // where the system's loader would, and the private libraries by
       // what the package's targets give it.
       "-DCMAKE_SKIP_BUILD_RPATH=ON",
       "-DCMAKE_EXE_LINKER_FLAGS=-Wl,-rpath," + (usr / "lib" / LIBRARY_ARCHITECTURE).string()},
      {{"CMAKE_PREFIX_PATH", ""}, {"NALD_DIR", ""}});
  if (configured.exitCode != 0)
    return {{}, "cmake configure: " + Describe(configured)};
  std::ifstream cache(build / "CMakeCache.txt");
  std::string naldDir;
  for (std::string line; std::getline(cache, line);)
    if (line.rfind("NALD_DIR:PATH=", 0) == 0)
      naldDir = line.substr(line.find('=') + 1);
  if (naldDir.rfind(usr.string(), 0) != 0)
    return {{}, "find_package(NALD) found " + naldDir + ", not the unpacked package"};
  const ProgramResult built = RunProgram({CMAKE_PROGRAM, "--build", build.string()});
  if (built.exitCode != 0)
    return {{}, "cmake --build: " + Describe(built)};
  return {build / "drive_nald", ""};
}

struct Consumer {
  const char *name;
  BuildConsumer build;
};

void PrintTo(const Consumer &consumer, std::ostream *out) {
  *out << consumer.name;
}

class ConsumerTest : public UnpackedPackages, public ::testing::WithParamInterface<Consumer> {};

TEST_P(ConsumerTest, BuildsAgainstTheLibraryAndFindsTheDevice) {
  const Root &library = Unpacked({"libnald1", "libnald-dev"});
  ASSERT_EQ(library.error, "");
  const auto [program, failure] = GetParam().build(library.path / "usr", work.path());
  ASSERT_EQ(failure, "");

  PackagedSimulator device(simulatorRoot().path / "usr", work.path() / "store");
  ASSERT_TRUE(device.ready());
  // The program links libnald.so.1 and libwin32.so and finds both without help.
  const ProgramResult run = RunProgram({program.string()}, {{"LD_LIBRARY_PATH", ""}});
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{kDeviceIp + " " + kDeviceMac + " HX300",
                                                      "1 device(s) found"}))
      << Describe(run);
}

INSTANTIATE_TEST_SUITE_P(Packages, ConsumerTest,
                         ::testing::Values(Consumer{"pkg_config", BuildWithPkgConfig},
                                           Consumer{"find_package", BuildWithFindPackage}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// reflasher-cli unpacked with libnald1 alone (what a server without a display
// installs) upgrades a device: the image it stores is the file's.

TEST_F(UnpackedPackages, CommandLineWithTheLibraryAloneUpgradesADevice) {
  const Root &commandLine = Unpacked({"reflasher-cli", "libnald1"});
  ASSERT_EQ(commandLine.error, "");
  const fs::path store = work.path() / "store";
  PackagedSimulator device(simulatorRoot().path / "usr", store);
  ASSERT_TRUE(device.ready());

  const fs::path image = work.path() / "firmware.bin";
  simtest::WriteFile(image, simtest::TestImage(256 * 1024 + 77));
  const fs::path passwordFile = work.path() / "password";
  WriteText(passwordFile, kPassword + "\n");
  // "arp -d" is started by every upgrade: a stand-in, so that the test needs no net-tools.
  const fs::path tools = work.path() / "tools";
  fs::create_directories(tools);
  WriteText(tools / "arp", "#!/bin/sh\nexit 0\n");
  fs::permissions(tools / "arp", fs::perms::owner_all);

  const ProgramResult run =
      RunProgram({(commandLine.path / "usr/bin/reflasher-cli").string(), "upgrade", "--ip",
                  kDeviceIp, "--password-file", passwordFile.string(), image.string()},
                 {{"LD_LIBRARY_PATH", ""}, {"PATH", tools.string() + ":/usr/bin:/bin"}});
  ASSERT_EQ(run.exitCode, 0) << Describe(run);
  const auto lines = Lines(run.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back().rfind("done: upgraded " + kDeviceIp, 0), 0u) << lines.back();

  ASSERT_TRUE(device.waitFor("\"event\":\"upload-complete\""));
  const fs::path stored = store / (kDeviceIp + "-upload-1.bin");
  ASSERT_TRUE(fs::exists(stored));
  EXPECT_EQ(simtest::Sha256Sum(stored), simtest::Sha256Sum(image));
}

} // namespace
