// Reflasher's process entry. It reads no command-line arguments. It ends with exit
// code 0, also after an exception that escaped the start-up or the message loop
// has been shown in the exception box, and with exit code 1 when the device
// management library could not start with the window (the reason is on the trace
// output).
#include "main_form.h"
#include "vcl/program.h"

// NALD_Init's result at the window's creation (library_binding.cpp).
extern int32_t LibraryStartResult;

namespace {
// The application's title: the caption of every message box of the utility.
constexpr const char *ApplicationTitle = "Tolvane Firmware Upgrade Utility";
// The exit code when the library could not start.
constexpr int LibraryStartFailed = 1;
} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  LibraryStartResult = NALD_OK;
  try {
    Application->Initialize();
    Application->Title = ApplicationTitle;
    Application->CreateForm(&Form1);
    Application->Run();
  } catch (Exception &exception) {
    Application->ShowException(&exception);
  } catch (...) {
    // An exception of a kind that the class library does not know: shown with an
    // empty message.
    try {
      throw Exception("");
    } catch (Exception &exception) {
      Application->ShowException(&exception);
    }
  }
  return LibraryStartResult == NALD_OK ? 0 : LibraryStartFailed;
}
