// The class library stand-in without sockets: module states and their switch,
// the application object, message boxes, and how a regular DLL starts.
#include <afxres.h>
#include <afxwin.h>

#include "child_process.h"
#include "mfc/message_box_hook.h"
#include "mfc/test_seams.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

TEST(ModuleState, TheProgramsStateIsCurrentUntilAnotherIsMadeCurrent) {
  EXPECT_EQ(AfxGetModuleState(), AfxGetAppModuleState());
  AFX_MODULE_STATE other(TRUE);
  AFX_MODULE_STATE *previous = AfxSetModuleState(&other);
  EXPECT_EQ(previous, AfxGetAppModuleState());
  EXPECT_EQ(AfxGetModuleState(), &other);
  AfxSetModuleState(previous);
  EXPECT_EQ(AfxGetModuleState(), AfxGetAppModuleState());
}

// Leaves the scope of AFX_MANAGE_STATE in one of three ways: an early return when how is 0, an
// exception when how is 1, and the normal end for any other value. The test can then check that
// each way out undoes the switch.
int leaveEarly(AFX_MODULE_STATE *module, int how) {
  AFX_MANAGE_STATE(module);
  if (how == 0)
    return -8;
  if (how == 1)
    throw std::runtime_error("leaving by exception");
  return 0;
}

TEST(ModuleState, TheSwitchRestoresTheCallersStateOnEveryWayOut) {
  AFX_MODULE_STATE caller(FALSE);
  AFX_MODULE_STATE module(TRUE);
  AFX_MODULE_STATE *outer = AfxSetModuleState(&caller);
  std::vector<std::pair<AFX_MODULE_STATE *, AFX_MODULE_STATE *>> changes;
  // The observer records every (from, to) pair of state changes. It captures changes by reference,
  // so it is removed below before the vector goes out of scope.
  mfc::SetModuleStateObserver(
      [&](AFX_MODULE_STATE *from, AFX_MODULE_STATE *to) { changes.emplace_back(from, to); });
  // Each pass expects exactly two changes, into module on entry and back to caller on the way out,
  // whichever way leaveEarly left.
  for (int how : {0, 1, 2}) {
    changes.clear();
    try {
      leaveEarly(&module, how);
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(AfxGetModuleState(), &caller) << how;
    const std::vector<std::pair<AFX_MODULE_STATE *, AFX_MODULE_STATE *>> expected{
        {&caller, &module}, {&module, &caller}};
    EXPECT_EQ(changes, expected) << how;
  }
  {
    // Nested switches unwind in reverse order, so leaving the inner scope brings back module, not
    // caller.
    AFX_MAINTAIN_STATE2 first(&module);
    {
      AFX_MAINTAIN_STATE2 nested(&caller);
      EXPECT_EQ(AfxGetModuleState(), &caller);
    }
    EXPECT_EQ(AfxGetModuleState(), &module);
  }
  mfc::SetModuleStateObserver({});
  // Restores the state that was current before the test. The observer is already dropped, so this
  // restore is not recorded.
  AfxSetModuleState(outer);
}

class CTestApp : public CWinApp {
public:
  using CWinApp::CWinApp;
  DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
END_MESSAGE_MAP()

TEST(WinApp, RegistersWithTheModuleStateCurrentWhenItIsMade) {
  AFX_MODULE_STATE module(TRUE);
  AFX_MODULE_STATE *previous = AfxSetModuleState(&module);
  {
    // The constructor registers the object with the state current at that moment, here module, and
    // stores its name there.
    CTestApp app("Named");
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_STREQ(module.m_lpszCurrentAppName, "Named");
    const AFX_MSGMAP *map = static_cast<const CCmdTarget &>(app).GetMessageMap();
    ASSERT_NE(map, nullptr);
    // An empty map holds only its terminating entry, whose message number is zero.
    EXPECT_EQ(map->lpEntries[0].nMessage, 0u) << "an empty message map";
    ASSERT_NE(map->pfnGetBaseMap, nullptr);
    EXPECT_NE(map->pfnGetBaseMap(), map) << "it chains to the base class's map";
  }
  EXPECT_EQ(AfxGetApp(), nullptr) << "gone with the object";
  AfxSetModuleState(previous);
  EXPECT_EQ(AfxGetApp(), nullptr) << "the program's state never had it";
}

// The entry with a null text ends the table handed to the module state.
const AFX_STRING_RESOURCE kStrings[] = {{7, "Seven."}, {101, "One hundred and one."}, {0, nullptr}};

TEST(MessageBox, ShowsTextOrAStringResourceOfTheCurrentModuleCaptionedWithItsName) {
  // The string table belongs to this module state, so ids resolve only while it is current.
  AFX_MODULE_STATE module(TRUE, kStrings);
  AFX_MODULE_STATE *previous = AfxSetModuleState(&module);
  CTestApp app("tester");

  std::vector<std::pair<std::string, std::string>> shown;
  // The hook replaces the real box. It checks the style, records text and caption, and answers
  // IDOK.
  mfc::SetMessageBoxHook([&](const char *text, const char *caption, UINT type) {
    EXPECT_EQ(type, static_cast<UINT>(MB_OK));
    shown.emplace_back(text, caption);
    return IDOK;
  });
  EXPECT_EQ(AfxMessageBox(101), IDOK);
  EXPECT_EQ(AfxMessageBox("Plain text."), IDOK);
  // Id 55 is not in kStrings, so the hook is never called, which the expected list confirms.
  EXPECT_EQ(AfxMessageBox(55), 0) << "no such resource: nothing shown";
  const std::vector<std::pair<std::string, std::string>> expected{
      {"One hundred and one.", "tester"}, {"Plain text.", "tester"}};
  EXPECT_EQ(shown, expected);

  mfc::SetMessageBoxHook({});
  testing::internal::CaptureStderr();
  // With no hook set, the box is written to standard error as "caption: text".
  AfxMessageBox(7);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "tester: Seven.\n");

  AfxSetModuleState(previous);
  EXPECT_EQ(AfxLoadString(101), nullptr) << "the program's state has no strings";
}

TEST(DllStart, TheApplicationIsMadeAndStartedInTheModulesStateBeforeMain) {
  // Runs the host as its own process, because the fixture module's application object is made
  // while the host loads, before its main.
  testsupport::ProgramResult run =
      testsupport::RunProgram({testsupport::BuiltProgram("mfc_fixture_host")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Every flag must be 1: the application was made and started with the module's state current,
  // InitInstance ran once, the object is registered there, and the program's state is current
  // again in main.
  EXPECT_EQ(run.out, "main ran\n"
                     "constructed-in-module=1 init-in-module=1 init-calls=1 app-registered=1 "
                     "app-name=mfc_fixture_module\n"
                     "program-state-current=1\n");
}

// With MFC_FIXTURE_REFUSE set, InitInstance shows a box and returns FALSE, and the process must
// end nonzero before main prints.
TEST(DllStart, AModuleThatRefusesToStartKeepsTheProgramFromStarting) {
  testsupport::ProgramResult run = testsupport::RunProgram(
      {testsupport::BuiltProgram("mfc_fixture_host")}, {{"MFC_FIXTURE_REFUSE", "1"}});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_EQ(run.out, "") << "main never ran";
  EXPECT_NE(run.err.find("mfc_fixture_module: The fixture module refused to start.\n"),
            std::string::npos)
      << run.err;
}

} // namespace
