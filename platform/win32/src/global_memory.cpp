// Global memory: fixed blocks from the C library's heap.
#include <windows.h>

#include "win32/memory_seams.h"

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<bool> allocationsFail{false};

} // namespace

namespace win32 {

void SetGlobalAllocFailing(bool failing) {
  allocationsFail = failing;
}

} // namespace win32

extern "C" {

HGLOBAL WINAPI GlobalAlloc(UINT uFlags, SIZE_T dwBytes) {
  if ((uFlags & GMEM_MOVEABLE) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER); // movable blocks (and GlobalLock) are not provided
    return nullptr;
  }
  if (allocationsFail) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // A block of 0 bytes is still a distinct block that GlobalFree accepts.
  const SIZE_T size = dwBytes == 0 ? 1 : dwBytes;
  void *block = (uFlags & GMEM_ZEROINIT) != 0 ? std::calloc(1, size) : std::malloc(size);
  if (block == nullptr)
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return block;
}

HGLOBAL WINAPI GlobalFree(HGLOBAL hMem) {
  std::free(hMem);
  return nullptr;
}

} // extern "C"
