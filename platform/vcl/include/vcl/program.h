// The start and end of a program on the class library, around its WinMain: the
// application object is made before WinMain runs and released (with its forms)
// after it returns.
#pragma once

#include <windows.h>

using WinMainProc = int(WINAPI *)(HINSTANCE, HINSTANCE, LPSTR, int);

// The program's entry, written as on the platform.
int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

namespace vcl {

// Makes the QApplication (when there is none yet) and the global Application,
// calls winMain without command-line arguments, releases the Application and
// returns winMain's result.
int RunProgram(WinMainProc winMain);

} // namespace vcl
