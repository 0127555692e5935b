// Every export makes the library's module state current first and gives the
// caller's back on every way out, early returns included.
#include "nald_caller.h"

#include "mfc/test_seams.h"
#include "win32/version_seams.h"

#include <afxwin.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace naldtest {
namespace {

TEST(NaldModuleState, EveryExportSwitchesToTheLibrarysStateAndBack) {
  REQUIRE_TEST_NETWORK();
  NotifyWindow window;
  // A caller state of the test's own is made current, so that every switch into the library can be
  // told apart from a switch back; the state that was current before is restored after the loop.
  AFX_MODULE_STATE caller(FALSE);
  AFX_MODULE_STATE *outer = AfxSetModuleState(&caller);
  std::vector<std::pair<AFX_MODULE_STATE *, AFX_MODULE_STATE *>> changes;
  // Each switch is recorded as a (from, to) pair; the list is cleared before each call, so it
  // holds that call's switches alone.
  mfc::SetModuleStateObserver(
      [&](AFX_MODULE_STATE *from, AFX_MODULE_STATE *to) { changes.emplace_back(from, to); });

  const NALD_REQUEST discovery = Discovery();
  const NALD_REQUEST unknown = Request(0x33);
  NALD_RESPONSE record;
  struct Call {
    const char *what;
    std::function<std::int32_t()> call;
    std::int32_t result;
  };
  // The calls run in this order and each expected result depends on the ones before it: before the
  // start GetData and SendData fail while Terminate succeeds, and a second Init after a successful
  // one returns NALD_ERR_SOCKET.
  const Call calls[] = {
      {"GetData before the start", [&] { return NALD_GetData(&record); }, NALD_ERR_NO_RESPONSE},
      {"SendData before the start", [&] { return NALD_SendData(&discovery); }, NALD_ERR_SOCKET},
      {"Terminate before the start", [] { return NALD_Terminate(); }, NALD_OK},
      {"Init on an unsupported system",
       [&] {
         // Reported platform 2, version 6.0 is a row the version table classifies as unsupported;
         // the version is reset before returning, so the next Init sees the unforced one.
         win32::SetReportedVersion(win32::ReportedVersion{2, 6, 0, 6000});
         const std::int32_t result = NALD_Init("t", window.handle(), kNotifyMessage, 2);
         win32::SetReportedVersion(std::nullopt);
         return result;
       },
       NALD_ERR_UNSUPPORTED_VERSION},
      {"Init", [&] { return NALD_Init("t", window.handle(), kNotifyMessage, 2); }, NALD_OK},
      {"a second Init", [&] { return NALD_Init("t", window.handle(), kNotifyMessage, 2); },
       NALD_ERR_SOCKET},
      {"SendData of an unknown protocol", [&] { return NALD_SendData(&unknown); },
       NALD_ERR_PROTOCOL},
      {"SendData", [&] { return NALD_SendData(&discovery); }, NALD_OK},
      {"GetData with nothing waiting", [&] { return NALD_GetData(&record); }, NALD_ERR_NO_RESPONSE},
      {"Terminate", [] { return NALD_Terminate(); }, NALD_OK},
  };
  AFX_MODULE_STATE *library = nullptr;
  for (const Call &c : calls) {
    changes.clear();
    EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_EQ(AfxGetModuleState(), &caller) << c.what << ": the caller's state is back";
    // At least two switches are needed: one into the library's state and one back to the caller's.
    ASSERT_GE(changes.size(), 2u) << c.what;
    EXPECT_EQ(changes.front().first, &caller) << c.what;
    // The last switch must leave the very state that the first one entered and return to the
    // caller, even when the call returns early with an error.
    EXPECT_EQ(changes.back(), std::make_pair(changes.front().second, &caller)) << c.what;
    // The first call fixes which state counts as the library's; every later call must enter the
    // same one.
    if (library == nullptr)
      library = changes.front().second;
    EXPECT_EQ(changes.front().second, library) << c.what << ": always the library's state";
  }
  // The observer is removed before the outer state is restored, since its lambda refers to this
  // test's local changes vector.
  mfc::SetModuleStateObserver({});
  AfxSetModuleState(outer);

  ASSERT_NE(library, nullptr);
  EXPECT_NE(library, &caller);
  // The library's state is a DLL's, with its own application object named "nald".
  EXPECT_TRUE(library->m_bDLL);
  ASSERT_NE(library->m_pCurrentWinApp, nullptr) << "the library's application object";
  EXPECT_STREQ(library->m_lpszCurrentAppName, "nald");
}

} // namespace
} // namespace naldtest
