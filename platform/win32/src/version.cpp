// The version query. On Linux it reports the system that the programs were made
// for, unless a test or the environment asks for another.
#include <windows.h>

#include "win32/version_seams.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// A version set by SetReportedVersion wins over the environment; while failing is set, every query
// fails with ERROR_NOT_SUPPORTED.
struct VersionState {
  std::mutex mutex;
  std::optional<win32::ReportedVersion> reported;
  bool failing = false;
};

VersionState &versionState() {
  static VersionState state;
  return state;
}

// WIN32_VERSION="platform.major.minor" (the build number stays the default's).
std::optional<win32::ReportedVersion> versionFromEnvironment() {
  const char *text = std::getenv("WIN32_VERSION");
  if (text == nullptr || *text == '\0')
    return std::nullopt;
  unsigned platform = 0, major = 0, minor = 0;
  char extra = 0;
  // The trailing %c rejects extra text: "2.6.1" converts 3 fields and is accepted, "2.6.1x"
  // converts 4 and "2.6" converts 2, both rejected.
  if (std::sscanf(text, "%u.%u.%u%c", &platform, &major, &minor, &extra) != 3)
    return std::nullopt;
  win32::ReportedVersion version;
  version.platformId = platform;
  version.majorVersion = major;
  version.minorVersion = minor;
  return version;
}

} // namespace

namespace win32 {

void SetReportedVersion(std::optional<ReportedVersion> version) {
  VersionState &state = versionState();
  std::lock_guard lock(state.mutex);
  state.reported = version;
}

void SetVersionQueryFailing(bool failing) {
  VersionState &state = versionState();
  std::lock_guard lock(state.mutex);
  state.failing = failing;
}

} // namespace win32

extern "C" {

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation) {
  if (lpVersionInformation == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // The size must match exactly, so a caller passing a larger structure is refused with
  // ERROR_INSUFFICIENT_BUFFER.
  if (lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  win32::ReportedVersion version;
  {
    VersionState &state = versionState();
    std::lock_guard lock(state.mutex);
    if (state.failing) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return FALSE;
    }
    // The environment is read on every call unless an override is set; with neither, the defaults
    // of ReportedVersion are reported.
    if (state.reported)
      version = *state.reported;
    else if (auto fromEnvironment = versionFromEnvironment())
      version = *fromEnvironment;
  }
  lpVersionInformation->dwMajorVersion = version.majorVersion;
  lpVersionInformation->dwMinorVersion = version.minorVersion;
  lpVersionInformation->dwBuildNumber = version.buildNumber;
  lpVersionInformation->dwPlatformId = version.platformId;
  // The service-pack text is always returned empty.
  std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
  return TRUE;
}

} // extern "C"

// The checked size is five DWORDs (20 bytes) plus the 128-byte service-pack text.
static_assert(sizeof(OSVERSIONINFOA) == 148, "OSVERSIONINFOA has the platform's size");
