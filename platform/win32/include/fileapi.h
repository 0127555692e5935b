/* Opening a file and asking its size. */
#ifndef WIN32_STANDIN_FILEAPI_H
#define WIN32_STANDIN_FILEAPI_H

#include "windef.h"

#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#define OPEN_EXISTING 3
#define FILE_ATTRIBUTE_NORMAL 0x00000080UL
#define INVALID_HANDLE_VALUE ((HANDLE)(LONG_PTR)-1)
#define INVALID_FILE_SIZE ((DWORD)0xFFFFFFFF)

typedef void *LPSECURITY_ATTRIBUTES;

/* Opens an existing file for reading (the only use the system makes of it); any
 * other access or disposition fails with ERROR_NOT_SUPPORTED. The share mode,
 * security attributes, attributes and template are not used. Returns
 * INVALID_HANDLE_VALUE and sets the last error when the file cannot be opened:
 * ERROR_FILE_NOT_FOUND for a missing file, ERROR_PATH_NOT_FOUND for an empty name
 * or a missing folder, ERROR_ACCESS_DENIED for a folder or a file that may not be
 * read. The handle is neither null nor INVALID_HANDLE_VALUE. */
WIN32_EXTERN_C HANDLE WINAPI CreateFileA(LPCSTR lpFileName, DWORD dwDesiredAccess,
                                         DWORD dwShareMode,
                                         LPSECURITY_ATTRIBUTES lpSecurityAttributes,
                                         DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes,
                                         HANDLE hTemplateFile);
/* The low 32 bits of the file's size; the high 32 bits go to *lpFileSizeHigh when
 * it is not null. Sets the last error to NO_ERROR, so that a low part equal to
 * INVALID_FILE_SIZE can be told from a failure. For a handle that is not an open
 * file: INVALID_FILE_SIZE with ERROR_INVALID_HANDLE, *lpFileSizeHigh unchanged. */
WIN32_EXTERN_C DWORD WINAPI GetFileSize(HANDLE hFile, LPDWORD lpFileSizeHigh);
/* Closes a handle from CreateFileA. Any other value, a handle closed before
 * included, closes nothing and fails with ERROR_INVALID_HANDLE. */
WIN32_EXTERN_C BOOL WINAPI CloseHandle(HANDLE hObject);

#endif
