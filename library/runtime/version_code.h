// Which Windows the library runs on, as a version code: only Windows 95 (which
// lists adapters differently) and the unsupported systems change what it does.
#pragma once

namespace nald {

enum VersionCode : int {
  kWindows95 = 4000,
  kWindowsNt4 = 4400,
  kWindows98 = 4500,
  kWindowsMe = 4800,
  kWindows2000 = 5000,
  kWindowsXp = 5100,
  kUnsupportedWindows = 9999, // NT 3.x, Vista and later, unknown platforms
};

// Classifies the running system by the version query's platform id, major and
// minor version. A failing query classifies as unsupported.
int GetVersionCode();

} // namespace nald
