// Idle processing with an application object: while the client waits for a host
// that never answers, the application's ProcessMessages dispatches the posted
// messages and runs the toolkit's events, and takes the quit request as the
// application's loop would.
#include "indy/id_anti_freeze.h"
#include "indy/id_exceptions.h"
#include "indy/id_trivial_ftp.h"
#include "testnet.h"

#include <vcl.h>

#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

namespace {

constexpr UINT kTestMessage = WM_USER + 11;
int dispatched = 0;
bool toolkitEventRan = false;
int endsAtDispatch = -1;
int ends = 0;

LRESULT CALLBACK RecordingProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != kTestMessage)
    return DefWindowProcA(hWnd, msg, wParam, lParam);
  ++dispatched;
  endsAtDispatch = ends;
  return 0;
}

struct EndCounter {
  void WorkEnd(TObject *, TWorkMode) { ++ends; }
};

TEST(PutWithApplicationTest, TheApplicationProcessesItsMessagesDuringTheWait) {
  REQUIRE_TEST_NETWORK();
  TApplication application;
  TIdAntiFreeze antiFreeze(&application);
  antiFreeze.OnlyWhenIdle = false;
  EndCounter counter;
  TIdTrivialFTP client(&application);
  client.Host = "192.168.1.227"; // a LAN address where nothing answers
  client.ReceiveTimeout = 600;   // a few slices of the anti-freeze
  client.OnWorkEnd = TWorkEndEvent(&counter, &EndCounter::WorkEnd);

  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = RecordingProc;
  windowClass.lpszClassName = "PutWithApplicationWindow";
  RegisterClassA(&windowClass);
  const HWND messageOnly = HWND_MESSAGE; // NOLINT(performance-no-int-to-ptr): a handle value
  HWND window = CreateWindowExA(0, "PutWithApplicationWindow", "", 0, 0, 0, 0, 0, messageOnly,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);

  const auto file = std::filesystem::temp_directory_path() / "indy-put-gui-test.bin";
  std::FILE *out = std::fopen(file.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fputs("firmware", out);
  std::fclose(out);

  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [] { toolkitEventRan = true; });
  timer.start(0);
  PostQuitMessage(0);
  PostMessageA(window, kTestMessage, 0, 0);
  try {
    client.Put(file.string(), "/");
    ADD_FAILURE() << "Put returned normally";
  } catch (const EIdTFTPException &e) {
    EXPECT_EQ(e.Message.str(), "Timeout");
  }
  std::filesystem::remove(file);
  DestroyWindow(window);

  EXPECT_EQ(dispatched, 1);
  EXPECT_EQ(endsAtDispatch, 0) << "dispatched during the wait, before the end of work";
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(toolkitEventRan);
  EXPECT_TRUE(application.Terminated) << "the quit request went to the application";
}

} // namespace
