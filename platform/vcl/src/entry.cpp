// The process entry of a program on the class library: it runs the program's
// WinMain between the making and the release of the application object.
#include "vcl/program.h"

int main() {
  return vcl::RunProgram(&WinMain);
}
