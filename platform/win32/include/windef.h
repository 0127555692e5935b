/* Basic types of the Windows API, with the platform's widths: DWORD and LONG are
 * 32 bits, WPARAM, LPARAM and LRESULT are pointer-sized. */
#ifndef WIN32_STANDIN_WINDEF_H
#define WIN32_STANDIN_WINDEF_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* Under C++ the functions get C linkage, so their names link unmangled and match what C callers
   declare. */
#define WIN32_EXTERN_C extern "C"
#else
#define WIN32_EXTERN_C
#endif

#define WINAPI
#define CALLBACK

/* BOOL is a plain int, so any nonzero value counts as true even though TRUE is 1. */
typedef int BOOL;
typedef unsigned char BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef unsigned int UINT;
typedef char CHAR;
typedef uintptr_t UINT_PTR;
typedef intptr_t INT_PTR;
typedef intptr_t LONG_PTR;
typedef uintptr_t ULONG_PTR;
/* WPARAM and LPARAM are as wide as a pointer, so either can carry a pointer or a socket number
   without losing bits. */
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;
typedef intptr_t LRESULT;
typedef void *LPVOID;
typedef void *HANDLE;
typedef const char *LPCSTR;
typedef char *LPSTR;
typedef BYTE *PBYTE;
typedef BYTE *LPBYTE;
typedef DWORD *LPDWORD;
typedef ULONG *PULONG;

/* Each handle type gets a struct of its own, so HWND, HICON and the rest are distinct pointer
   types that convert into one another only through a cast. */
#define DECLARE_HANDLE(name)                                                                       \
  struct name##__ {                                                                                \
    int unused;                                                                                    \
  };                                                                                               \
  typedef struct name##__ *name
DECLARE_HANDLE(HWND);
DECLARE_HANDLE(HINSTANCE);
DECLARE_HANDLE(HICON);
DECLARE_HANDLE(HBRUSH);
DECLARE_HANDLE(HMENU);
typedef HICON HCURSOR;
typedef HINSTANCE HMODULE;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef struct tagPOINT {
  LONG x;
  LONG y;
} POINT;

/* Packs a into the low and b into the high 16 bits, each masked first; MAKELONG(0x0001, 0x002A) is
   0x002A0001. DWORD_PTR is named before its typedef, which works because the macro expands only
   where it is used. */
#define MAKELONG(a, b)                                                                             \
  ((LONG)(((WORD)(((DWORD_PTR)(a)) & 0xffff)) | ((DWORD)((WORD)(((DWORD_PTR)(b)) & 0xffff))) << 16))
typedef ULONG_PTR DWORD_PTR;
/* LOWORD and HIWORD undo MAKELONG: for 0x002A0001, LOWORD gives 0x0001 and HIWORD gives 0x002A. */
#define LOWORD(l) ((WORD)(((DWORD_PTR)(l)) & 0xffff))
#define HIWORD(l) ((WORD)((((DWORD_PTR)(l)) >> 16) & 0xffff))

#endif
