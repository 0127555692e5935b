// Internal links between the parts of the stand-in.
#pragma once

namespace win32 {

// True when a posted message or a quit request waits in the queue.
bool MessageWaiting();

} // namespace win32
