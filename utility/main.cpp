// Reflasher's process entry. It reads no command-line arguments and always ends
// with exit code 0; an exception that escapes the start-up or the message loop is
// shown in the exception box first.
#include "main_form.h"
#include "vcl/program.h"

namespace {
// The application's title: the caption of every message box of the utility.
constexpr const char *ApplicationTitle = "Tolvane Firmware Upgrade Utility";
} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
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
  return 0;
}
