// Hook that makes GlobalAlloc fail, for the callers' out-of-memory paths.
// Production code never calls it.
#pragma once

namespace win32 {

// While `failing` is true every GlobalAlloc returns NULL with ERROR_NOT_ENOUGH_MEMORY.
void SetGlobalAllocFailing(bool failing);

} // namespace win32
