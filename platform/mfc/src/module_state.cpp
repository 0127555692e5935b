// Module states and the calling thread's current one.
#include <afxwin.h>

#include "mfc/test_seams.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace {

// Kept per thread; null means the program's state, either because the thread never set one or
// because its state was destroyed.
thread_local AFX_MODULE_STATE *currentState = nullptr;

struct Observer {
  std::mutex mutex;
  std::function<void(AFX_MODULE_STATE *, AFX_MODULE_STATE *)> callback;
  // Lets AfxSetModuleState skip the lock whenever no observer is installed.
  std::atomic<bool> installed{false};
};

Observer &observer() {
  static Observer o;
  return o;
}

} // namespace

namespace mfc {

void SetModuleStateObserver(
    std::function<void(AFX_MODULE_STATE *previous, AFX_MODULE_STATE *next)> callback) {
  Observer &o = observer();
  std::lock_guard lock(o.mutex);
  o.installed = static_cast<bool>(callback);
  o.callback = std::move(callback);
}

} // namespace mfc

AFX_MODULE_STATE::AFX_MODULE_STATE(BOOL bDLL, const AFX_STRING_RESOURCE *strings)
    : m_bDLL(bDLL), m_pStringTable(strings) {}

AFX_MODULE_STATE::~AFX_MODULE_STATE() {
  // A thread must not go on using a state that no longer exists.
  if (currentState == this)
    currentState = nullptr;
}

AFX_MODULE_STATE *AFXAPI AfxGetAppModuleState() {
  // Created on the first call, so it already exists when a DLL's static objects ask for the
  // current state.
  static AFX_MODULE_STATE programState(FALSE);
  return &programState;
}

AFX_MODULE_STATE *AFXAPI AfxGetModuleState() {
  return currentState != nullptr ? currentState : AfxGetAppModuleState();
}

// Returns the state that was current (the program's when none was set), so passing it back later
// restores the same state. A null pNewState makes the program's state current again, and the
// observer is told about the program's state.
AFX_MODULE_STATE *AFXAPI AfxSetModuleState(AFX_MODULE_STATE *pNewState) {
  AFX_MODULE_STATE *previous = AfxGetModuleState();
  currentState = pNewState;
  Observer &o = observer();
  if (o.installed) {
    std::function<void(AFX_MODULE_STATE *, AFX_MODULE_STATE *)> callback;
    {
      std::lock_guard lock(o.mutex);
      callback = o.callback;
    }
    // The observer runs outside the lock, so it may set a state or install another observer.
    if (callback)
      callback(previous, AfxGetModuleState());
  }
  return previous;
}
