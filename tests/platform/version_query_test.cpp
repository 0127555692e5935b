// The version query: the system reported by default, the record-size rule, and
// the hooks that report other systems.
#include <windows.h>

#include "win32/version_seams.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

// Fixture whose TearDown puts back the default reported system, so no test sees another's
// settings.
class VersionQuery : public ::testing::Test {
protected:
  // Clears all three inputs the tests change: the hook, the failure switch and WIN32_VERSION.
  void TearDown() override {
    win32::SetReportedVersion(std::nullopt);
    win32::SetVersionQueryFailing(false);
    unsetenv("WIN32_VERSION");
  }

  // Prepares a zeroed record whose size field is 148, which is sizeof(OSVERSIONINFOA). It then
  // calls GetVersionExA and checks the result against expectedResult.
  static OSVERSIONINFOA query(BOOL expectedResult = TRUE) {
    OSVERSIONINFOA info;
    // Zeroing makes an untouched record visible: any field a failing query leaves alone reads 0.
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = 148;
    EXPECT_EQ(GetVersionExA(&info), expectedResult);
    return info;
  }
};

TEST_F(VersionQuery, ReportsWindowsXpByDefault) {
  OSVERSIONINFOA info = query();
  EXPECT_EQ(info.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_EQ(info.dwMajorVersion, 5u);
  EXPECT_EQ(info.dwMinorVersion, 1u);
  // The query must not rewrite the size field.
  EXPECT_EQ(info.dwOSVersionInfoSize, 148u) << "the size field is left as the caller set it";
}

TEST_F(VersionQuery, RefusesARecordWhoseSizeFieldIsNotItsSize) {
  // 147 and 149 sit on either side of the record's 148 bytes. 156, the size of OSVERSIONINFOEXA,
  // is refused too.
  for (DWORD size : {0u, 147u, 149u, 156u}) {
    OSVERSIONINFOA info;
    // With every byte set to 0xAB, any write by a refused call would change dwPlatformId away from
    // 0xABABABAB.
    std::memset(&info, 0xAB, sizeof info);
    info.dwOSVersionInfoSize = size;
    EXPECT_EQ(GetVersionExA(&info), FALSE) << size;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(info.dwPlatformId, 0xABABABABu) << "the record stays as it was";
  }
  // A null record is refused. Only the result is checked here, not the error code.
  EXPECT_EQ(GetVersionExA(nullptr), FALSE);
}

TEST_F(VersionQuery, TheHookReportsAnySystem) {
  struct Case {
    DWORD platform, major, minor;
  };
  // Each case goes in through the hook and must come back unchanged, field by field.
  for (Case c : {Case{1, 4, 0}, Case{1, 4, 10}, Case{1, 4, 90}, Case{2, 4, 0}, Case{2, 6, 1},
                 Case{3, 10, 0}}) {
    win32::SetReportedVersion(win32::ReportedVersion{c.platform, c.major, c.minor, 1});
    OSVERSIONINFOA info = query();
    EXPECT_EQ(info.dwPlatformId, c.platform);
    EXPECT_EQ(info.dwMajorVersion, c.major);
    EXPECT_EQ(info.dwMinorVersion, c.minor);
  }
  win32::SetReportedVersion(std::nullopt);
  EXPECT_EQ(query().dwMinorVersion, 1u) << "back to the default";
}

TEST_F(VersionQuery, TheEnvironmentVariableReportsASystemUnlessTheHookDoes) {
  // "1.4.10" is read in the order platform, major, minor: platform 1 and minor 10 come back.
  setenv("WIN32_VERSION", "1.4.10", 1);
  OSVERSIONINFOA info = query();
  EXPECT_EQ(info.dwPlatformId, 1u);
  EXPECT_EQ(info.dwMinorVersion, 10u);

  // The hook wins over WIN32_VERSION, which still holds 1.4.10.
  win32::SetReportedVersion(win32::ReportedVersion{2, 5, 0, 2195});
  EXPECT_EQ(query().dwPlatformId, 2u);

  win32::SetReportedVersion(std::nullopt);
  setenv("WIN32_VERSION", "not a version", 1);
  // With the hook cleared and the variable unreadable, the query falls back to the default major
  // version 5.
  EXPECT_EQ(query().dwMajorVersion, 5u) << "an unreadable value is ignored";
}

TEST_F(VersionQuery, AFailingQueryLeavesTheRecordAlone) {
  win32::SetVersionQueryFailing(true);
  // With the failure switch on, GetVersionExA returns FALSE and the zeroed record stays as query
  // left it.
  OSVERSIONINFOA info = query(FALSE);
  EXPECT_EQ(info.dwPlatformId, 0u);
  EXPECT_EQ(info.dwMajorVersion, 0u);
}

} // namespace
