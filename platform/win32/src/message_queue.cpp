// Window classes, windows and the message queue.
//
// One queue serves the process: the system's code runs on one user-interface
// thread, and the library, the utility and the platform pieces all post into it.
// The queue is guarded by a mutex so that a post from another thread is safe; the
// locks are never held while a window procedure runs, so procedures may send,
// post and pump messages themselves (nesting).
#include <windows.h>

#include "registry.h"
#include "win32/event_source.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace {

// Each class keeps its name as given and its procedure; the map key is the lower-case name, so
// registration and lookup ignore case.
struct WindowClass {
  std::string name;
  WNDPROC proc = nullptr;
};

struct Window {
  WNDPROC proc = nullptr;
  LONG_PTR userData = 0;
};

// All queue, class and window state lives here behind one mutex; functions copy what they need out
// under the lock and call procedures only after releasing it.
struct State {
  std::mutex mutex;
  std::map<std::string, WindowClass> classes; // key: lower-case name
  std::map<HWND, Window> windows;
  // Handles start at 0x10000 and step by 4 (0x10000, 0x10004, ...), so they stay non-null and are
  // never handed out twice.
  std::uintptr_t nextHandle = 0x10000;
  std::deque<MSG> queue;
  // A quit request is a flag, not a queued message: a second PostQuitMessage before retrieval only
  // replaces the code, and one WM_QUIT is delivered.
  bool quitPosted = false;
  int quitCode = 0;
};

State &state() {
  static State s;
  return s;
}

// A null text yields an empty string; each char goes through unsigned char because tolower on a
// negative char is undefined.
std::string lowerCase(const char *text) {
  std::string out = text ? text : "";
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Holds the lock only for the lookup, so the caller can run the procedure unlocked and the
// procedure may re-enter this code.
WNDPROC procedureOf(HWND hWnd) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(hWnd);
  return it == s.windows.end() ? nullptr : it->second.proc;
}

// A null hWnd accepts messages for any window, including those posted with no window; a 0..0 range
// accepts every message, otherwise the range is inclusive.
bool matches(const MSG &msg, HWND hWnd, UINT min, UINT max) {
  if (hWnd != nullptr && msg.hwnd != hWnd)
    return false;
  if (min == 0 && max == 0)
    return true;
  return msg.message >= min && msg.message <= max;
}

// Takes the first message that passes the filter; WM_QUIT only once nothing else
// that passes the filter is waiting, as on the platform.
bool takeMessage(MSG *out, HWND hWnd, UINT min, UINT max, bool remove) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  auto it = std::find_if(s.queue.begin(), s.queue.end(),
                         [&](const MSG &m) { return matches(m, hWnd, min, max); });
  if (it != s.queue.end()) {
    *out = *it;
    if (remove)
      s.queue.erase(it);
    return true;
  }
  // WM_QUIT carries no window, so only a filter without a window can receive it.
  const bool quitPassesFilter =
      hWnd == nullptr && ((min == 0 && max == 0) || (WM_QUIT >= min && WM_QUIT <= max));
  if (s.quitPosted && quitPassesFilter) {
    *out = MSG{};
    out->message = WM_QUIT;
    out->wParam = static_cast<WPARAM>(s.quitCode);
    out->time = GetTickCount();
    // A peek without removal leaves the flag set, so the next GetMessage still returns the same
    // WM_QUIT.
    if (remove)
      s.quitPosted = false;
    return true;
  }
  return false;
}

} // namespace

namespace win32 {

// The quit flag is checked beside the queue because WM_QUIT is never stored in it; no filter
// applies, so this can be true while a filtered GetMessage would still wait.
bool MessageWaiting() {
  State &s = state();
  std::lock_guard lock(s.mutex);
  return !s.queue.empty() || s.quitPosted;
}

} // namespace win32

extern "C" {

ATOM WINAPI RegisterClassA(const WNDCLASSA *lpWndClass) {
  if (lpWndClass == nullptr || lpWndClass->lpszClassName == nullptr ||
      lpWndClass->lpfnWndProc == nullptr) {
    SetLastError(87 /* ERROR_INVALID_PARAMETER */);
    return 0;
  }
  State &s = state();
  std::lock_guard lock(s.mutex);
  std::string key = lowerCase(lpWndClass->lpszClassName);
  if (s.classes.count(key) != 0) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  s.classes[key] = WindowClass{lpWndClass->lpszClassName, lpWndClass->lpfnWndProc};
  // The atom comes from the class count: the first class gives 0xC001, the second 0xC002; the
  // count drops on unregister, so an atom can repeat.
  return static_cast<ATOM>(0xC000 + (s.classes.size() & 0x3FFF));
}

BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  // Existing windows keep working after their class goes, since each window holds its own copy of
  // the procedure.
  return s.classes.erase(lowerCase(lpClassName)) != 0 ? TRUE : FALSE;
}

HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle,
                            int X, int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu,
                            HINSTANCE hInstance, LPVOID lpParam) {
  HWND hWnd = nullptr;
  WNDPROC proc = nullptr;
  {
    State &s = state();
    std::lock_guard lock(s.mutex);
    auto it = s.classes.find(lowerCase(lpClassName));
    if (it == s.classes.end()) {
      SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
      return nullptr;
    }
    proc = it->second.proc;
    hWnd = reinterpret_cast<HWND>(
        s.nextHandle); // NOLINT(performance-no-int-to-ptr): a handle, never dereferenced
    s.nextHandle += 4; // handles are never reused, so a stale one stays unknown
    s.windows[hWnd] = Window{proc, 0};
  }
  CREATESTRUCTA create{lpParam,
                       hInstance,
                       hMenu,
                       hWndParent,
                       nHeight,
                       nWidth,
                       Y,
                       X,
                       static_cast<LONG>(dwStyle),
                       lpWindowName,
                       lpClassName,
                       dwExStyle};
  // A procedure that answers WM_CREATE with -1 gets WM_DESTROY and WM_NCDESTROY through
  // DestroyWindow, and the caller receives null.
  if (proc(hWnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(hWnd);
    return nullptr;
  }
  return hWnd;
}

BOOL WINAPI DestroyWindow(HWND hWnd) {
  WNDPROC proc = procedureOf(hWnd);
  if (proc == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // Both messages arrive while the window is still recorded, so the procedure can still read its
  // user data; the entry is erased only afterwards.
  proc(hWnd, WM_DESTROY, 0, 0);
  proc(hWnd, WM_NCDESTROY, 0, 0);
  State &s = state();
  std::lock_guard lock(s.mutex);
  s.windows.erase(hWnd);
  // Messages still queued for the window will never be dispatched.
  std::erase_if(s.queue, [hWnd](const MSG &m) { return m.hwnd == hWnd; });
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hWnd) {
  return procedureOf(hWnd) != nullptr ? TRUE : FALSE;
}

LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(hWnd);
  // Only GWLP_USERDATA is kept; an unknown handle sets ERROR_INVALID_WINDOW_HANDLE and any other
  // index sets 87. A zero result is ambiguous without GetLastError.
  if (it == s.windows.end() || nIndex != GWLP_USERDATA) {
    SetLastError(it == s.windows.end() ? ERROR_INVALID_WINDOW_HANDLE : 87);
    return 0;
  }
  LONG_PTR previous = it->second.userData;
  it->second.userData = dwNewLong;
  return previous;
}

LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex) {
  State &s = state();
  std::lock_guard lock(s.mutex);
  auto it = s.windows.find(hWnd);
  if (it == s.windows.end() || nIndex != GWLP_USERDATA) {
    SetLastError(it == s.windows.end() ? ERROR_INVALID_WINDOW_HANDLE : 87);
    return 0;
  }
  return it->second.userData;
}

LRESULT WINAPI DefWindowProcA(HWND, UINT, WPARAM, LPARAM) {
  return 0;
}

LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg, WPARAM wParam,
                               LPARAM lParam) {
  return lpPrevWndFunc != nullptr ? lpPrevWndFunc(hWnd, Msg, wParam, lParam) : 0;
}

// Sent messages skip the queue and run the procedure on the calling thread before returning.
LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  WNDPROC proc = procedureOf(hWnd);
  if (proc == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return proc(hWnd, Msg, wParam, lParam);
}

BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  {
    State &s = state();
    std::lock_guard lock(s.mutex);
    // A null hWnd posts a message for no window; GetMessageA can return it, but DispatchMessageA
    // drops it.
    if (hWnd != nullptr && s.windows.count(hWnd) == 0) {
      SetLastError(ERROR_INVALID_WINDOW_HANDLE);
      return FALSE;
    }
    // GetTickCount locks the tick base while the queue lock is held, so those two locks are always
    // taken in this order.
    s.queue.push_back(MSG{hWnd, Msg, wParam, lParam, GetTickCount(), POINT{0, 0}});
  }
  // The wake-up comes after the lock is released, so a GetMessageA blocked in process(-1) returns
  // and retries takeMessage.
  win32::CurrentEventSource().wakeUp();
  return TRUE;
}

void WINAPI PostQuitMessage(int nExitCode) {
  {
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.quitPosted = true;
    s.quitCode = nExitCode;
  }
  win32::CurrentEventSource().wakeUp();
}

// Blocks in process(-1) until a matching message exists; returns -1 for a null pointer and FALSE
// only for WM_QUIT.
BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax) {
  if (lpMsg == nullptr)
    return -1;
  while (!takeMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, true))
    win32::CurrentEventSource().process(-1);
  return lpMsg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax,
                         UINT wRemoveMsg) {
  if (lpMsg == nullptr)
    return FALSE;
  // One non-blocking pass lets pending events post their messages before the queue is inspected.
  win32::CurrentEventSource().process(0);
  return takeMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, (wRemoveMsg & PM_REMOVE) != 0)
             ? TRUE
             : FALSE;
}

// No character messages are produced; keyboard messages pass through unchanged.
BOOL WINAPI TranslateMessage(const MSG *) {
  return FALSE;
}

// Messages without a window are not dispatched and yield 0.
LRESULT WINAPI DispatchMessageA(const MSG *lpMsg) {
  if (lpMsg == nullptr || lpMsg->hwnd == nullptr)
    return 0;
  return SendMessageA(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}

} // extern "C"
