/* Global memory blocks. Only fixed blocks are provided: the handle is the block's
 * address and needs no locking. */
#ifndef WIN32_STANDIN_GLOBALMEM_H
#define WIN32_STANDIN_GLOBALMEM_H

#include "windef.h"

typedef HANDLE HGLOBAL;
typedef size_t SIZE_T;

#define GMEM_FIXED 0x0000
#define GMEM_MOVEABLE 0x0002
#define GMEM_ZEROINIT 0x0040
#define GPTR (GMEM_FIXED | GMEM_ZEROINIT)

/* Returns the block, or NULL (last error ERROR_NOT_ENOUGH_MEMORY; ERROR_INVALID_PARAMETER
 * for GMEM_MOVEABLE, which is not provided). */
WIN32_EXTERN_C HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes);
/* Releases the block; returns NULL. */
WIN32_EXTERN_C HGLOBAL WINAPI GlobalFree(HGLOBAL hMem);

#endif
