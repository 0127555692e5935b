// The window's binding to the device management library: started with the
// window, stopped with it, and its notifications routed to OnWM_NALD_Notify.
#include "core/attempt.h"
#include "core/debug_print.h"
#include "main_form.h"

// NALD_Init's result at the window's creation: NALD_OK unless the library could not
// start. WinMain (main.cpp) ends the process with a non-zero status when it failed.
int32_t LibraryStartResult = NALD_OK;

namespace {
constexpr const char *NaldIdentification = "QuiTel";

struct InitResultText {
  int32_t result;
  const char *name;
  const char *meaning;
};

// What each failure of NALD_Init means, as library/nald.h documents it.
constexpr InitResultText InitResultTexts[] = {
    {NALD_ERR_UNSUPPORTED_VERSION, "NALD_ERR_UNSUPPORTED_VERSION",
     "the system version is not supported"},
    {NALD_ERR_ADAPTER_INFO, "NALD_ERR_ADAPTER_INFO",
     "adapter or interface information unavailable"},
    {NALD_ERR_NO_INTERFACE, "NALD_ERR_NO_INTERFACE", "no usable network interface"},
    {NALD_ERR_SOCKET, "NALD_ERR_SOCKET", "already started, or the socket could not be opened"},
};

// One trace line that names the result and says what it means.
void TraceInitFailure(int32_t result) {
  for (const InitResultText &text : InitResultTexts) {
    if (text.result == result) {
      DebugPrint("[NALD]NALD_Init failed: %d %s (%s)\n", static_cast<int>(result), text.name,
                 text.meaning);
      return;
    }
  }
  DebugPrint("[NALD]NALD_Init failed: %d (a result the library does not document)\n",
             static_cast<int>(result));
}
} // namespace

// Starts the library with the window's handle; when it cannot start, the
// application ends (the quit request is placed in the queue; nothing is shown but
// one trace line with the library's result, and the process ends with status 1).
void TForm1::FormCreate(TObject *) {
  LibraryStartResult = NALD_OK;
  const int32_t result = NALD_Init(NaldIdentification, Handle, WM_NALD_Notify, NaldKeyMode);
  if (result != NALD_OK) {
    LibraryStartResult = result;
    TraceInitFailure(result);
    Application->Terminate();
  }
}

void TForm1::FormDestroy(TObject *) {
  NALD_Terminate();
}

void TForm1::WndProc(TMessage &Message) {
  if (Message.Msg == WM_NALD_Notify)
    OnWM_NALD_Notify(Message);
  TForm::WndProc(Message);
}
