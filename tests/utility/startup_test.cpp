// Reflasher's start and end: the order of the window's events and the library
// calls, the ways the program ends, a library that cannot start (exit code 1 and a
// trace line with the reason), a missing note file, and exceptions during the start.
#include "fake_nald.h"
#include "reflasher_harness.h"
#include "scratch_dir.h"
#include "win32/test_seams.h"

#include <QAbstractButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testing_support::Click;
using testing_support::EventsAndCalls;
using testing_support::ReflasherRun;
using testing_support::ScratchDir;

const std::string kNotes = "To upgrade the firmware:\r\n1. Type the IP address.\r\n";

class StartUp : public ::testing::Test {
protected:
  ScratchDir dir;
  // dir is declared before program, so program is destroyed first and restores PATH before the
  // directory with the run's files is removed.
  ReflasherRun program;

  void SetUp() override {
    fake_nald::Reset();
    // Settings equal to the defaults except the path, and notes that the missing-file case
    // removes.
    dir.write("FTPUPG.ini",
              "[Data]\r\nIP=192.168.1.225\r\nPath=firmware.bin\r\nVer=Ver. 1.3.2\r\n");
    dir.write("note1.txt", kNotes);
  }

  int count(const std::string &entry) const {
    return static_cast<int>(std::count(program.log.begin(), program.log.end(), entry));
  }
};

TEST_F(StartUp, CreatesShowsAndActivatesTheWindowOnceThenStopsTheLibraryWithIt) {
  HWND handle = nullptr;
  const int exitCode = program.run(dir.path(), [&] {
    // Handle is read while the window exists, to compare with the handle given to NALD_Init and to
    // check afterwards that it is gone.
    handle = Form1->Handle;
    Click(Form1->btCancel);
  });

  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(program.boxes.empty());
  // The library starts between OnCreate and OnShow and stops only after OnDestroy.
  EXPECT_EQ(
      EventsAndCalls(program.log),
      (std::vector<std::string>{"Form1.OnCreate", "NALD_Init", "Form1.OnShow", "Form1.OnActivate",
                                "btCancel.OnClick", "Form1.OnDestroy", "NALD_Terminate"}));
  ASSERT_EQ(fake_nald::Nald().initCalls.size(), 1u);
  const fake_nald::InitCall &init = fake_nald::Nald().initCalls[0];
  EXPECT_EQ(init.identification, "QuiTel");
  EXPECT_EQ(init.window, handle) << "the window's handle";
  EXPECT_NE(handle, nullptr);
  // 1725 is the message that the notification test shows to be the only one reaching the handler.
  EXPECT_EQ(init.message, 1725u);
  EXPECT_EQ(init.keyMode, 2);
  EXPECT_FALSE(IsWindow(handle)) << "the handle goes with the window";
}

struct Ending {
  const char *name;
  void (*end)();
  const char *event; // the event the ending raises, if any
};

// Cases print by name in test listings and failures.
void PrintTo(const Ending &c, std::ostream *out) {
  *out << c.name;
}

// Each ending runs against the same settings and note file as StartUp.
class EndsTheProgram : public StartUp, public ::testing::WithParamInterface<Ending> {};

