// The start of a regular DLL, shared by every such module. The static part of the
// class library that each DLL links (its module state and its load-time entry)
// calls these; nothing else does.
#pragma once

class AFX_MODULE_STATE;

namespace mfc {

// Runs when the DLL at `modulePath` has been loaded and its static objects made,
// with its module state current: names its application after the module file
// when it has no name, and runs its InitInstance (ExitInstance after a failure).
// Returns whether the module started.
bool StartDllModule(AFX_MODULE_STATE &module, const char *modulePath);

// The loader's answer to a DLL that did not start: the program does not start
// either. Writes a line to standard error and ends the process with exit code 1,
// before the program's main runs.
[[noreturn]] void AbandonProgramStart(const char *modulePath);

} // namespace mfc
