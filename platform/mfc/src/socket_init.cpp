// Starting Windows Sockets for a module.
#include <afxsock.h>

#include "win32/event_source.h"

#include <unistd.h>

BOOL AFXAPI AfxSocketInit(WSADATA *) {
  // The notification machinery of the sockets layer (its wake-up descriptor)...
  win32::CurrentEventSource();
  // ...and room for a socket beside it.
  const int probe = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (probe < 0)
    return FALSE;
  ::close(probe);
  return TRUE;
}
