// The library's static objects, made at load in this order after the module state
// (which the class library makes first): the application object, then the
// library's state with the empty response queue and the empty interface table.
// They are destroyed in the opposite order at unload.
#include "nald_module.h"

#include "nald_app.h"
#include "nald_socket.h"

namespace {

CNaldApp theApp;

// Unloading does not stop a started socket: a caller stops it with
// NALD_Terminate before. At unload the platform's windows and socket registry
// may already be gone, so a socket still there is left alone.
struct ProcessLibraryState : nald::LibraryState {
  ~ProcessLibraryState() { static_cast<void>(socket.release()); }
};

ProcessLibraryState theLibrary;

} // namespace

namespace nald {

LibraryState &Library() {
  return theLibrary;
}

} // namespace nald
