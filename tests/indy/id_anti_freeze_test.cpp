// The idle processing of a program without an application object: which calls
// process the queue, which anti-freeze is in charge, and that a quit request
// stays for the program's own loop.
#include "indy/id_anti_freeze.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>

#include <memory>
#include <string>
#include <vector>

namespace {

// A message number of its own: the window procedure records only this one and passes every other
// message to DefWindowProcA.
constexpr UINT kTestMessage = WM_USER + 7;
// The wParam of each test message, in the order it reached the window; SetUp clears it so every
// test starts empty.
std::vector<WPARAM> dispatched;

LRESULT CALLBACK RecordingProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != kTestMessage)
    return DefWindowProcA(hWnd, msg, wParam, lParam);
  dispatched.push_back(wParam);
  return 0;
}

class AntiFreezeTest : public ::testing::Test {
protected:
  void SetUp() override {
    dispatched.clear();
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.lpszClassName = "AntiFreezeTestWindow";
    RegisterClassA(&windowClass);
    // With HWND_MESSAGE as parent the window is message-only: it gets posted messages but is never
    // shown.
    const HWND messageOnly = HWND_MESSAGE; // NOLINT(performance-no-int-to-ptr): a handle value
    window_ = CreateWindowExA(0, "AntiFreezeTestWindow", "", 0, 0, 0, 0, 0, messageOnly, nullptr,
                              nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  // The window goes first, then the thread's queue is drained, so nothing a test left behind, such
  // as a quit request, reaches the next test.
  void TearDown() override {
    DestroyWindow(window_);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
  // The message lands in this thread's queue and is dispatched only when something on this thread
  // processes that queue.
  void Post(WPARAM value) { ASSERT_TRUE(PostMessageA(window_, kTestMessage, value, 0)); }

  HWND window_ = nullptr;
};

// exists says whether an anti-freeze is created at all, and idle is the argument passed to
// DoProcess.
struct ProcessCase {
  std::string name;
  bool exists;
  bool active;
  bool onlyWhenIdle;
  bool idle; // the wait's slice ended without data
  bool dispatches;
};

// Cases print by name in test names and failure messages.
void PrintTo(const ProcessCase &c, std::ostream *os) {
  *os << c.name;
}

class DoProcessTest : public AntiFreezeTest, public ::testing::WithParamInterface<ProcessCase> {};

// The table expects dispatch only when an active anti-freeze exists and either the slice ended
// quietly or OnlyWhenIdle is off.
TEST_P(DoProcessTest, ProcessesThePendingMessagesWhenItShould) {
  const ProcessCase &c = GetParam();
  std::unique_ptr<TIdAntiFreeze> antiFreeze;
  if (c.exists) {
    antiFreeze = std::make_unique<TIdAntiFreeze>(nullptr);
    antiFreeze->Active = c.active;
    antiFreeze->OnlyWhenIdle = c.onlyWhenIdle;
  }
  Post(1);
  Post(2);
  // DoProcess is static: it finds the anti-freeze in charge itself, so with none created both
  // messages stay queued.
  TIdAntiFreeze::DoProcess(c.idle);
  const std::vector<WPARAM> expected =
      c.dispatches ? std::vector<WPARAM>{1, 2} : std::vector<WPARAM>{};
  EXPECT_EQ(dispatched, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DoProcessTest,
    ::testing::Values(ProcessCase{"NoAntiFreeze", false, true, false, true, false},
                      ProcessCase{"Inactive", true, false, false, true, false},
                      ProcessCase{"OnlyWhenIdleAfterData", true, true, true, false, false},
                      ProcessCase{"OnlyWhenIdleAfterQuietSlice", true, true, true, true, true},
                      ProcessCase{"AlwaysAfterData", true, true, false, false, true},
                      ProcessCase{"AlwaysAfterQuietSlice", true, true, false, true, true}),
    [](const auto &info) { return info.param.name; });

// The newest instance decides even when inactive: the older active one does not take over until
// the newer one is destroyed.
TEST_F(AntiFreezeTest, TheOneCreatedLastIsInCharge) {
  auto first = std::make_unique<TIdAntiFreeze>(nullptr);
  EXPECT_EQ(TIdAntiFreeze::ActiveInstance(), first.get());
  auto second = std::make_unique<TIdAntiFreeze>(nullptr);
  second->Active = false;
  EXPECT_EQ(TIdAntiFreeze::ActiveInstance(), nullptr) << "the newest one is inactive";
  second.reset();
  EXPECT_EQ(TIdAntiFreeze::ActiveInstance(), first.get());
  first.reset();
  EXPECT_EQ(TIdAntiFreeze::ActiveInstance(), nullptr);
}

// The quit request sits between the two messages, yet Process dispatches both and leaves the quit
// request in the queue.
TEST_F(AntiFreezeTest, AQuitRequestStaysForTheProgramsLoop) {
  TIdAntiFreeze antiFreeze(nullptr);
  Post(1);
  PostQuitMessage(7);
  Post(2);
  antiFreeze.Process();
  EXPECT_EQ(dispatched, (std::vector<WPARAM>{1, 2}));
  MSG msg;
  // The quit request is still there, with the exit code that was given to PostQuitMessage.
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
}

} // namespace
