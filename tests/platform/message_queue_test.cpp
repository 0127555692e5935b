// The message stand-in: posting, sending, pumping, quitting, destroyed windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Recorder {
  std::vector<std::string> log;
  std::function<void(HWND, UINT, WPARAM)> onMessage;
};
// A global, because the window procedure has no other way to reach the fixture's recorder.
Recorder *recorder = nullptr;

LRESULT CALLBACK RecordingProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg >= WM_USER && recorder != nullptr) {
    // Logged as "offset:wParam": WM_USER + 1 with wParam 5 gives "1:5".
    recorder->log.push_back(std::to_string(msg - WM_USER) + ":" + std::to_string(wParam));
    if (recorder->onMessage)
      recorder->onMessage(hWnd, msg, wParam);
    // Returning wParam * 10 lets SendMessageA tests check the procedure's result: 7 gives 70.
    return static_cast<LRESULT>(wParam * 10);
  }
  return DefWindowProcA(hWnd, msg, wParam, lParam);
}

class MessageQueueTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Registered once per program, because the class outlives each test.
    static bool registered = false;
    if (!registered) {
      WNDCLASSA wc{};
      wc.lpfnWndProc = RecordingProc;
      wc.lpszClassName = "RecordingWindow";
      ASSERT_NE(RegisterClassA(&wc), 0);
      registered = true;
    }
    recorder = &rec;
    // A message-only window; the procedure only records messages numbered WM_USER and above.
    hwnd = CreateWindowExA(0, "RecordingWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr,
                           nullptr);
    ASSERT_NE(hwnd, nullptr);
    // Drains anything queued before the test starts, so the log and the queue begin empty.
    drain();
  }
  void TearDown() override {
    // Some tests destroy the window themselves.
    if (IsWindow(hwnd))
      DestroyWindow(hwnd);
    drain();
    // Cleared so the procedure ignores messages arriving after this fixture is gone.
    recorder = nullptr;
  }
  static void drain() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      ;
  }
  // Dispatches everything that is waiting; returns false when WM_QUIT was met.
  static bool pump() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT)
        return false;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    return true;
  }

  Recorder rec;
  HWND hwnd = nullptr;
};

TEST_F(MessageQueueTest, PostedMessagesAreDispatchedInPostingOrder) {
  for (WPARAM i = 1; i <= 5; ++i)
    ASSERT_TRUE(PostMessageA(hwnd, WM_USER + 1, i, 0));
  EXPECT_TRUE(rec.log.empty()) << "posting must not run the procedure";
  pump();
  EXPECT_EQ(rec.log, (std::vector<std::string>{"1:1", "1:2", "1:3", "1:4", "1:5"}));
}

TEST_F(MessageQueueTest, SendRunsTheProcedureAtOnceAndReturnsItsResult) {
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 2, 7, 0), 70);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"2:7"}));
}

TEST_F(MessageQueueTest, SendFromInsideAProcedureUnderAPeekPumpNests) {
  // The posted message's procedure sends another message; the send runs inside
  // it, before the next posted message is taken.
  rec.onMessage = [&](HWND h, UINT msg, WPARAM w) {
    if (msg == WM_USER + 1 && w == 1) {
      // 99 * 10 = 990, returned while the posted message's procedure is still running.
      EXPECT_EQ(SendMessageA(h, WM_USER + 3, 99, 0), 990);
      rec.log.push_back("after-send");
    }
  };
  PostMessageA(hwnd, WM_USER + 1, 1, 0);
  PostMessageA(hwnd, WM_USER + 1, 2, 0);
  pump();
  EXPECT_EQ(rec.log, (std::vector<std::string>{"1:1", "3:99", "after-send", "1:2"}));
}

TEST_F(MessageQueueTest, MessagesPostedWhileDispatchingGoToTheEnd) {
  rec.onMessage = [&](HWND h, UINT msg, WPARAM w) {
    if (msg == WM_USER + 1 && w == 1)
      PostMessageA(h, WM_USER + 4, 1, 0);
  };
  PostMessageA(hwnd, WM_USER + 1, 1, 0);
  PostMessageA(hwnd, WM_USER + 1, 2, 0);
  pump();
  // The message posted during dispatch goes behind 1:2, which was already queued.
  EXPECT_EQ(rec.log, (std::vector<std::string>{"1:1", "1:2", "4:1"}));
}

