// A regular DLL on the class library stand-in, for the tests of how such a module
// starts: it records where its application object was made and where its
// InitInstance ran, and refuses to start when MFC_FIXTURE_REFUSE is set.
#include <afxres.h>
#include <afxwin.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#define IDP_FIXTURE_REFUSED 101

BEGIN_STRING_TABLE()
STRING_RESOURCE(IDP_FIXTURE_REFUSED, "The fixture module refused to start.")
END_STRING_TABLE()

namespace {

class CFixtureApp : public CWinApp {
public:
  CFixtureApp() : m_constructedInModule(AfxGetModuleState() == AfxGetStaticModuleState()) {}

  BOOL InitInstance() override {
    ++m_initCalls;
    m_initInModule = AfxGetModuleState() == AfxGetStaticModuleState();
    if (std::getenv("MFC_FIXTURE_REFUSE") != nullptr) {
      AfxMessageBox(IDP_FIXTURE_REFUSED);
      return FALSE;
    }
    return TRUE;
  }

  std::string report() const {
    const AFX_MODULE_STATE *module = AfxGetStaticModuleState();
    return "constructed-in-module=" + std::to_string(m_constructedInModule) +
           " init-in-module=" + std::to_string(m_initInModule) +
           " init-calls=" + std::to_string(m_initCalls) +
           " app-registered=" + std::to_string(module->m_pCurrentWinApp == this) +
           " app-name=" + (m_pszAppName != nullptr ? m_pszAppName : "(none)");
  }

private:
  bool m_constructedInModule;
  bool m_initInModule = false;
  int m_initCalls = 0;
};

CFixtureApp theApp;

} // namespace

extern "C" __attribute__((visibility("default"))) void FixtureReport(char *text, int size) {
  std::snprintf(text, static_cast<size_t>(size), "%s", theApp.report().c_str());
}
