#include "reflasher_harness.h"

#include "scratch_dir.h"
#include "vcl/ansi_text.h"
#include "vcl/program.h"
#include "vcl/test_seams.h"

#include <QTimer>

#include <gtest/gtest.h>

namespace testing_support {

int ReflasherRun::run(const std::filesystem::path &directory,
                      const std::function<void()> &whileRunning) {
  InDirectory inDirectory(directory);
  fake_nald::Nald().log = &log;
  vcl::SetEventObserver([this](TComponent &sender, const char *event) {
    log.push_back(sender.Name.get().str() + "." + event);
    if (onEvent)
      onEvent(sender, event);
  });
  vcl::SetMessageBoxObserver([this](QMessageBox &box) {
    boxes.push_back(ShownBox{vcl::FromQString(box.windowTitle()).str(),
                             vcl::FromQString(box.text()).str(), box.icon()});
    log.push_back("box: " + boxes.back().text);
    onBox(box);
  });

  QTimer step;
  step.setSingleShot(true);
  QObject::connect(&step, &QTimer::timeout, whileRunning);
  step.start(0);
  QTimer watchdog;
  watchdog.setSingleShot(true);
  QObject::connect(&watchdog, &QTimer::timeout, [this] {
    ADD_FAILURE() << "the program did not end; ending it";
    log.push_back("watchdog");
    if (Application != nullptr)
      Application->Terminate();
  });
  watchdog.start(60000);

  const int exitCode = vcl::RunProgram(&WinMain);

  vcl::SetEventObserver(nullptr);
  vcl::SetMessageBoxObserver(nullptr);
  fake_nald::Nald().log = nullptr;
  return exitCode;
}

std::vector<std::string> EventsAndCalls(const std::vector<std::string> &log) {
  std::vector<std::string> out;
  for (const std::string &entry : log)
    if (entry.rfind("box: ", 0) != 0)
      out.push_back(entry);
  return out;
}

} // namespace testing_support
