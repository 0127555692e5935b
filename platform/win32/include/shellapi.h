/* Starting a program through the shell. */
#ifndef WIN32_STANDIN_SHELLAPI_H
#define WIN32_STANDIN_SHELLAPI_H

#include "windef.h"

/* Starts lpFile with lpParameters and returns without waiting for it; the
 * program is never the caller's child, so nothing is left for the caller to reap.
 * Only the verb "open" (in any letter case) is known; a null or empty verb means
 * "open" too. The program is looked up on PATH as execvp does; a name ending in
 * ".exe" (any letter case) that is not found is started without that ending, so
 * "arp.exe" starts the system's arp. lpParameters is split into arguments at
 * blanks; double quotes group blanks into one argument, \" is a quote. A
 * non-empty lpDirectory becomes the program's working directory. The program runs
 * hidden: its standard input, output and error are /dev/null, and it inherits
 * none of the caller's other descriptors. nShowCmd and hwnd are not used.
 * The result is greater than 32 when the program was started. Otherwise it is
 * SE_ERR_NOASSOC (unknown verb), SE_ERR_FNF (no such program), SE_ERR_PNF (no
 * such working directory), SE_ERR_ACCESSDENIED (not executable) or SE_ERR_OOM (no
 * process could be made); the last error is set to the same number. */
WIN32_EXTERN_C HINSTANCE WINAPI ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile,
                                              LPCSTR lpParameters, LPCSTR lpDirectory,
                                              int nShowCmd);

#define SE_ERR_FNF 2
#define SE_ERR_PNF 3
#define SE_ERR_ACCESSDENIED 5
#define SE_ERR_OOM 8
#define SE_ERR_NOASSOC 31

#endif
