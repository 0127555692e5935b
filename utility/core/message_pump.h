// The timed wait of an upgrade attempt: window messages are dispatched while it runs.
#pragma once

#include <windows.h>

// Dispatches the thread's window messages for Milliseconds, polling the queue
// continuously (no sleeping, no blocking). Elapsed time is measured on the tick
// counter in unsigned 32-bit arithmetic, so the wait has its full length when the
// counter wraps; it is tested before each poll, so nothing is taken once the time
// is up. A quit request taken meanwhile is placed in the queue again afterwards,
// so that the application's own loop still ends.
void PumpMessages(DWORD Milliseconds);
