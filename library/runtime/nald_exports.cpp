// The four exports. Each first makes the library's module state current and
// gives the caller's back on every way out.
#include "nald.h"
#include "nald_module.h"
#include "nald_socket.h"
#include "version_code.h"

#include <afxwin.h>

#include <new>
#include <string>

extern "C" {

NALD_API int32_t NALD_Init(const char *, HWND window, UINT message, int32_t keyMode) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  nald::LibraryState &library = nald::Library();
  if (library.socket)
    return NALD_ERR_SOCKET;
  library.notifyWindow = window;
  library.notifyMessage = message;
  library.keyMode = nald::KeyModeFromInitArgument(keyMode);

  const int version = nald::GetVersionCode();
  if (version == nald::kUnsupportedWindows)
    return NALD_ERR_UNSUPPORTED_VERSION;
  const int filled = version == nald::kWindows95
                         ? nald::FillTableFromAdapters(library.interfaceTable)
                         : nald::FillTableFromInterfaces(library.interfaceTable);
  if (filled != NALD_OK)
    return filled;

  // NALD_INTERFACE: the interfaces that requests leave by. Each interface that
  // cannot be used, and the outcome, is a line of the trace.
  const nald::InterfaceChoice choice = nald::ChooseInterfacesFromEnvironment();
  for (const std::string &note : choice.notes)
    OutputDebugStringA(("[NALD]" + note + "\n").c_str());
  if (!choice.byRoute && choice.interfaces.empty())
    return NALD_ERR_NO_INTERFACE;
  library.broadcastInterfaces = choice.interfaces;

  try {
    library.socket = std::make_unique<CNaldSocket>(library);
  } catch (const std::bad_alloc &) {
    return NALD_ERR_SOCKET;
  }
  if (!library.socket->Open()) {
    library.socket.reset();
    return NALD_ERR_SOCKET;
  }
  return NALD_OK;
}

NALD_API int32_t NALD_SendData(const NALD_REQUEST *request) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  CNaldSocket *socket = nald::Library().socket.get();
  if (socket == nullptr)
    return NALD_ERR_SOCKET;
  socket->request = request;
  const int result = socket->SendRequest();
  socket->request = nullptr;
  return result;
}

NALD_API int32_t NALD_GetData(NALD_RESPONSE *response) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  // Without a socket no record waits: destroying the socket emptied the queue.
  CNaldSocket *socket = nald::Library().socket.get();
  return socket != nullptr ? socket->TakeResponse(response) : NALD_ERR_NO_RESPONSE;
}

NALD_API int32_t NALD_Terminate(void) {
  AFX_MANAGE_STATE(AfxGetStaticModuleState());
  nald::LibraryState &library = nald::Library();
  if (library.socket) {
    library.socket->Close();
    library.socket.reset();
  }
  return NALD_OK;
}

} // extern "C"
