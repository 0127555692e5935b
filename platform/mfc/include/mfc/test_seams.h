// Hooks that tests use to watch the class library or put it into states that are
// hard to reach otherwise. Production code never calls them.
#pragma once

#include <functional>

class AFX_MODULE_STATE;

namespace mfc {

// Called on every change of the current module state (AfxSetModuleState), with
// the state left and the state made current. An empty function removes it.
void SetModuleStateObserver(
    std::function<void(AFX_MODULE_STATE *previous, AFX_MODULE_STATE *next)> observer);

// While wsaError is not 0, every CAsyncSocket::SendTo fails with it and sends
// nothing (for instance WSAEWOULDBLOCK, which a datagram socket rarely reports).
void SetSendToError(int wsaError);

} // namespace mfc
