// Module states: which module (the program, or one of its regular DLLs) the code
// that runs now belongs to. Each module has its own state with its application
// object and its resources; an export of a regular DLL makes its module's state
// current on entry and restores the caller's on every way out.
#pragma once

#include <windows.h>

#define AFXAPI

class CWinApp;

// One string resource of a module: its id and text.
struct AFX_STRING_RESOURCE {
  UINT nID;
  const char *lpszText;
};

class AFX_MODULE_STATE {
public:
  // `strings`: the module's string table, ended by an entry with a null text.
  explicit AFX_MODULE_STATE(BOOL bDLL, const AFX_STRING_RESOURCE *strings = nullptr);
  virtual ~AFX_MODULE_STATE();
  AFX_MODULE_STATE(const AFX_MODULE_STATE &) = delete;
  AFX_MODULE_STATE &operator=(const AFX_MODULE_STATE &) = delete;

  CWinApp *m_pCurrentWinApp = nullptr;
  const char *m_lpszCurrentAppName = nullptr;
  BOOL m_bDLL;
  const AFX_STRING_RESOURCE *m_pStringTable;
};

// The state of a regular DLL that uses the shared class library. Each such DLL
// holds one, made before any other static object of the DLL.
class _AFX_DLL_MODULE_STATE : public AFX_MODULE_STATE {
public:
  explicit _AFX_DLL_MODULE_STATE(const AFX_STRING_RESOURCE *strings)
      : AFX_MODULE_STATE(TRUE, strings) {}
};

// The calling thread's current module state (the program's until something
// makes another current).
AFX_MODULE_STATE *AFXAPI AfxGetModuleState();
// Makes `pNewState` current for the calling thread; returns the previous one.
AFX_MODULE_STATE *AFXAPI AfxSetModuleState(AFX_MODULE_STATE *pNewState);
// The program's own module state.
AFX_MODULE_STATE *AFXAPI AfxGetAppModuleState();
// The module state of the module that calls it (each regular DLL has its own
// definition, linked in from the static part of the class library).
AFX_MODULE_STATE *AFXAPI AfxGetStaticModuleState();

// Makes a module state current for its lifetime and restores the previous one
// when it ends, whichever way the scope is left.
class AFX_MAINTAIN_STATE2 {
public:
  explicit AFX_MAINTAIN_STATE2(AFX_MODULE_STATE *pModuleState)
      : m_pPrevModuleState(AfxSetModuleState(pModuleState)) {}
  ~AFX_MAINTAIN_STATE2() { AfxSetModuleState(m_pPrevModuleState); }
  AFX_MAINTAIN_STATE2(const AFX_MAINTAIN_STATE2 &) = delete;
  AFX_MAINTAIN_STATE2 &operator=(const AFX_MAINTAIN_STATE2 &) = delete;

private:
  AFX_MODULE_STATE *m_pPrevModuleState;
};

#define AFX_MANAGE_STATE(p) AFX_MAINTAIN_STATE2 _ctlState(p)
