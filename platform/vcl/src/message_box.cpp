/*
 * Shows modal message boxes on Qt while keeping the Win32 message queue running. RunMessageBox
 * builds the box and hands it to any observer set with SetMessageBoxObserver. It then runs
 * RunModalLoop on a flag that the box's finished signal sets. ShowMessage goes through
 * RunMessageBox with no icon and the application title as caption.
 */
#include "message_box.h"

#include <windows.h>

#include "vcl/ansi_text.h"
#include "vcl/dialogs.h"
#include "vcl/forms.h"
#include "vcl/test_seams.h"
#include "win32/event_source.h"

#include <functional>
#include <utility>

namespace vcl {
namespace {

std::function<void(QMessageBox &)> &messageBoxObserver() {
  // Empty until SetMessageBoxObserver is called; setting an empty function switches the observer
  // off again.
  static std::function<void(QMessageBox &)> observer;
  return observer;
}

} // namespace

void SetMessageBoxObserver(std::function<void(QMessageBox &box)> observer) {
  messageBoxObserver() = std::move(observer);
}

namespace detail {

void RunModalLoop(const bool &done) {
  while (!done) {
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        // The quit message goes back into the queue with its exit code. Returning then destroys
        // the box with the caller's frame.
        PostQuitMessage(static_cast<int>(msg.wParam));
        return;
      }
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
      continue;
    }
    // With the queue empty, waits for Qt events or socket notifications with no time limit (-1).
    if (!done)
      win32::CurrentEventSource().process(-1);
  }
}

void RunMessageBox(QMessageBox::Icon icon, const AnsiString &caption, const AnsiString &text) {
  QWidget *owner = nullptr;
  if (Application != nullptr && Application->MainForm.get() != nullptr &&
      Application->MainForm->Showing())
    owner = Application->MainForm->Widget();

  QMessageBox box(icon, ToQString(caption), ToQString(text), QMessageBox::Ok, owner);
  box.setTextFormat(Qt::PlainText);
  // The box is modal to the main form's window when that form is showing, and to the whole
  // application otherwise.
  box.setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  bool closed = false;
  QObject::connect(&box, &QDialog::finished, [&closed] { closed = true; });
  box.show();
  if (const auto &observer = messageBoxObserver())
    observer(box);
  RunModalLoop(closed);
}

} // namespace detail
} // namespace vcl

void ShowMessage(const AnsiString &Msg) {
  const AnsiString caption = Application != nullptr ? Application->Title.get() : AnsiString();
  vcl::detail::RunMessageBox(QMessageBox::NoIcon, caption, Msg);
}
