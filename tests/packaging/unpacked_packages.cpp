/*
 * Finds the project's built .deb files, reads their control fields with dpkg-deb --field, and
 * extracts chosen sets of packages with dpkg-deb -x into scratch roots that tests inspect.
 * Packages() gives the project's names. OwnDependencies keeps only those names from a package's
 * Depends field, and UnpackedWithDependencies passes that list, plus the package, to Unpacked.
 * Unpacked keeps one root per sorted set of names, so callers may list packages in any order and
 * each set is extracted at most once. Extraction failures go into the root's error text; nothing
 * is thrown.
 */
#include "unpacked_packages.h"

#include "sim_harness.h"

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace packagetest {

namespace fs = std::filesystem;
using testsupport::ProgramResult;
using testsupport::RunProgram;

const std::vector<std::string> &Packages() {
  // A function-local static, built on the first call; its order is the order callers iterate in.
  static const std::vector<std::string> packages{"libnald1", "libnald-dev", "reflasher",
                                                 "reflasher-cli", "hx300-sim"};
  return packages;
}

fs::path DebFile(const std::string &package) {
  // PACKAGE_VERSION and DEB_ARCH are string literals joined at compile time with "_" and ".deb",
  // so the result is "<package>_<version>_<arch>.deb" inside PACKAGE_DIR.
  return fs::path(PACKAGE_DIR) / (package + "_" PACKAGE_VERSION "_" DEB_ARCH ".deb");
}

std::string ControlField(const std::string &package, const std::string &field) {
  const ProgramResult fields = RunProgram({DPKG_DEB, "--field", DebFile(package).string(), field});
  // A failing dpkg-deb (no such file, or no such field) discards stdout and gives "", which is how
  // a missing field is reported.
  std::string value = fields.exitCode == 0 ? fields.out : "";
  // Drops the trailing newline and spaces dpkg-deb prints, so a value reads "libnald1" rather than
  // "libnald1\n".
  while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
    value.pop_back();
  return value;
}

std::vector<std::string> RelationNames(const std::string &field) {
  std::vector<std::string> names;
  std::string relation;
  std::istringstream relations(field);
  // Splits first on ',' into relations, then each relation on '|' into alternatives. The first
  // word of each alternative is the name, cut at ':' to drop an architecture qualifier, so
  // "foo:amd64 (>= 2) | bar" gives "foo" and "bar".
  while (std::getline(relations, relation, ',')) {
    std::string alternative;
    std::istringstream alternatives(relation);
    while (std::getline(alternatives, alternative, '|')) {
      std::istringstream words(alternative);
      std::string name;
      // An alternative with no word, as in an empty field, adds nothing, so "" gives an empty
      // list.
      if (words >> name)
        names.push_back(name.substr(0, name.find(':')));
    }
  }
  return names;
}

std::vector<std::string> OwnDependencies(const std::string &package) {
  std::vector<std::string> own;
  // Order follows the Depends field; a name listed twice is kept twice.
  for (const auto &name : RelationNames(ControlField(package, "Depends")))
    if (std::find(Packages().begin(), Packages().end(), name) != Packages().end())
      own.push_back(name);
  return own;
}

namespace {

// Owns its scratch folder; the unpacked tree lives in its "root" subfolder.
struct UnpackedRoot {
  simtest::TempDir scratch;
  Root root;

  explicit UnpackedRoot(const std::vector<std::string> &packages) {
    root.path = scratch.path() / "root";
    // Every package goes into the same folder in turn, a later one over an earlier one. A failure
    // does not stop the rest, and each failure's message is appended to the error text.
    for (const auto &package : packages) {
      const ProgramResult unpacked =
          RunProgram({DPKG_DEB, "-x", DebFile(package).string(), root.path.string()});
      if (unpacked.exitCode != 0)
        root.error += "dpkg-deb -x " + DebFile(package).string() + ": " + Describe(unpacked);
    }
  }
};

} // namespace

const Root &Unpacked(const std::vector<std::string> &packages) {
  // Entries are never erased, so returned references stay valid for the program's life; a null
  // slot marks a set not yet unpacked.
  static std::map<std::vector<std::string>, std::unique_ptr<UnpackedRoot>> roots;
  std::vector<std::string> key = packages;
  // Sorting makes {"a", "b"} and {"b", "a"} share one root. Duplicates are not removed, so {"a",
  // "a"} is a separate key.
  std::sort(key.begin(), key.end());
  auto &slot = roots[key];
  // A failed set is cached as well: later calls return the same error without trying again.
  if (!slot)
    slot = std::make_unique<UnpackedRoot>(key);
  return slot->root;
}

const Root &UnpackedWithDependencies(const std::string &package) {
  std::vector<std::string> packages = OwnDependencies(package);
  packages.push_back(package);
  return Unpacked(packages);
}

std::string Describe(const ProgramResult &result) {
  return "exit code " + std::to_string(result.exitCode) + "\nstdout:\n" + result.out +
         "\nstderr:\n" + result.err;
}

// Each line comes without its '\n', and a final newline adds no empty line: "a\n\nb\n" gives "a",
// "", "b".
std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

bool IsElfFile(const fs::path &path) {
  // Symbolic links are rejected first, because is_regular_file follows them.
  if (fs::is_symlink(path) || !fs::is_regular_file(path))
    return false;
  // Zero-initialised, so a file shorter than four bytes keeps zeros where the read stops and is
  // not taken for ELF.
  char magic[4] = {};
  std::ifstream(path, std::ios::binary).read(magic, sizeof magic);
  return magic[0] == '\x7f' && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
}

std::vector<fs::path> ElfFiles(const fs::path &folder) {
  std::vector<fs::path> files;
  for (const auto &entry : fs::recursive_directory_iterator(folder))
    if (IsElfFile(entry.path()))
      files.push_back(entry.path());
  // Sorted so the list does not depend on the order of directory entries.
  std::sort(files.begin(), files.end());
  return files;
}

} // namespace packagetest
