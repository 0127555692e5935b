/* The version query: which system the program runs on. */
#ifndef WIN32_STANDIN_SYSINFOAPI_H
#define WIN32_STANDIN_SYSINFOAPI_H

#include "windef.h"

/* The caller sets dwOSVersionInfoSize to the record's size (148) before the call. */
typedef struct _OSVERSIONINFOA {
  DWORD dwOSVersionInfoSize;
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  CHAR szCSDVersion[128];
} OSVERSIONINFOA, *POSVERSIONINFOA, *LPOSVERSIONINFOA;

#define VER_PLATFORM_WIN32s 0
#define VER_PLATFORM_WIN32_WINDOWS 1
#define VER_PLATFORM_WIN32_NT 2

/* Fills the record. Fails (FALSE, last error ERROR_INSUFFICIENT_BUFFER) when the
 * size field is not the record's size; the record is then left as it was. */
WIN32_EXTERN_C BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation);

#endif
