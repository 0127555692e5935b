// Every loop dispatches everything: the application's loop and each modal box
// take posted messages one at a time and in order, and Qt's events along with
// them, through the Qt backend of the event source.
#include "vcl/ansi_text.h"
#include "vcl/test_seams.h"

#include <vcl.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr UINT kTestMessage = WM_USER + 5;
// Globals because RecordingProc is a plain window procedure and cannot capture test state.
std::vector<WPARAM> dispatched;
bool closeBoxOnThird = false;

LRESULT CALLBACK RecordingProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != kTestMessage)
    return DefWindowProcA(hWnd, msg, wParam, lParam);
  dispatched.push_back(wParam);
  // Closing the active modal box after the third message makes ShowMessage return only once all
  // three were dispatched.
  if (closeBoxOnThird && dispatched.size() == 3)
    if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
      box->done(0);
  return 0;
}

class MessageLoop : public ::testing::Test {
protected:
  TApplication application;
  HWND window = nullptr;

  void SetUp() override {
    dispatched.clear();
    closeBoxOnThird = false;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.lpszClassName = "MessageLoopTestWindow";
    RegisterClassA(&windowClass);
    // HWND_MESSAGE makes a message-only window, so nothing is shown.
    window = CreateWindowExA(0, "MessageLoopTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                             nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    application.Title = "Loop Test";
  }
  void TearDown() override {
    DestroyWindow(window);
    // Clears the observer so that a box in a later test is not handled by this test's lambda.
    vcl::SetMessageBoxObserver(nullptr);
    MSG msg;
    // Drains what is left, a quit request for example, so it cannot reach the next test.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
  }
};

TEST_F(MessageLoop, AnOpenBoxDispatchesPostedMessagesInOrderBeforeItCloses) {
  closeBoxOnThird = true;
  bool shown = false;
  vcl::SetMessageBoxObserver([&](QMessageBox &box) {
    shown = true;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Loop Test"));
    EXPECT_EQ(box.text(), QStringLiteral("Invalid Password !"));
    EXPECT_EQ(box.icon(), QMessageBox::NoIcon);
    EXPECT_EQ(box.buttons().size(), 1);
    EXPECT_NE(box.button(QMessageBox::Ok), nullptr);
    for (WPARAM i = 1; i <= 3; ++i)
      PostMessageA(window, kTestMessage, i, 0);
  });
  ShowMessage("Invalid Password !");
  EXPECT_TRUE(shown);
  EXPECT_EQ(dispatched, (std::vector<WPARAM>{1, 2, 3}));
}

TEST_F(MessageLoop, AnOpenBoxHandlesQtEventsAndMessagesTheyPost) {
  // A Qt timer fires while the box waits; its message is dispatched; the box's
  // OK button, clicked by a second timer, closes it.
  vcl::SetMessageBoxObserver([&](QMessageBox &box) {
    // Posted while the box waits; the OK click is two event rounds later, so the message is
    // dispatched before the box closes.
    QTimer::singleShot(0, &box, [this] { PostMessageA(window, kTestMessage, 7, 0); });
    QTimer::singleShot(0, &box, [&box] {
      QTimer::singleShot(0, &box, [&box] { box.button(QMessageBox::Ok)->click(); });
    });
  });
  ShowMessage("waiting");
  EXPECT_EQ(dispatched, std::vector<WPARAM>{7});
}

TEST_F(MessageLoop, AQuitRequestTakenByABoxClosesItAndStaysForTheOuterLoop) {
  vcl::SetMessageBoxObserver([](QMessageBox &) { PostQuitMessage(3); });
  ShowMessage("closing");
  MSG msg;
  // GetMessageA returns FALSE for the quit request, and its wParam carries the code 3 given to
  // PostQuitMessage.
  ASSERT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE) << "the quit request is still there";
  EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(MessageLoop, GetMessageWaitsThroughQtEventsForAPostedMessage) {
  // GetMessageA has to keep handling Qt events while it waits, or this timer could never post the
  // message.
  QTimer::singleShot(0, [this] { PostMessageA(window, kTestMessage, 42, 0); });
  MSG msg;
  ASSERT_TRUE(GetMessageA(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.message, kTestMessage);
  EXPECT_EQ(msg.wParam, 42u);
}

TEST_F(MessageLoop, ProcessMessagesDispatchesEveryWaitingMessageAndNotesAQuitRequest) {
  PostMessageA(window, kTestMessage, 1, 0);
  // The quit request lies between the two messages, yet ProcessMessages dispatches both and only
  // marks the application Terminated.
  application.Terminate();
  PostMessageA(window, kTestMessage, 2, 0);
  application.ProcessMessages();
  EXPECT_EQ(dispatched, (std::vector<WPARAM>{1, 2}));
  EXPECT_TRUE(application.Terminated.get());
}

struct ExceptionText {
  std::string message;
  std::string shown;
};

// Cases print by name in test listings and failures.
void PrintTo(const ExceptionText &c, std::ostream *out) {
  *out << '"' << c.message << '"';
}

class ExceptionBox : public MessageLoop, public ::testing::WithParamInterface<ExceptionText> {};

TEST_P(ExceptionBox, ShowsTheMessageWithAFullStop) {
  std::vector<std::string> shown;
  vcl::SetMessageBoxObserver([&](QMessageBox &box) {
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Loop Test"));
    EXPECT_EQ(box.icon(), QMessageBox::Critical);
    shown.push_back(vcl::FromQString(box.text()).str());
    box.done(0);
  });
  Exception e(GetParam().message);
  application.ShowException(&e);
  EXPECT_EQ(shown, std::vector<std::string>{GetParam().shown});
}

INSTANTIATE_TEST_SUITE_P(
    FullStop, ExceptionBox,
    ::testing::Values(ExceptionText{"Cannot open file note1.txt", "Cannot open file note1.txt."},
                      ExceptionText{"", ""}, ExceptionText{"Done.", "Done."},
                      ExceptionText{"Invalid Password !", "Invalid Password !"},
                      ExceptionText{"Timeout ", "Timeout "}, ExceptionText{"caf\xe9", "caf\xe9."}));

TEST_F(MessageLoop, HandleExceptionShowsAnUnknownKindWithAnEmptyMessage) {
  std::vector<std::string> shown;
  vcl::SetMessageBoxObserver([&](QMessageBox &box) {
    shown.push_back(vcl::FromQString(box.text()).str());
    box.done(0);
  });
  try {
    throw 42;
  } catch (...) {
    // With the exception already caught, HandleException(nullptr) shows an int as an empty message
    // and an EFOpenError as its message with a full stop.
    application.HandleException(nullptr);
  }
  try {
    throw EFOpenError("Cannot open file x");
  } catch (...) {
    application.HandleException(nullptr);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"", "Cannot open file x."}));
}

} // namespace
