// The Debian packages that scripts/package made from this build folder (the
// fixture packaging_deb), as their users' machines hold them: unpacked with
// dpkg-deb -x into scratch roots, one root per set of packages, made once per test
// program and removed when it ends.
#pragma once

#include "child_process.h"

#include <filesystem>
#include <string>
#include <vector>

namespace packagetest {

// Every package of the project (their -dbgsym packages aside).
const std::vector<std::string> &Packages();

// The package's file, PACKAGE_NAME_VERSION_ARCH.deb.
std::filesystem::path DebFile(const std::string &package);

// The value of a field of the package's control file ("" when it has none).
std::string ControlField(const std::string &package, const std::string &field);

// The names in a relationship field ("libnald1 (= 1.3.2), net-tools | x"): each
// alternative's package name, without versions or architectures.
std::vector<std::string> RelationNames(const std::string &field);

// The project's packages that `package` depends on (its Depends field).
std::vector<std::string> OwnDependencies(const std::string &package);

struct Root {
  std::filesystem::path path; // the unpacked tree's "/"
  std::string error;          // why the packages could not be unpacked; "" when they were
};

// The packages unpacked together into one root.
const Root &Unpacked(const std::vector<std::string> &packages);

// `package` unpacked with the project's packages it depends on, and nothing else:
// what installing it brings of the project.
const Root &UnpackedWithDependencies(const std::string &package);

// What a program did, for a failure's message.
std::string Describe(const testsupport::ProgramResult &result);

std::vector<std::string> Lines(const std::string &text);

// True for an ELF file (a program or a shared library), symbolic links not followed.
bool IsElfFile(const std::filesystem::path &path);

// Every ELF file below `folder`.
std::vector<std::filesystem::path> ElfFiles(const std::filesystem::path &folder);

} // namespace packagetest
