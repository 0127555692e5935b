// The part of the class library that every regular DLL links statically: the
// module's own state and its load-time entry.
//
// Order at load, within the DLL:
//  1. (priority 101) the module state is made, with the module's string table;
//  2. (priority 102) it is made current, so that the module's application object
//     registers with it;
//  3. the module's own static objects are made, in the order of its sources;
//  4. this file's entry runs last, because this static part is linked after the
//     module's own objects: it runs the application's InitInstance and gives the
//     caller's module state back. When InitInstance fails the program ends before
//     its main runs (see mfc::AbandonProgramStart).
// Everything here has hidden visibility, so each DLL keeps its own.
#include <afxres.h>
#include <afxwin.h>

#include "mfc/dll_start.h"

#include <dlfcn.h>

// The module's string table, when its resource file has one.
extern "C" __attribute__((weak)) const AFX_STRING_RESOURCE afxModuleStringTable[];

namespace {

_AFX_DLL_MODULE_STATE afxModuleState __attribute__((init_priority(101))) (afxModuleStringTable);

AFX_MODULE_STATE *callerModuleState = nullptr;

__attribute__((constructor(102))) void EnterModuleForConstruction() {
  callerModuleState = AfxSetModuleState(&afxModuleState);
}

const char *modulePath() {
  Dl_info info{};
  if (dladdr(&afxModuleState, &info) != 0 && info.dli_fname != nullptr)
    return info.dli_fname;
  return "module";
}

__attribute__((constructor)) void ProcessAttach() {
  const bool started = mfc::StartDllModule(afxModuleState, modulePath());
  AfxSetModuleState(callerModuleState);
  if (!started)
    mfc::AbandonProgramStart(modulePath());
}

} // namespace

AFX_MODULE_STATE *AFXAPI AfxGetStaticModuleState() {
  return &afxModuleState;
}
