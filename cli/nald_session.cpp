/*
 * Wraps the device library for one run. The constructor puts the chosen interfaces into
 * NALD_INTERFACE, creates a message-only window whose user data points back at the session, and
 * only then calls NALD_Init with that window and NotifyMessage. When the library posts
 * NotifyMessage, WindowProc finds the session through the user data and TakeReply fetches one
 * record for the handler set by OnReply. Records reach the handler only while DispatchUntil (or
 * DispatchFor) is pumping the thread's messages, so every wait of a run has to go through it.
 */
#include "nald_session.h"

#include "failure.h"
#include "signals.h"
#include "win32/event_source.h"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

constexpr const char *WindowClassName = "ReflasherCliNotify";
constexpr const char *Identification = "reflasher-cli";
// The library's notification: the number the window uses too.
constexpr UINT NotifyMessage = WM_USER + 701;
// The longest a wait sleeps before it looks for Ctrl-C again.
constexpr DWORD InterruptCheckMs = 50;

// Turns a NALD_Init result into a readable reason. Codes not listed keep the socket reason, and
// the raw number is always included, e.g. "(NALD_Init returned N): no network interface is up…".
std::string InitFailure(int32_t result) {
  const char *why = "its socket could not be opened";
  switch (result) {
  case NALD_ERR_UNSUPPORTED_VERSION:
    why = "the system's version is not supported";
    break;
  case NALD_ERR_ADAPTER_INFO:
    why = "the network interfaces could not be read";
    break;
  case NALD_ERR_NO_INTERFACE:
    why = "no network interface is up with an IPv4 address to search by";
    break;
  default:
    break;
  }
  return "the device library could not start (NALD_Init returned " + std::to_string(result) +
         "): " + why;
}

} // namespace

NaldSession::NaldSession(int keyMode, const std::vector<std::string> &interfaces) {
  // Joins the names with commas, so {"eth0", "eth1"} becomes "eth0,eth1" and an empty list becomes
  // "all". This must happen before NALD_Init, which reads the variable, and the overwrite flag
  // replaces any inherited value.
  std::string choice;
  for (const std::string &name : interfaces)
    choice += (choice.empty() ? "" : ",") + name;
  setenv("NALD_INTERFACE", choice.empty() ? "all" : choice.c_str(), 1);
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.lpszClassName = WindowClassName;
  RegisterClassA(&windowClass);          // fails harmlessly when a session before made it
  const HWND messageOnly = HWND_MESSAGE; // NOLINT(performance-no-int-to-ptr): a handle value
  window_ = CreateWindowExA(0, WindowClassName, "", 0, 0, 0, 0, 0, messageOnly, nullptr, nullptr,
                            nullptr);
  if (window_ == nullptr)
    throw Failure(ExitCode::LibraryFailure, "cannot create the library's notification window");
  // Set before NALD_Init so that any notification finds its session. The class can be neither
  // copied nor moved, so the stored pointer stays valid for the window's whole life.
  SetWindowLongPtrA(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  if (const int32_t result = NALD_Init(Identification, window_, NotifyMessage, keyMode);
      result != NALD_OK) {
    // A constructor that throws never runs its destructor, so the window is destroyed here
    // instead.
    DestroyWindow(window_);
    throw Failure(ExitCode::LibraryFailure, InitFailure(result));
  }
}

// The library is stopped before the window it was given is destroyed.
NaldSession::~NaldSession() {
  NALD_Terminate();
  DestroyWindow(window_);
}

int32_t NaldSession::Send(const NALD_REQUEST &request) {
  return NALD_SendData(&request);
}

LRESULT CALLBACK NaldSession::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == NotifyMessage) {
    // wParam 1: one record waits. The receive failure (-7) changes nothing: the
    // run goes on and ends by its waits.
    if (wParam == static_cast<WPARAM>(NALD_NOTIFY_RESPONSE)) {
      // The window's user data holds its session.
      const LONG_PTR data = GetWindowLongPtrA(window, GWLP_USERDATA);
      // Zero user data means no session is attached yet, and the notification is dropped.
      if (auto *session =
              reinterpret_cast<NaldSession *>(data)) // NOLINT(performance-no-int-to-ptr)
        session->TakeReply();
    }
    // NotifyMessage is consumed for every wParam, so notifications other than a waiting record are
    // not passed to DefWindowProcA.
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void NaldSession::TakeReply() {
  // Exactly one record is fetched per notification. If fetching fails or no handler is set, the
  // record is lost.
  NALD_RESPONSE reply;
  if (NALD_GetData(&reply) == NALD_OK && handler_)
    handler_(reply);
}

void NaldSession::DispatchUntil(DWORD milliseconds, const std::function<bool()> &done) {
  // Unsigned subtraction of tick counts stays correct when GetTickCount wraps around.
  const DWORD start = GetTickCount();
  for (;;) {
    // Each pass checks for an interrupt first, then `done`, then the deadline, and only then
    // handles one message. A zero timeout therefore still checks for an interrupt and asks `done`
    // once.
    ThrowIfInterrupted();
    if (done && done())
      return;
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= milliseconds)
      return;
    MSG msg;
    if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      // WM_QUIT is taken off the queue but does not end the wait; only the deadline or `done` ends
      // it.
      if (msg.message != WM_QUIT) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      continue;
    }
    // The sleep is capped at InterruptCheckMs so Ctrl-C is noticed within about 50 ms. For
    // example, with 1000 ms and 980 elapsed it sleeps min(20, 50) = 20.
    win32::WaitForMessage(static_cast<int>(std::min(milliseconds - elapsed, InterruptCheckMs)));
  }
}
