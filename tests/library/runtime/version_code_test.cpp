// The version code of every row of the version table, through the version query.
#include "version_code.h"

#include "win32/version_seams.h"

#include <gtest/gtest.h>

namespace {

// The platform and major and minor version as the version query reports them, with the code
// expected for them.
struct Row {
  DWORD platform, major, minor;
  int code;
};

TEST(VersionCode, EveryRowOfTheTable) {
  // For platform 1 the code follows the minor number alone (majors 3, 4 and 9 agree); on platform
  // 2, 4.x, 5.0 and 5.1 or 5.2 are known, and 3.51, 6.0 and later and platforms 0 and 3 are
  // unsupported.
  const Row rows[] = {
      {1, 4, 0, nald::kWindows95},           {1, 3, 0, nald::kWindows95},
      {1, 4, 10, nald::kWindows98},          {1, 9, 10, nald::kWindows98},
      {1, 4, 90, nald::kWindowsMe},          {1, 4, 1, nald::kWindowsMe},
      {2, 4, 0, nald::kWindowsNt4},          {2, 4, 7, nald::kWindowsNt4},
      {2, 5, 0, nald::kWindows2000},         {2, 5, 1, nald::kWindowsXp},
      {2, 5, 2, nald::kWindowsXp},           {2, 3, 51, nald::kUnsupportedWindows},
      {2, 6, 0, nald::kUnsupportedWindows},  {2, 10, 0, nald::kUnsupportedWindows},
      {0, 3, 10, nald::kUnsupportedWindows}, {3, 5, 1, nald::kUnsupportedWindows},
  };
  for (const Row &row : rows) {
    // The build number stays 1 in every row; the rows expect the classification not to depend on
    // it.
    win32::SetReportedVersion(win32::ReportedVersion{row.platform, row.major, row.minor, 1});
    EXPECT_EQ(nald::GetVersionCode(), row.code)
        << "platform " << row.platform << ", version " << row.major << "." << row.minor;
  }
  win32::SetReportedVersion(std::nullopt);
}

TEST(VersionCode, TheSystemTheLibraryWasMadeForIsWindowsXp) {
  EXPECT_EQ(nald::GetVersionCode(), nald::kWindowsXp);
}

TEST(VersionCode, AFailingQueryClassifiesAsUnsupported) {
  // The failing query is switched off again so that later tests see a working one.
  win32::SetVersionQueryFailing(true);
  EXPECT_EQ(nald::GetVersionCode(), nald::kUnsupportedWindows);
  win32::SetVersionQueryFailing(false);
}

} // namespace
