// Command targets and the application object.
#include <afxwin.h>

const AFX_MSGMAP *CCmdTarget::GetMessageMap() const {
  return GetThisMessageMap();
}

// The chain of base maps ends here, because the base map function is null.
const AFX_MSGMAP *CCmdTarget::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, 0, nullptr}};
  static const AFX_MSGMAP messageMap = {nullptr, &entries[0]};
  return &messageMap;
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCTSTR lpszAppName) : m_pModuleState(AfxGetModuleState()) {
  // Registers with whatever state is current now; for a regular DLL that is its own module's
  // state, made current before the DLL's static objects.
  m_pModuleState->m_pCurrentWinApp = this;
  if (lpszAppName != nullptr)
    SetAppName(lpszAppName);
}

CWinApp::~CWinApp() {
  // Unregisters only while it is still the module's application, so that an application object
  // created later keeps its registration.
  if (m_pModuleState->m_pCurrentWinApp == this) {
    m_pModuleState->m_pCurrentWinApp = nullptr;
    m_pModuleState->m_lpszCurrentAppName = nullptr;
  }
}

// The module state and m_pszAppName both point into m_appName, so they change with every call and
// dangle once the object is gone.
void CWinApp::SetAppName(const std::string &name) {
  m_appName = name;
  m_pszAppName = m_appName.c_str();
  m_pModuleState->m_lpszCurrentAppName = m_pszAppName;
}

BOOL CWinApp::InitInstance() {
  return TRUE;
}

int CWinApp::ExitInstance() {
  return 0;
}

CWinApp *AFXAPI AfxGetApp() {
  // Null when the current module has no application object.
  return AfxGetModuleState()->m_pCurrentWinApp;
}
