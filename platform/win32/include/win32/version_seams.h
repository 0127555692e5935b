// Hook that makes the version query report another system, so that every row of a
// caller's version table can be exercised. Production code never calls it.
#pragma once

#include <windef.h>

#include <optional>

namespace win32 {

// What GetVersionExA reports. Without a hook (and without the environment
// variable WIN32_VERSION, "platform.major.minor", e.g. "1.4.10") it reports the
// system that the programs were made for: Windows XP, platform id 2, version 5.1.
struct ReportedVersion {
  DWORD platformId = 2;
  DWORD majorVersion = 5;
  DWORD minorVersion = 1;
  DWORD buildNumber = 2600;
};

// Reports `version` from now on; std::nullopt returns to the default.
void SetReportedVersion(std::optional<ReportedVersion> version);

// Makes GetVersionExA fail (FALSE, record untouched) while `failing` is true.
void SetVersionQueryFailing(bool failing);

} // namespace win32
