#include "message_pump.h"

void PumpMessages(DWORD Milliseconds) {
  const DWORD start = GetTickCount();
  bool quitRequested = false;
  WPARAM exitCode = 0;
  while (GetTickCount() - start < Milliseconds) {
    MSG msg;
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      continue;
    if (msg.message == WM_QUIT) {
      // Dispatching the quit request would lose it: the window could then be
      // closed during the wait and the program would never end.
      quitRequested = true;
      exitCode = msg.wParam;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  if (quitRequested)
    PostQuitMessage(static_cast<int>(exitCode));
}
