/* Window classes, windows and the thread's message queue. */
#ifndef WIN32_STANDIN_WINUSER_H
#define WIN32_STANDIN_WINUSER_H

#include "windef.h"

/* The procedure that a window class names receives every message sent or dispatched to the window. */
typedef LRESULT(CALLBACK *WNDPROC)(HWND, UINT, WPARAM, LPARAM);

/* A queued message as GetMessageA and PeekMessageA hand it out. */
typedef struct tagMSG {
  HWND hwnd;
  UINT message;
  WPARAM wParam;
  LPARAM lParam;
  DWORD time;
  POINT pt;
} MSG, *LPMSG;

typedef struct tagWNDCLASSA {
  UINT style;
  WNDPROC lpfnWndProc;
  int cbClsExtra;
  int cbWndExtra;
  HINSTANCE hInstance;
  HICON hIcon;
  HCURSOR hCursor;
  HBRUSH hbrBackground;
  LPCSTR lpszMenuName;
  LPCSTR lpszClassName;
} WNDCLASSA;

/* The fields run in the platform's order, which lists size and position in reverse of
   CreateWindowExA's X, Y, nWidth, nHeight parameters, so they must not be reordered. */
typedef struct tagCREATESTRUCTA {
  LPVOID lpCreateParams;
  HINSTANCE hInstance;
  HMENU hMenu;
  HWND hwndParent;
  int cy;
  int cx;
  int y;
  int x;
  LONG style;
  LPCSTR lpszName;
  LPCSTR lpszClass;
  DWORD dwExStyle;
} CREATESTRUCTA;

typedef WORD ATOM;

/* The value -3 is widened through INT_PTR, so the handle has every high bit set
   (0xFFFFFFFFFFFFFFFD on a 64-bit build) rather than being the small number 0xFFFFFFFD. */
#define HWND_MESSAGE ((HWND)(INT_PTR)-3)

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_CLOSE 0x0010
#define WM_QUIT 0x0012
#define WM_NCCREATE 0x0081
#define WM_NCDESTROY 0x0082
/* Messages that an application defines for itself take numbers from here up. */
#define WM_USER 0x0400

#define SW_HIDE 0
#define SW_SHOWNORMAL 1
#define SW_SHOW 5

/* PM_NOREMOVE lets PeekMessageA look at a message and leave it queued; PM_REMOVE takes it out. */
#define PM_NOREMOVE 0x0000
#define PM_REMOVE 0x0001

/* Negative index that selects the window's own pointer-sized user value for SetWindowLongPtrA and
   GetWindowLongPtrA. */
#define GWLP_USERDATA (-21)

/* The window manager's error codes sit here, beside the functions that leave them as the last
   error. */
#define ERROR_INVALID_WINDOW_HANDLE 1400L
#define ERROR_CLASS_ALREADY_EXISTS 1410L
#define ERROR_CANNOT_FIND_WND_CLASS 1407L

WIN32_EXTERN_C ATOM WINAPI RegisterClassA(const WNDCLASSA *lpWndClass);
WIN32_EXTERN_C BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);
WIN32_EXTERN_C HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName,
                                           DWORD dwStyle, int X, int Y, int nWidth, int nHeight,
                                           HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                                           LPVOID lpParam);
WIN32_EXTERN_C BOOL WINAPI DestroyWindow(HWND hWnd);
WIN32_EXTERN_C BOOL WINAPI IsWindow(HWND hWnd);
WIN32_EXTERN_C LONG_PTR WINAPI SetWindowLongPtrA(HWND hWnd, int nIndex, LONG_PTR dwNewLong);
WIN32_EXTERN_C LONG_PTR WINAPI GetWindowLongPtrA(HWND hWnd, int nIndex);
WIN32_EXTERN_C LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WIN32_EXTERN_C LRESULT WINAPI CallWindowProcA(WNDPROC lpPrevWndFunc, HWND hWnd, UINT Msg,
                                              WPARAM wParam, LPARAM lParam);
WIN32_EXTERN_C LRESULT WINAPI SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WIN32_EXTERN_C BOOL WINAPI PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
WIN32_EXTERN_C void WINAPI PostQuitMessage(int nExitCode);
WIN32_EXTERN_C BOOL WINAPI GetMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin,
                                       UINT wMsgFilterMax);
WIN32_EXTERN_C BOOL WINAPI PeekMessageA(LPMSG lpMsg, HWND hWnd, UINT wMsgFilterMin,
                                        UINT wMsgFilterMax, UINT wRemoveMsg);
WIN32_EXTERN_C BOOL WINAPI TranslateMessage(const MSG *lpMsg);
WIN32_EXTERN_C LRESULT WINAPI DispatchMessageA(const MSG *lpMsg);

#endif