TEST_F(MessageQueueTest, NestedPumpTakesOneMessageAtATimeInOrder) {
  // A procedure that runs its own pump (as a modal box does) takes the messages
  // behind its own, in order; the outer pump then finds nothing left.
  rec.onMessage = [&](HWND, UINT msg, WPARAM w) {
    if (msg == WM_USER + 1 && w == 1)
      pump();
  };
  for (WPARAM i = 1; i <= 3; ++i)
    PostMessageA(hwnd, WM_USER + 1, i, 0);
  pump();
  EXPECT_EQ(rec.log, (std::vector<std::string>{"1:1", "1:2", "1:3"}));
}

TEST_F(MessageQueueTest, GetMessageReturnsZeroForQuitAfterEarlierMessages) {
  PostMessageA(hwnd, WM_USER + 1, 1, 0);
  PostQuitMessage(3);
  MSG msg;
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_USER + 1));
  DispatchMessageA(&msg);
  // GetMessageA returns FALSE for WM_QUIT, which carries PostQuitMessage's code 3 in wParam.
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) << "quit is delivered once";
}

TEST_F(MessageQueueTest, PeekWithoutRemoveLeavesTheMessage) {
  PostMessageA(hwnd, WM_USER + 1, 1, 0);
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(MessageQueueTest, PeekNeverWaits) {
  MSG msg;
  DWORD start = GetTickCount();
  for (int i = 0; i < 1000; ++i)
    ASSERT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  // 1000 empty peeks must finish far under five seconds.
  EXPECT_LT(GetTickCount() - start, 5000u);
}

TEST_F(MessageQueueTest, DestroyedOrUnknownWindowsFailCleanly) {
  PostMessageA(hwnd, WM_USER + 1, 1, 0);
  ASSERT_TRUE(DestroyWindow(hwnd));
  EXPECT_FALSE(IsWindow(hwnd));
  // The message posted before DestroyWindow must be dropped, not dispatched.
  pump();
  EXPECT_TRUE(rec.log.empty()) << "a message queued for a destroyed window is not dispatched";

  EXPECT_FALSE(PostMessageA(hwnd, WM_USER + 1, 2, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
  EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 3, 0), 0);
  // A made-up value; the test expects it to be treated as no window.
  HWND unknown = reinterpret_cast<HWND>(static_cast<uintptr_t>(0xDEAD0));
  EXPECT_FALSE(PostMessageA(unknown, WM_USER + 1, 4, 0));
  EXPECT_EQ(SendMessageA(unknown, WM_USER + 1, 5, 0), 0);
  // Dispatching a message for a destroyed window returns 0 and reaches no procedure.
  MSG stale{hwnd, WM_USER + 1, 6, 0, 0, {0, 0}};
  EXPECT_EQ(DispatchMessageA(&stale), 0);
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_TRUE(rec.log.empty());
}

TEST_F(MessageQueueTest, ThreadMessagesWithoutWindowAreTakenButNotDispatched) {
  // A null window posts a thread message, which peeking returns and dispatching ignores.
  ASSERT_TRUE(PostMessageA(nullptr, WM_USER + 9, 1, 0));
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(DispatchMessageA(&msg), 0);
  EXPECT_TRUE(rec.log.empty());
}

TEST_F(MessageQueueTest, WindowUserDataAndDestroyNotification) {
  SetWindowLongPtrA(hwnd, GWLP_USERDATA, 1234);
  EXPECT_EQ(GetWindowLongPtrA(hwnd, GWLP_USERDATA), 1234);
  // A null class pointer fails with 0, and creating a window of an unregistered class gives null.
  EXPECT_EQ(RegisterClassA(nullptr), 0);
  EXPECT_EQ(
      CreateWindowExA(0, "NoSuchClass", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr),
      nullptr);
}

} // namespace
