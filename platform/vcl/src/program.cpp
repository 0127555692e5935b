#include "vcl/program.h"

#include "vcl/forms.h"

#include <QApplication>

#include <memory>

namespace vcl {

int RunProgram(WinMainProc winMain) {
  // The program reads no command-line arguments, so Qt sees none either.
  static int argc = 1;
  static char programName[] = "reflasher";
  static char *argv[] = {programName, nullptr};
  std::unique_ptr<QApplication> qt;
  if (QCoreApplication::instance() == nullptr)
    qt = std::make_unique<QApplication>(argc, argv);

  TApplication application;
  static char commandLine[] = "";
  constexpr int showDefault = 10; // SW_SHOWDEFAULT
  return winMain(nullptr, nullptr, commandLine, showDefault);
}

} // namespace vcl
