// The Debian package as its users get it: unpacked with dpkg -x into a scratch root,
// its files must find each other wherever they lie, a C program must build against
// libnald with pkg-config and with find_package(NALD) and find a simulated device,
// and the unpacked reflasher-cli must upgrade one. The simulated device is the
// package's own hx300-sim, started in the LAN namespace of the private test network.
#include "child_process.h"
#include "sim_harness.h"
#include "testnet.h"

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
const std::string kLibDir = std::string("usr/lib/") + LIBRARY_ARCHITECTURE;

std::string Describe(const ProgramResult &result) {
  return "exit code " + std::to_string(result.exitCode) + "\nstdout:\n" + result.out +
         "\nstderr:\n" + result.err;
}

std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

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

// The package, unpacked once for the whole program; the scratch root goes when it ends.
struct Unpacked {
  simtest::TempDir scratch;
  fs::path root = scratch.path() / "root";
  std::string error;

  Unpacked() {
    const ProgramResult unpacked = RunProgram({DPKG_DEB, "-x", REFLASHER_DEB, root.string()});
    if (unpacked.exitCode != 0)
      error = "dpkg-deb -x " REFLASHER_DEB ": " + Describe(unpacked);
  }
};

const Unpacked &Package() {
  static const Unpacked unpacked;
  return unpacked;
}

class UnpackedPackage : public ::testing::Test {
protected:
  void SetUp() override { ASSERT_EQ(Package().error, "") << "scripts/package makes the package"; }

  static fs::path root() { return Package().root; }
  static fs::path usr() { return root() / "usr"; }

  // Work files of one test.
  simtest::TempDir work;
};

// ---------------------------------------------------------------------------------------
// Each installed program and library: found through $ORIGIN only, and every library
// of the package it needs resolves inside the unpacked tree.

struct InstalledFile {
  const char *name;
  std::string path;   // below the root
  std::string soname; // empty: a program
};

void PrintTo(const InstalledFile &file, std::ostream *out) {
  *out << file.name;
}

class InstalledFileTest : public UnpackedPackage,
                          public ::testing::WithParamInterface<InstalledFile> {};

// The values of the dynamic section's entries of `tag` (RUNPATH, RPATH, SONAME, NEEDED).
std::vector<std::string> DynamicEntries(const std::string &readelfOutput, const std::string &tag) {
  std::vector<std::string> values;
  for (const auto &line : Lines(readelfOutput)) {
    if (line.find("(" + tag + ")") == std::string::npos)
      continue;
    const auto open = line.find('[');
    const auto close = line.rfind(']');
    if (open != std::string::npos && close != std::string::npos && close > open)
      values.push_back(line.substr(open + 1, close - open - 1));
  }
  return values;
}

