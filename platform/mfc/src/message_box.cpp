// Message boxes of the class library, and the modules' string resources.
#include <afxwin.h>

#include "mfc/message_box_hook.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

namespace {

// Holds the installed hook and the mutex that guards it; hook() creates it on first use, so a hook
// can be set before other statics are made.
struct Hook {
  std::mutex mutex;
  mfc::MessageBoxHook hook;
};

Hook &hook() {
  static Hook h;
  return h;
}

} // namespace

namespace mfc {

void SetMessageBoxHook(MessageBoxHook newHook) {
  Hook &h = hook();
  std::lock_guard lock(h.mutex);
  h.hook = std::move(newHook);
}

} // namespace mfc

// Scans the current module's table in order up to its null-text entry; the first entry with the id
// wins, and a module without a table finds nothing.
LPCTSTR AFXAPI AfxLoadString(UINT nID) {
  for (const AFX_STRING_RESOURCE *entry = AfxGetModuleState()->m_pStringTable;
       entry != nullptr && entry->lpszText != nullptr; ++entry)
    if (entry->nID == nID)
      return entry->lpszText;
  return nullptr;
}

// Copies the hook under the lock but calls it outside the lock, so the hook may show another box
// or install a new hook without deadlocking. A missing application name gives an empty caption.
int AFXAPI AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT) {
  const AFX_MODULE_STATE *module = AfxGetModuleState();
  const char *caption = module->m_lpszCurrentAppName != nullptr ? module->m_lpszCurrentAppName : "";
  const char *text = lpszText != nullptr ? lpszText : "";
  mfc::MessageBoxHook show;
  {
    Hook &h = hook();
    std::lock_guard lock(h.mutex);
    show = h.hook;
  }
  if (show)
    return show(text, caption, nType);
  std::fprintf(stderr, "%s: %s\n", caption, text);
  std::fflush(stderr);
  return IDOK;
}

int AFXAPI AfxMessageBox(UINT nIDPrompt, UINT nType, UINT nIDHelp) {
  LPCTSTR text = AfxLoadString(nIDPrompt);
  // Returns 0 rather than IDOK when the current module has no such string.
  if (text == nullptr)
    return 0; // no such resource: nothing to show
  return AfxMessageBox(text, nType, nIDHelp);
}
