/* Kernel services: tick counter, debugger output, last error. */
#ifndef WIN32_STANDIN_WINBASE_H
#define WIN32_STANDIN_WINBASE_H

#include "windef.h"

WIN32_EXTERN_C DWORD WINAPI GetTickCount(void);
WIN32_EXTERN_C void WINAPI OutputDebugStringA(LPCSTR lpOutputString);
WIN32_EXTERN_C DWORD WINAPI GetLastError(void);
WIN32_EXTERN_C void WINAPI SetLastError(DWORD dwErrCode);

#endif