TEST_P(InstalledFileTest, FindsItsLibrariesFromItsOwnPlace) {
  const InstalledFile &file = GetParam();
  const fs::path path = root() / file.path;
  ASSERT_TRUE(fs::is_regular_file(path)) << path;

  const ProgramResult dynamic = RunProgram({READELF, "-d", "-W", path.string()});
  ASSERT_EQ(dynamic.exitCode, 0) << Describe(dynamic);
  EXPECT_TRUE(DynamicEntries(dynamic.out, "RPATH").empty()) << "RUNPATH, not RPATH";
  for (const auto &entries : DynamicEntries(dynamic.out, "RUNPATH"))
    for (std::size_t start = 0; start <= entries.size();) {
      const std::size_t end = std::min(entries.find(':', start), entries.size());
      const std::string entry = entries.substr(start, end - start);
      EXPECT_EQ(entry.rfind("$ORIGIN", 0), 0u) << "a search path that is not relative: " << entry;
      start = end + 1;
    }
  const auto soname = DynamicEntries(dynamic.out, "SONAME");
  if (!file.soname.empty()) {
    EXPECT_EQ(soname, std::vector<std::string>{file.soname});
  }

  // The loader's view, without help from the environment.
  const ProgramResult loaded = RunProgram({LDD, path.string()}, {{"LD_LIBRARY_PATH", ""}});
  ASSERT_EQ(loaded.exitCode, 0) << Describe(loaded);
  for (const auto &line : Lines(loaded.out)) {
    EXPECT_EQ(line.find("not found"), std::string::npos) << line;
    for (const char *own : {"libnald.so", "libwin32.so", "libmfc.so", "libvcl.so", "libindy.so"})
      if (line.find(std::string("\t") + own) == 0) {
        EXPECT_NE(line.find(root().string()), std::string::npos)
            << own << " must come from the package: " << line;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Package, InstalledFileTest,
    ::testing::Values(InstalledFile{"reflasher", "usr/bin/reflasher", ""},
                      InstalledFile{"reflasher_cli", "usr/bin/reflasher-cli", ""},
                      InstalledFile{"hx300_sim", "usr/bin/hx300-sim", ""},
                      InstalledFile{"libnald", kLibDir + "/libnald.so.1", "libnald.so.1"},
                      InstalledFile{"libnald_development_link", kLibDir + "/libnald.so",
                                    "libnald.so.1"},
                      InstalledFile{"libwin32", kLibDir + "/reflasher/libwin32.so", "libwin32.so"},
                      InstalledFile{"libmfc", kLibDir + "/reflasher/libmfc.so", "libmfc.so"},
                      InstalledFile{"libvcl", kLibDir + "/reflasher/libvcl.so", "libvcl.so"},
                      InstalledFile{"libindy", kLibDir + "/reflasher/libindy.so", "libindy.so"}),
    [](const auto &info) { return std::string(info.param.name); });

// The stand-ins are private to the package: none of them in the system's library folder.
TEST_F(UnpackedPackage, KeepsThePlatformStandInsOutOfTheSystemLibraryFolder) {
  for (const auto &entry : fs::directory_iterator(root() / kLibDir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory())
      continue;
    EXPECT_TRUE(name.rfind("libnald.so", 0) == 0) << name << " lies in " << kLibDir;
  }
}

// ---------------------------------------------------------------------------------------
// A C program of one's own built against the unpacked files, run against a simulated
// device: library/examples/drive_nald.c, the example of the README.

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
  // Where the system's loader would find libnald.so.1 once the package is installed.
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
  const ProgramResult configured =
      RunProgram({CMAKE_PROGRAM, "-S", source.string(), "-B", build.string(), "-G",
                  CMAKE_GENERATOR_NAME, std::string("-DCMAKE_MAKE_PROGRAM=") + MAKE_PROGRAM,
                  std::string("-DCMAKE_C_COMPILER=") + C_COMPILER,
                  "-DCMAKE_PREFIX_PATH=" + usr.string(), "-DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF"},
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

class ConsumerTest : public UnpackedPackage, public ::testing::WithParamInterface<Consumer> {};

TEST_P(ConsumerTest, BuildsAgainstTheLibraryAndFindsTheDevice) {
  REQUIRE_TEST_NETWORK();
  const auto [program, failure] = GetParam().build(usr(), work.path());
  ASSERT_EQ(failure, "");

  PackagedSimulator device(usr(), work.path() / "store");
  ASSERT_TRUE(device.ready());
  // The program links libnald.so.1 and libwin32.so and finds both without help.
  const ProgramResult run = RunProgram({program.string()}, {{"LD_LIBRARY_PATH", ""}});
  EXPECT_EQ(run.exitCode, 0) << Describe(run);
  EXPECT_EQ(Lines(run.out), (std::vector<std::string>{kDeviceIp + " " + kDeviceMac + " HX300",
                                                      "1 device(s) found"}))
      << Describe(run);
}

INSTANTIATE_TEST_SUITE_P(Package, ConsumerTest,
                         ::testing::Values(Consumer{"pkg_config", BuildWithPkgConfig},
                                           Consumer{"find_package", BuildWithFindPackage}),
                         [](const auto &info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------
// The unpacked reflasher-cli upgrades a device: the image it stores is the file's.

TEST_F(UnpackedPackage, CommandLineUpgradesADevice) {
  REQUIRE_TEST_NETWORK();
  const fs::path store = work.path() / "store";
  PackagedSimulator device(usr(), store);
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
      RunProgram({(usr() / "bin/reflasher-cli").string(), "upgrade", "--ip", kDeviceIp,
                  "--password-file", passwordFile.string(), image.string()},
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
