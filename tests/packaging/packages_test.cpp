// The Debian packages as installing them would lay them out: each package unpacked
// with the project's packages it depends on (and nothing else of the project) must
// hold what its users need, and its programs and libraries must find each other
// from their own place. reflasher-cli with libnald1 must need no Qt; the programs
// must depend on the library of their own version and on net-tools (arp); libnald1
// must carry a symbols file for its exports; the bash completion must be where
// bash-completion loads it from.
#include "unpacked_packages.h"

#include "sim_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace packagetest {
namespace {

namespace fs = std::filesystem;
using testsupport::ProgramResult;
using testsupport::RunProgram;

const std::string kLibDir = std::string("usr/lib/") + LIBRARY_ARCHITECTURE;

// ---------------------------------------------------------------------------------------
// Each package holds the files of its role, and no file lies in two packages (dpkg
// would refuse to install the second).

// The files and links in the package, by their paths below the root.
std::vector<std::string> PackagePaths(const std::string &package) {
  const ProgramResult listing = RunProgram({DPKG_DEB, "--contents", DebFile(package).string()});
  std::vector<std::string> paths;
  for (const auto &line : Lines(listing.out)) {
    if (line.empty() || line[0] == 'd') // folders are shared
      continue;
    const auto start = line.find(" ./");
    if (start == std::string::npos)
      continue;
    std::string path = line.substr(start + 3);
    path = path.substr(0, path.find(" -> "));
    paths.push_back(path);
  }
  return paths;
}

TEST(Packages, NoFileLiesInTwoPackages) {
  std::map<std::string, std::string> owner;
  for (const auto &package : Packages()) {
    ASSERT_TRUE(fs::exists(DebFile(package))) << DebFile(package);
    const auto paths = PackagePaths(package);
    EXPECT_FALSE(paths.empty()) << package;
    for (const auto &path : paths) {
      const auto [where, added] = owner.emplace(path, package);
      EXPECT_TRUE(added) << path << " lies in " << where->second << " and in " << package;
    }
  }
}

struct HeldFile {
  const char *package;
  std::string path; // below the root
};

void PrintTo(const HeldFile &file, std::ostream *out) {
  *out << file.package << ": " << file.path;
}

class HeldFileTest : public ::testing::TestWithParam<HeldFile> {};

TEST_P(HeldFileTest, LiesInItsPackage) {
  const auto paths = PackagePaths(GetParam().package);
  EXPECT_NE(std::find(paths.begin(), paths.end(), GetParam().path), paths.end())
      << "not in " << DebFile(GetParam().package);
}

INSTANTIATE_TEST_SUITE_P(
    Packages, HeldFileTest,
    ::testing::Values(
        // The library and its private platform stand-ins.
        HeldFile{"libnald1", kLibDir + "/libnald.so.1"},
        HeldFile{"libnald1", kLibDir + "/reflasher/libwin32.so"},
        HeldFile{"libnald1", kLibDir + "/reflasher/libmfc.so"},
        // Building against it.
        HeldFile{"libnald-dev", "usr/include/nald.h"},
        HeldFile{"libnald-dev", "usr/include/reflasher/win32/windows.h"},
        HeldFile{"libnald-dev", kLibDir + "/libnald.so"},
        HeldFile{"libnald-dev", kLibDir + "/pkgconfig/nald.pc"},
        HeldFile{"libnald-dev", kLibDir + "/cmake/NALD/NALDConfig.cmake"},
        HeldFile{"libnald-dev", kLibDir + "/cmake/NALD/NALDConfigVersion.cmake"},
        // The window.
        HeldFile{"reflasher", "usr/bin/reflasher"},
        HeldFile{"reflasher", kLibDir + "/reflasher/libvcl.so"},
        HeldFile{"reflasher", kLibDir + "/reflasher/libindy.so"},
        HeldFile{"reflasher", "usr/share/applications/org.example.reflasher.desktop"},
        HeldFile{"reflasher", "usr/share/metainfo/org.example.reflasher.metainfo.xml"},
        HeldFile{"reflasher", "usr/share/icons/hicolor/256x256/apps/reflasher.png"},
        HeldFile{"reflasher", "usr/share/man/man1/reflasher.1.gz"},
        // The command line.
        HeldFile{"reflasher-cli", "usr/bin/reflasher-cli"},
        HeldFile{"reflasher-cli", "usr/share/man/man1/reflasher-cli.1.gz"},
        HeldFile{"reflasher-cli", "usr/share/bash-completion/completions/reflasher-cli"},
        // The simulator.
        HeldFile{"hx300-sim", "usr/bin/hx300-sim"},
        HeldFile{"hx300-sim", "usr/share/man/man1/hx300-sim.1.gz"}));

// ---------------------------------------------------------------------------------------
// Each program and library, in its package with the project's packages it depends
// on: found through $ORIGIN only, and every library of the project it needs resolves
// inside that tree.

struct InstalledFile {
  const char *name;
  const char *package;
  std::string path;   // below the root
  std::string soname; // empty: a program
};

void PrintTo(const InstalledFile &file, std::ostream *out) {
  *out << file.name;
}

class InstalledFileTest : public ::testing::TestWithParam<InstalledFile> {};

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

TEST_P(InstalledFileTest, FindsItsLibrariesFromItsOwnPlaceWithItsDependencies) {
  const InstalledFile &file = GetParam();
  const Root &unpacked = UnpackedWithDependencies(file.package);
  ASSERT_EQ(unpacked.error, "") << "scripts/package makes the packages";
  const fs::path &root = unpacked.path;
  const fs::path path = root / file.path;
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
  if (!file.soname.empty()) {
    EXPECT_EQ(DynamicEntries(dynamic.out, "SONAME"), std::vector<std::string>{file.soname});
  }

  // The loader's view, without help from the environment.
  const ProgramResult loaded = RunProgram({LDD, path.string()}, {{"LD_LIBRARY_PATH", ""}});
  ASSERT_EQ(loaded.exitCode, 0) << Describe(loaded);
  for (const auto &line : Lines(loaded.out)) {
    EXPECT_EQ(line.find("not found"), std::string::npos) << line;
    for (const char *own : {"libnald.so", "libwin32.so", "libmfc.so", "libvcl.so", "libindy.so"})
      if (line.find(std::string("\t") + own) == 0) {
        EXPECT_NE(line.find(root.string()), std::string::npos)
            << own << " must come from the packages: " << line;
      }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Packages, InstalledFileTest,
    ::testing::Values(
        InstalledFile{"reflasher", "reflasher", "usr/bin/reflasher", ""},
        InstalledFile{"reflasher_cli", "reflasher-cli", "usr/bin/reflasher-cli", ""},
        InstalledFile{"hx300_sim", "hx300-sim", "usr/bin/hx300-sim", ""},
        InstalledFile{"libnald", "libnald1", kLibDir + "/libnald.so.1", "libnald.so.1"},
        InstalledFile{"libnald_development_link", "libnald-dev", kLibDir + "/libnald.so",
                      "libnald.so.1"},
        InstalledFile{"libwin32", "libnald1", kLibDir + "/reflasher/libwin32.so", "libwin32.so"},
        InstalledFile{"libmfc", "libnald1", kLibDir + "/reflasher/libmfc.so", "libmfc.so"},
        InstalledFile{"libvcl", "reflasher", kLibDir + "/reflasher/libvcl.so", "libvcl.so"},
        InstalledFile{"libindy", "reflasher", kLibDir + "/reflasher/libindy.so", "libindy.so"}),
    [](const auto &info) { return std::string(info.param.name); });

// The stand-ins are private to the packages: none of them in the system's library folder.
TEST(Packages, KeepThePlatformStandInsOutOfTheSystemLibraryFolder) {
  const Root &root = Unpacked(Packages());
  ASSERT_EQ(root.error, "");
  for (const auto &entry : fs::directory_iterator(root.path / kLibDir)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_directory())
      continue;
    EXPECT_TRUE(name.rfind("libnald.so", 0) == 0) << name << " lies in " << kLibDir;
  }
}

// ---------------------------------------------------------------------------------------
// A server without a display: reflasher-cli and libnald1 alone. No file of theirs
// loads a Qt, X11 or EGL library, and neither package depends on one.

bool NamesAGraphicalLibrary(const std::string &text) {
  static const std::regex graphical("qt|x11|xcb|egl|libgl|libopengl", std::regex::icase);
  return std::regex_search(text, graphical);
}

TEST(Packages, CommandLineAndLibraryNeedNoQt) {
  const Root &root = Unpacked({"reflasher-cli", "libnald1"});
  ASSERT_EQ(root.error, "");
  const auto files = ElfFiles(root.path);
  // reflasher-cli, libnald.so.1 and the two stand-ins it loads.
  EXPECT_EQ(files.size(), 4u);
  for (const auto &file : files) {
    const ProgramResult loaded = RunProgram({LDD, file.string()}, {{"LD_LIBRARY_PATH", ""}});
    ASSERT_EQ(loaded.exitCode, 0) << file << ": " << Describe(loaded);
    for (const auto &line : Lines(loaded.out)) {
      EXPECT_EQ(line.find("not found"), std::string::npos) << file << ": " << line;
      // The library's name, left of "=>": the path right of it may hold anything.
      EXPECT_FALSE(NamesAGraphicalLibrary(line.substr(0, line.find("=>"))))
          << file << " loads " << line;
    }
  }
  for (const char *package : {"reflasher-cli", "libnald1"})
    for (const char *field : {"Pre-Depends", "Depends"})
      for (const auto &name : RelationNames(ControlField(package, field)))
        EXPECT_FALSE(NamesAGraphicalLibrary(name)) << package << " depends on " << name;
}

// A package's name as a test's name ("reflasher-cli" -> "reflasher_cli").
std::string PackageTestName(const ::testing::TestParamInfo<const char *> &info) {
  std::string name = info.param;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

// Whether Debian's version comparison holds: `left` `relation` ("lt", "le", ...) `right`.
bool VersionsCompare(const std::string &left, const char *relation, const std::string &right) {
  return RunProgram({"/usr/bin/dpkg", "--compare-versions", left, relation, right}).exitCode == 0;
}

// The window and the command line: the library of their own version (a library of
// another build would speak to them through the same private stand-ins) and
// net-tools, whose arp every upgrade starts (`arp -d ADDRESS`).
class ProgramPackageTest : public ::testing::TestWithParam<const char *> {};

TEST_P(ProgramPackageTest, DependsOnTheLibraryOfItsVersionAndOnNetTools) {
  const std::string depends = ControlField(GetParam(), "Depends");
  EXPECT_NE(depends.find("libnald1 (= " PACKAGE_VERSION ")"), std::string::npos) << depends;
  const auto names = RelationNames(depends);
  EXPECT_NE(std::find(names.begin(), names.end(), "net-tools"), names.end()) << depends;
}

INSTANTIATE_TEST_SUITE_P(Packages, ProgramPackageTest,
                         ::testing::Values("reflasher", "reflasher-cli"), PackageTestName);

// The earlier single package "reflasher" held the library, the command line, the
// simulator and the development files. Each package that took some of them over
// breaks and replaces it, so that dpkg upgrades an installed one in place instead
// of refusing to overwrite its files.
class TakeOverTest : public ::testing::TestWithParam<const char *> {};

TEST_P(TakeOverTest, BreaksAndReplacesTheEarlierSinglePackage) {
  for (const char *field : {"Breaks", "Replaces"}) {
    const std::string relation = ControlField(GetParam(), field);
    EXPECT_NE(relation.find("reflasher (<< "), std::string::npos) << field << ": " << relation;
    // Newer than the single package's 1.3.2, not newer than this split.
    const std::string bound =
        relation.substr(relation.find("(<< ") + 4, relation.find(')') - relation.find("(<< ") - 4);
    EXPECT_TRUE(VersionsCompare("1.3.2", "lt", bound)) << bound;
    EXPECT_TRUE(VersionsCompare(bound, "le", PACKAGE_VERSION)) << bound;
  }
}

INSTANTIATE_TEST_SUITE_P(Packages, TakeOverTest,
                         ::testing::Values("libnald1", "libnald-dev", "reflasher-cli", "hx300-sim"),
                         PackageTestName);

// ---------------------------------------------------------------------------------------
// libnald1's symbols file lists exactly the library's exports: the four functions.

TEST(Packages, LibraryCarriesASymbolsFileForItsExports) {
  const ProgramResult symbols =
      RunProgram({DPKG_DEB, "--info", DebFile("libnald1").string(), "symbols"});
  ASSERT_EQ(symbols.exitCode, 0) << "libnald1 has no symbols file: " << Describe(symbols);
  const auto lines = Lines(symbols.out);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "libnald.so.1 libnald1 #MINVER#");
  std::set<std::string> listed;
  const std::regex entry(R"(^ (\S+)@Base (\S+)$)");
  for (const auto &line : lines) {
    std::smatch match;
    if (std::regex_match(line, match, entry)) {
      listed.insert(match[1]);
      // The version that brought the symbol: never later than this one (later
      // versions keep the earlier number, so callers need no newer library).
      EXPECT_TRUE(VersionsCompare(match[2], "le", PACKAGE_VERSION)) << line;
    }
  }

  const Root &root = Unpacked({"libnald1"});
  ASSERT_EQ(root.error, "");
  const ProgramResult table =
      RunProgram({READELF, "--dyn-syms", "-W", (root.path / kLibDir / "libnald.so.1").string()});
  ASSERT_EQ(table.exitCode, 0) << Describe(table);
  // "Num: Value Size Type Bind Vis Ndx Name": defined global functions and objects.
  std::set<std::string> exported;
  for (const auto &line : Lines(table.out)) {
    std::istringstream fields(line);
    std::string number, value, size, type, bind, visibility, section, name;
    if (fields >> number >> value >> size >> type >> bind >> visibility >> section >> name &&
        (bind == "GLOBAL" || bind == "WEAK") && section != "UND" &&
        (type == "FUNC" || type == "OBJECT"))
      exported.insert(name.substr(0, name.find('@')));
  }
  const std::set<std::string> four{"NALD_GetData", "NALD_Init", "NALD_SendData", "NALD_Terminate"};
  EXPECT_EQ(exported, four);
  EXPECT_EQ(listed, four);
}

// ---------------------------------------------------------------------------------------
// bash-completion finds reflasher-cli's completion in the package on the command's
// first use: its file is named after the command, in the folder it searches.

TEST(Packages, CompletionIsLoadedOnTheCommandsFirstUse) {
  if (!fs::exists(BASH_COMPLETION_SCRIPT))
    GTEST_SKIP() << "bash-completion is not installed (scripts/setup installs it)";
  const Root &root = UnpackedWithDependencies("reflasher-cli");
  ASSERT_EQ(root.error, "");
  simtest::TempDir noUserCompletions;
  const std::string script = std::string(". ") + BASH_COMPLETION_SCRIPT +
                             " && __load_completion reflasher-cli && complete -p reflasher-cli"
                             " && shopt -s extdebug && declare -F _reflasher_cli";
  const ProgramResult loaded =
      RunProgram({"/bin/bash", "--norc", "--noprofile", "-c", script},
                 {{"XDG_DATA_DIRS", (root.path / "usr/share").string()},
                  {"BASH_COMPLETION_USER_DIR", noUserCompletions.path().string()}});
  ASSERT_EQ(loaded.exitCode, 0) << Describe(loaded);
  // `declare -F` under extdebug: the function's name, line and file.
  const std::string file =
      (root.path / "usr/share/bash-completion/completions/reflasher-cli").string();
  const auto lines = Lines(loaded.out);
  ASSERT_EQ(lines.size(), 2u) << Describe(loaded);
  EXPECT_EQ(lines[0], "complete -F _reflasher_cli reflasher-cli");
  EXPECT_TRUE(lines[1].rfind("_reflasher_cli ", 0) == 0 && lines[1].ends_with(" " + file))
      << lines[1];
}

} // namespace
} // namespace packagetest
