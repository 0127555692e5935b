/*
 * Asks the system for its version and maps the platform id, major and minor version onto a version
 * code. On the 9x branch, minor 0 is 95 and minor 10 is 98, and any other minor counts as Me. On
 * the NT branch only majors 4 and 5 are known.
 */
#include "version_code.h"

#include <windows.h>

#include <cstring>

namespace nald {
namespace {

constexpr DWORD kWindows95Minor = 0;
constexpr DWORD kWindows98Minor = 10;
constexpr DWORD kNt4Major = 4;
constexpr DWORD kNt5Major = 5;
constexpr DWORD kWindows2000Minor = 0;

int classify(const OSVERSIONINFOA &info) {
  switch (info.dwPlatformId) {
  case VER_PLATFORM_WIN32_WINDOWS:
    if (info.dwMinorVersion == kWindows95Minor)
      return kWindows95;
    // Minor 90, for example, gives kWindowsMe.
    return info.dwMinorVersion == kWindows98Minor ? kWindows98 : kWindowsMe;
  case VER_PLATFORM_WIN32_NT:
    if (info.dwMajorVersion == kNt4Major)
      return kWindowsNt4;
    if (info.dwMajorVersion == kNt5Major)
      return info.dwMinorVersion == kWindows2000Minor ? kWindows2000 : kWindowsXp;
    // Majors 3 and 6, for example, land here.
    return kUnsupportedWindows;
  default:
    return kUnsupportedWindows;
  }
}

} // namespace

int GetVersionCode() {
  OSVERSIONINFOA info;
  std::memset(&info, 0, sizeof info);
  // The size field must be set before the call, or the query rejects the record.
  info.dwOSVersionInfoSize = sizeof info;
  // The result is not tested: after a failure the record is still zero, which
  // classifies as unsupported.
  GetVersionExA(&info);
  return classify(info);
}

} // namespace nald