TEST_P(EndsTheProgram, WithOneCallOfNaldTerminate) {
  const int exitCode = program.run(dir.path(), GetParam().end);
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(fake_nald::Nald().terminateCalls, 1);
  EXPECT_EQ(count("Form1.OnDestroy"), 1);
  const auto events = EventsAndCalls(program.log);
  const std::vector<std::string> ending{"Form1.OnDestroy", "NALD_Terminate"};
  ASSERT_GE(events.size(), 2u);
  // Whatever the ending, the last two entries are OnDestroy and then NALD_Terminate, and OnDestroy
  // occurs once.
  EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()), ending);
  if (GetParam().event != nullptr) {
    EXPECT_EQ(count(GetParam().event), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    CancelOkOrCloseBox, EndsTheProgram,
    ::testing::Values(Ending{"Cancel", [] { Click(Form1->btCancel); }, "btCancel.OnClick"},
                      Ending{"OK",
                             [] {
                               // "OK" is the button of the finished view.
                               Form1->btFinish->Visible = true;
                               // btFinish is made visible first, since the click is meant to
                               // happen as on the finished view.
                               Click(Form1->btFinish);
                             },
                             "btFinish.OnClick"},
                      Ending{"CloseBox", [] { Form1->Widget()->close(); }, nullptr}),
    [](const ::testing::TestParamInfo<Ending> &info) { return info.param.name; });

struct InitFailure {
  const char *name;
  int32_t result;
  const char *trace; // the one trace line that explains the end
};

// Cases print by name in test listings and failures.
void PrintTo(const InitFailure &c, std::ostream *out) {
  *out << c.name;
}

class ALibraryThatCannotStart : public StartUp,
                                public ::testing::WithParamInterface<InitFailure> {
protected:
  std::string trace;
  void SetUp() override {
    StartUp::SetUp();
    // NALD failures are traced through the debug output sink. All text of the run is collected to
    // compare with the one expected line.
    win32::SetDebugOutputSink([this](const std::string &text) { trace += text; });
  }
  // Detached at the end so later tests do not write into this object.
  void TearDown() override { win32::SetDebugOutputSink(nullptr); }
};

TEST_P(ALibraryThatCannotStart, EndsTheProgramWithExitCode1AndOneTraceLineAfterShowingTheWindow) {
  fake_nald::Nald().initResult = GetParam().result;
  bool visibleWhenActivated = false;
  // onEvent runs before the handler, so the check records whether the window was visible as
  // OnActivate began.
  program.onEvent = [&](TComponent &, const char *event) {
    if (std::string(event) == "OnActivate")
      visibleWhenActivated = Form1->Visible && Form1->Widget()->isVisible();
  };
  // No step ends the program: the failed start must end it on its own.
  const int exitCode = program.run(dir.path(), [] {});

  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(trace, GetParam().trace);
  EXPECT_TRUE(program.boxes.empty()) << "nothing is shown";
  EXPECT_TRUE(visibleWhenActivated);
  // OnActivate comes before the ending, so the window was shown before the failure ended it.
  // NALD_Terminate follows even though NALD_Init failed.
  EXPECT_EQ(EventsAndCalls(program.log),
            (std::vector<std::string>{"Form1.OnCreate", "NALD_Init", "Form1.OnShow",
                                      "Form1.OnActivate", "Form1.OnDestroy", "NALD_Terminate"}));
}

// Each trace gives the number, the name where there is one, and a reason; 7 stands for a result
// outside the documented ones.
INSTANTIATE_TEST_SUITE_P(
    EachDocumentedResultAndAnUnknownOne, ALibraryThatCannotStart,
    ::testing::Values(
        InitFailure{"UnsupportedVersion", NALD_ERR_UNSUPPORTED_VERSION,
                    "[NALD]NALD_Init failed: -3 NALD_ERR_UNSUPPORTED_VERSION (the system version "
                    "is not supported)\n"},
        InitFailure{"AdapterInfo", NALD_ERR_ADAPTER_INFO,
                    "[NALD]NALD_Init failed: -4 NALD_ERR_ADAPTER_INFO (adapter or interface "
                    "information unavailable)\n"},
        InitFailure{"NoInterface", NALD_ERR_NO_INTERFACE,
                    "[NALD]NALD_Init failed: -5 NALD_ERR_NO_INTERFACE (no usable network "
                    "interface)\n"},
        InitFailure{"Socket", NALD_ERR_SOCKET,
                    "[NALD]NALD_Init failed: -8 NALD_ERR_SOCKET (already started, or the socket "
                    "could not be opened)\n"},
        InitFailure{"Undocumented", 7,
                    "[NALD]NALD_Init failed: 7 (a result the library does not document)\n"}),
    [](const ::testing::TestParamInfo<InitFailure> &info) { return info.param.name; });

// The next start after a failed one ends with 0 again: the failure is not kept.
TEST_F(StartUp, AStartAfterAFailedOneEndsWithExitCode0) {
  // The same ReflasherRun and fake library serve both runs; only the init result changes between
  // them.
  fake_nald::Nald().initResult = NALD_ERR_NO_INTERFACE;
  EXPECT_EQ(program.run(dir.path(), [] {}), 1);
  fake_nald::Nald().initResult = NALD_OK;
  EXPECT_EQ(program.run(dir.path(), [] { Click(Form1->btCancel); }), 0);
}

TEST_F(StartUp, AMissingNoteFileIsReportedOnceAndLeavesTheInputViewWithEmptyNotes) {
  // Removed after SetUp wrote it, so the start finds no note file.
  std::filesystem::remove(dir.path() / "note1.txt");
  std::string notes = "?";
  bool progressBarVisible = true, okVisible = true;
  TWinControl *focus = nullptr;
  const int exitCode = program.run(dir.path(), [&] {
    notes = Form1->mm1->Text.get().str();
    progressBarVisible = Form1->Image2->Visible;
    okVisible = Form1->btFinish->Visible;
    // Focus is on the address field even after the box, and the notes are empty rather than stale.
    focus = Form1->ActiveControl;
    EXPECT_EQ(focus, Form1->leIP);
    Click(Form1->btCancel);
  });

  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(program.boxes.size(), 1u);
  EXPECT_EQ(program.boxes[0].text, "Cannot open file note1.txt.");
  EXPECT_EQ(program.boxes[0].caption, "Tolvane Firmware Upgrade Utility");
  EXPECT_EQ(program.boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(notes, "");
  EXPECT_FALSE(progressBarVisible);
  EXPECT_FALSE(okVisible);
  // Closing the error box must not raise OnActivate a second time.
  EXPECT_EQ(count("Form1.OnActivate"), 1);
}

TEST_F(StartUp, ClosingAMessageBoxDoesNotActivateTheWindowAgain) {
  std::vector<std::string> notesAfterBox;
  program.onBox = [&](QMessageBox &box) {
    // While the box is open the notes file changes; the box closes from its own
    // loop, after Qt has moved the activation to it.
    QTimer::singleShot(0, &box, [&box, this] {
      // Changing the file before the box closes makes a second read visible: the notes must still
      // show the original two lines.
      dir.write("note1.txt", "changed\r\n");
      box.done(0);
    });
  };
  const int exitCode = program.run(dir.path(), [&] {
    Form1->Image2->Visible = true; // as an upgrade attempt shows the progress bar
    // ShowMessage returns only after the box is closed, so the lines below are read after any
    // reactivation would have happened.
    ShowMessage("Invalid Password !");
    for (int i = 0; i < Form1->mm1->Lines->Count; ++i)
      notesAfterBox.push_back(Form1->mm1->Lines->Strings(i).str());
    EXPECT_TRUE(Form1->Image2->Visible.get()) << "the progress bar stays shown";
    Click(Form1->btCancel);
  });

  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(program.boxes.size(), 1u);
  EXPECT_EQ(program.boxes[0].caption, "Tolvane Firmware Upgrade Utility");
  EXPECT_EQ(program.boxes[0].icon, QMessageBox::NoIcon);
  // One activation and the original notes show that closing the box neither ran OnActivate again
  // nor reread note1.txt.
  EXPECT_EQ(count("Form1.OnActivate"), 1);
  EXPECT_EQ(notesAfterBox,
            (std::vector<std::string>{"To upgrade the firmware:", "1. Type the IP address."}));
}

struct StartUpException {
  const char *name;
  void (*raise)();
  const char *shown;
};

// Cases print by name in test listings and failures.
void PrintTo(const StartUpException &c, std::ostream *out) {
  *out << c.name;
}

class AnExceptionDuringTheStart : public StartUp,
                                  public ::testing::WithParamInterface<StartUpException> {};

TEST_P(AnExceptionDuringTheStart, IsShownAndTheProgramEndsWithExitCode0) {
  // duringInit raises inside NALD_Init, so the exception leaves the start before the message loop;
  // the step fails if it ever runs.
  fake_nald::Nald().duringInit = GetParam().raise;
  const int exitCode = program.run(dir.path(), [] { ADD_FAILURE() << "the loop ran"; });

  // Exit code 0, unlike a NALD_Init that returns a failure result, which ends with 1.
  EXPECT_EQ(exitCode, 0);
  ASSERT_EQ(program.boxes.size(), 1u);
  // A class-library exception shows its message with a full stop added; an exception of unknown
  // kind shows an empty text.
  EXPECT_EQ(program.boxes[0].text, GetParam().shown);
  EXPECT_EQ(program.boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(program.boxes[0].caption, "Tolvane Firmware Upgrade Utility");
  // The half-started window is released with the library.
  EXPECT_EQ(EventsAndCalls(program.log),
            (std::vector<std::string>{"Form1.OnCreate", "NALD_Init", "Form1.OnDestroy",
                                      "NALD_Terminate"}));
}

INSTANTIATE_TEST_SUITE_P(
    KnownOrUnknownKind, AnExceptionDuringTheStart,
    ::testing::Values(StartUpException{"ClassLibraryException",
                                       [] { throw Exception("Out of system resources"); },
                                       "Out of system resources."},
                      StartUpException{"UnknownKind", [] { throw 42; }, ""}),
    [](const ::testing::TestParamInfo<StartUpException> &info) { return info.param.name; });

TEST_F(StartUp, OnlyMessage1725ReachesTheNotificationHandler) {
  NALD_RESPONSE canned{};
  std::strcpy(canned.SourceIp, "192.168.1.225");
  canned.Protocol = APDP;
  int takenBySend = -1, takenInTotal = -1;
  program.run(dir.path(), [&] {
    fake_nald::Nald().responses.push_back(canned);
    HWND handle = Form1->Handle;
    // Sent messages are handled at once. 1726 is ignored, and 1725 with a wParam of -7 or 2 takes
    // no data.
    SendMessageA(handle, 1726, 1, 0);
    SendMessageA(handle, 1725, static_cast<WPARAM>(-7), 0);
    SendMessageA(handle, 1725, 2, 0);
    EXPECT_EQ(fake_nald::Nald().getDataCalls, 0);
    // Only 1725 with wParam 1 takes a response, and it lands in ResponseBuffer.
    SendMessageA(handle, 1725, 1, 0);
    takenBySend = fake_nald::Nald().getDataCalls;
    EXPECT_EQ(std::string(ResponseBuffer.SourceIp), "192.168.1.225");
    // Posted, the notification goes through the application's loop.
    PostMessageA(handle, 1725, 1, 0);
    // WM_USER, posted with the same wParam, must not count as a notification.
    PostMessageA(handle, WM_USER, 1, 0);
    // The zero-delay timer fires after the two posted messages are handled. The total then counts
    // the sent and the posted notification, giving 2.
    QTimer::singleShot(0, [&] {
      takenInTotal = fake_nald::Nald().getDataCalls;
      Click(Form1->btCancel);
    });
  });
  EXPECT_EQ(takenBySend, 1);
  EXPECT_EQ(takenInTotal, 2);
}

} // namespace
