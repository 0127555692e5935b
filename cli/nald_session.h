// libnald.so for one run: a message-only window receives the library's
// notification, and the waits of the run dispatch the thread's window messages,
// which serve the library's socket as well.
#pragma once

#include "nald.h"

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

class NaldSession {
public:
  using ReplyHandler = std::function<void(const NALD_RESPONSE &reply)>;

  // Starts the library (NALD_Init) with a message-only window of its own and key
  // mode `keyMode`, its requests going out by each of `interfaces` (none named:
  // by every interface that can broadcast). The library takes the choice from the
  // environment variable NALD_INTERFACE, which is set here for it. Throws Failure
  // (library failure) when it cannot start.
  NaldSession(int keyMode, const std::vector<std::string> &interfaces);
  // NALD_Terminate: the socket is closed and waiting records are dropped.
  ~NaldSession();
  NaldSession(const NaldSession &) = delete;
  NaldSession &operator=(const NaldSession &) = delete;

  // Called with each record the library hands out while messages are dispatched;
  // it may send requests of its own.
  void OnReply(ReplyHandler handler) { handler_ = std::move(handler); }

  // NALD_SendData; its result.
  int32_t Send(const NALD_REQUEST &request);

  // Dispatches the thread's window messages for `milliseconds`, measured on the
  // tick counter as the window's wait is. It sleeps while nothing arrives (a
  // process per device of a fleet costs no processor time while it waits) and
  // throws Interrupted soon after Ctrl-C or SIGTERM.
  void DispatchFor(DWORD milliseconds) { DispatchUntil(milliseconds, nullptr); }
  // The same, but returns as soon as `done` (asked after every message) holds.
  void DispatchUntil(DWORD milliseconds, const std::function<bool()> &done);

private:
  static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void TakeReply();

  HWND window_ = nullptr;
  ReplyHandler handler_;
};
