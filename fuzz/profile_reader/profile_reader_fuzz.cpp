// libFuzzer target: the profile reader (TIniFile::ReadString) on arbitrary file
// contents. Each input is written to a file in memory and read back with the lookups the
// utility makes of FTPUPG.ini, and with names in other letter cases, blanks and empty
// names. Beyond the sanitizers, every value found must be a part of one line of the
// file, at most MaxValueLength bytes long; anything else must be the default.
#include "vcl/ini_files.h"

#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

struct Lookup {
  const char *section;
  const char *ident;
  const char *defaultValue;
};

constexpr std::array<Lookup, 7> kLookups{{
    {"Data", "IP", "192.168.1.225"},
    {"Data", "Path", " "},
    {"Data", "Ver", "Ver. 1.3.2"},
    {"DATA", "ip", "(default)"},
    {" Data ", " Path ", "(default)"},
    {"", "", "(default)"},
    {"Data", "", "(default)"},
}};

// The file in memory: a scratch file on disk would make the target wait for the disk.
std::string filePath;
int memoryFile = -1;

void Require(bool holds, const char *what) {
  if (!holds) {
    std::fprintf(stderr, "profile_reader: %s\n", what);
    std::abort();
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  memoryFile = memfd_create("FTPUPG.ini", 0);
  Require(memoryFile >= 0, "cannot make a file in memory");
  filePath = "/proc/self/fd/" + std::to_string(memoryFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  Require(ftruncate(memoryFile, 0) == 0 &&
              pwrite(memoryFile, data, size, 0) == static_cast<ssize_t>(size),
          "cannot write the file");
  const std::string_view contents(reinterpret_cast<const char *>(data), size);
  const TIniFile profile{AnsiString(filePath)};
  for (const Lookup &lookup : kLookups) {
    const AnsiString value = profile.ReadString(lookup.section, lookup.ident, lookup.defaultValue);
    if (value == AnsiString(lookup.defaultValue))
      continue;
    const std::string &text = value.str();
    Require(value.Length() <= TIniFile::MaxValueLength, "a value longer than the limit");
    Require(text.find_first_of("\r\n") == std::string::npos, "a value across lines");
    Require(contents.find(text) != std::string_view::npos, "a value that the file does not hold");
  }
  return 0;
}
