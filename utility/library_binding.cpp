// The window's binding to the device management library: started with the
// window, stopped with it, and its notifications routed to OnWM_NALD_Notify.
#include "core/attempt.h"
#include "main_form.h"

namespace {
constexpr const char *NaldIdentification = "QuiTel";
} // namespace

// Starts the library with the window's handle; when it cannot start, the
// application ends (the quit request is placed in the queue; nothing is shown).
void TForm1::FormCreate(TObject *) {
  if (NALD_Init(NaldIdentification, Handle, WM_NALD_Notify, NaldKeyMode) != 0)
    Application->Terminate();
}

void TForm1::FormDestroy(TObject *) {
  NALD_Terminate();
}

void TForm1::WndProc(TMessage &Message) {
  if (Message.Msg == WM_NALD_Notify)
    OnWM_NALD_Notify(Message);
  TForm::WndProc(Message);
}
