// A program linked with the fixture module: prints that main ran, what the module
// recorded, and whether the program's own module state is current again.
#include <afxwin.h>

#include <cstdio>

extern "C" void FixtureReport(char *text, int size);

int main() {
  char report[256];
  FixtureReport(report, sizeof report);
  std::printf("main ran\n%s\nprogram-state-current=%d\n", report,
              AfxGetModuleState() == AfxGetAppModuleState());
  return 0;
}
