// The start of a regular DLL: its application object's InitInstance, and the end
// of the program when it fails.
#include <afxwin.h>

#include "mfc/dll_start.h"

#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

// "/path/libnald.so" names the module "nald", as "NALD.dll" would.
std::string moduleNameOf(const char *path) {
  std::string name = path != nullptr ? path : "";
  if (auto slash = name.rfind('/'); slash != std::string::npos)
    name.erase(0, slash + 1);
  if (auto dot = name.find('.'); dot != std::string::npos)
    name.erase(dot);
  if (name.rfind("lib", 0) == 0 && name.size() > 3)
    name.erase(0, 3);
  return name;
}

} // namespace

namespace mfc {

bool StartDllModule(AFX_MODULE_STATE &module, const char *modulePath) {
  CWinApp *app = module.m_pCurrentWinApp;
  if (app == nullptr) {
    std::fprintf(stderr, "%s: the module has no application object\n", modulePath);
    return false;
  }
  if (app->m_pszAppName == nullptr)
    app->SetAppName(moduleNameOf(modulePath));
  if (app->InitInstance())
    return true;
  app->ExitInstance();
  return false;
}

void AbandonProgramStart(const char *modulePath) {
  std::fprintf(stderr, "%s: the module could not be initialized; the program does not start\n",
               modulePath);
  std::fflush(stderr);
  _exit(1);
}

} // namespace mfc
