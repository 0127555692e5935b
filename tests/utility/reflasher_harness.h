// Runs the whole utility (WinMain, as the process entry does) inside a test, with
// the fake NALD, in a directory of the test's choosing, and records what the user
// would have seen: message boxes, the events the window raised and the library
// calls, in order.
#pragma once

#include "main_form.h"
#include "scratch_dir.h"

#include <QMessageBox>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testing_support {

struct ShownBox {
  std::string caption;
  std::string text;
  QMessageBox::Icon icon;
};

class ReflasherRun {
public:
  // Puts a recording `arp` first on the search path for the lifetime of the
  // object, so that an attempt's "arp.exe -d ADDRESS" never reaches the system's.
  ReflasherRun();
  ~ReflasherRun();
  ReflasherRun(const ReflasherRun &) = delete;
  ReflasherRun &operator=(const ReflasherRun &) = delete;

  // How a box is treated when it appears: by default it is closed at once.
  std::function<void(QMessageBox &)> onBox = [](QMessageBox &box) { box.done(0); };
  // Called with each event the window raises, before its handler runs.
  std::function<void(TComponent &, const char *)> onEvent;

  // Starts the utility in `directory` and returns its exit code. `whileRunning`
  // is called once the message loop runs; it must end the program (for example
  // by clicking Cancel). A run that does not end within a generous limit is
  // ended and reported as a failure.
  int run(const std::filesystem::path &directory, const std::function<void()> &whileRunning);

  // The arguments of each start of `arp` so far, joined by blanks; waits up to a
  // few seconds for `expected` starts (the program is started without waiting).
  std::vector<std::string> arpCalls(size_t expected) const;

  std::vector<ShownBox> boxes;
  // "Form1.OnCreate", "btCancel.OnClick", "NALD_Init", "box: <text>", ...
  std::vector<std::string> log;

private:
  ScratchDir tools_;
  std::string previousPath_;
};

// A click with the mouse: through the button's widget, as the user clicks.
void Click(TButton *button);

// Makes the NALD that the test program links append the name of each call to
// `log` (nullptr: stop). The fake library records calls; the real one does not.
void AttachLibraryCallLog(std::vector<std::string> *log);

// Entries of `log` that are events of the window or library calls (no boxes).
std::vector<std::string> EventsAndCalls(const std::vector<std::string> &log);

} // namespace testing_support

// Test access to the private parts of the main window.
struct TForm1TestAccess {
  static AnsiString FirmwarePath(const TForm1 &form) { return form.FirmwarePath; }
};
