/*
 * Runs the utility's WinMain inside a test and records what happened. The constructor makes a
 * shell script named arp that appends its arguments to arp-calls.txt, and puts its directory first
 * on PATH. The destructor restores the saved PATH. run enters the given directory, attaches
 * observers that append events, boxes and library calls to the shared log, starts the test's step
 * and a 60-second watchdog, runs the program and then detaches the observers.
 */
#include "reflasher_harness.h"

#include "scratch_dir.h"
#include "vcl/ansi_text.h"
#include "vcl/program.h"
#include "vcl/test_seams.h"

#include <QAbstractButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace testing_support {

namespace {
constexpr const char *ArpRecordName = "arp-calls.txt";
} // namespace

ReflasherRun::ReflasherRun() {
  const std::string record = (tools_.path() / ArpRecordName).string();
  tools_.write("arp", "#!/bin/sh\necho \"$*\" >>'" + record + "'\n");
  std::filesystem::permissions(tools_.path() / "arp", std::filesystem::perms::owner_all);
  const char *path = std::getenv("PATH");
  previousPath_ = path != nullptr ? path : "/usr/bin:/bin";
  setenv("PATH", (tools_.path().string() + ":" + previousPath_).c_str(), 1);
}

ReflasherRun::~ReflasherRun() {
  setenv("PATH", previousPath_.c_str(), 1);
}

std::vector<std::string> ReflasherRun::arpCalls(size_t expected) const {
  // Rereads the whole file on each pass. After five seconds it returns what it has, possibly fewer
  // lines than expected, and the caller's check reports that.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::vector<std::string> calls;
  do {
    calls.clear();
    std::ifstream record(tools_.path() / ArpRecordName);
    for (std::string line; std::getline(record, line);)
      calls.push_back(line);
    if (calls.size() >= expected)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return calls;
}

int ReflasherRun::run(const std::filesystem::path &directory,
                      const std::function<void()> &whileRunning) {
  InDirectory inDirectory(directory);
  AttachLibraryCallLog(&log);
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
  // A zero-delay timer fires only after the message loop has started, so whileRunning finds the
  // window already created and shown.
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
  AttachLibraryCallLog(nullptr);
  return exitCode;
}

void Click(TButton *button) {
  qobject_cast<QAbstractButton *>(button->Widget())->click();
}

std::vector<std::string> EventsAndCalls(const std::vector<std::string> &log) {
  std::vector<std::string> out;
  // rfind with position 0 is a prefix test.
  for (const std::string &entry : log)
    if (entry.rfind("box: ", 0) != 0)
      out.push_back(entry);
  return out;
}

} // namespace testing_support
