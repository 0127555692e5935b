// One upgrade through the utility's real window, run whole in this process (the
// program's WinMain on Qt's offscreen platform unless QT_QPA_PLATFORM says
// otherwise), against a device that bench/tftp_throughput started: the password
// is typed, Upgrade is clicked, and the upload runs with its work event, bar
// repaint and percentage text for every block and the window's messages
// processed after every datagram, exactly as an operator's would.
//
//   window_upload_driver IMAGE DEVICE_IP PASSWORD
//
// The program runs in a temporary directory holding its settings file (naming
// IMAGE) and note files; an "arp" that does nothing stands first on the search
// path, so the attempt's "arp -d" leaves the system alone.
//
// Prints one line of key=value pairs: seconds (the click handler, from the click
// to its return: device search, 500 ms wait, upload), work_seconds (the first
// work event to the end of work, the time that tftp_put_driver reports under the
// same name), blocks, percent (the text shown at the end), finished (1 when the
// finished view came up) and peak_rss_kib (VmHWM after the run). Exit code 0 when
// the finished view came up without any message box, 1 otherwise (the boxes'
// texts go to standard error), 2 on bad arguments.
#include "main_form.h"
#include "peak_resident.h"
#include "vcl/ansi_text.h"
#include "vcl/program.h"
#include "vcl/test_seams.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

void WriteText(const fs::path &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Stands between the TFTP client and the window's own handlers, which it calls
// unchanged, and notes when the work began and ended.
struct WorkClock {
  void Work(TObject *sender, TWorkMode mode, int count) {
    if (blocks++ == 0)
      first = Clock::now();
    Form1->tftp1Work(sender, mode, count);
  }
  void WorkEnd(TObject *sender, TWorkMode mode) {
    end = Clock::now();
    Form1->tftp1WorkEnd(sender, mode);
  }

  Clock::time_point first;
  Clock::time_point end;
  long blocks = 0;
};

// A temporary directory, removed with its contents at the end.
class TempDirectory {
public:
  TempDirectory() {
    std::string pattern = (fs::temp_directory_path() / "window-upload-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category(), "mkdtemp");
    path_ = pattern;
  }
  ~TempDirectory() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDirectory(const TempDirectory &) = delete;
  TempDirectory &operator=(const TempDirectory &) = delete;
  const fs::path &path() const { return path_; }

private:
  fs::path path_;
};

} // namespace

namespace {

int Run(int argc, char **argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s IMAGE DEVICE_IP PASSWORD\n", argv[0]);
    return 2;
  }
  const fs::path image = fs::absolute(argv[1]);
  const std::string deviceIp = argv[2];
  const std::string password = argv[3];
  setenv("QT_QPA_PLATFORM", "offscreen", 0);

  TempDirectory dir;
  WriteText(dir.path() / "FTPUPG.ini",
            "[Data]\r\nIP=" + deviceIp + "\r\nPath=" + image.string() + "\r\nVer=Ver. 1.3.2\r\n");
  WriteText(dir.path() / "note1.txt", "Type the password and press Upgrade.\r\n");
  WriteText(dir.path() / "note2.txt", "Upgrade complete.\r\n");
  WriteText(dir.path() / "arp", "#!/bin/sh\nexit 0\n");
  fs::permissions(dir.path() / "arp", fs::perms::owner_all);
  const char *path = std::getenv("PATH");
  setenv("PATH", (dir.path().string() + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(),
         1);
  fs::current_path(dir.path());

  // The toolkit's application first, so that the click can be timed on it; the
  // program's start finds it and makes no other. Qt sees no arguments, as in
  // the utility.
  int qtArgc = 1;
  char *qtArgv[] = {argv[0], nullptr};
  QApplication qt(qtArgc, qtArgv);

  std::vector<std::string> boxes;
  vcl::SetMessageBoxObserver([&boxes](QMessageBox &box) {
    boxes.push_back(vcl::FromQString(box.text()).str());
    box.done(0);
  });

  WorkClock clock;
  Clock::duration clickSeconds{};
  std::string percent;
  bool finished = false;
  QTimer step;
  step.setSingleShot(true);
  QObject::connect(&step, &QTimer::timeout, [&] {
    Form1->tftp1->OnWork = TWorkEvent(&clock, &WorkClock::Work);
    Form1->tftp1->OnWorkEnd = TWorkEndEvent(&clock, &WorkClock::WorkEnd);
    Form1->leIP->Text = AnsiString(deviceIp);
    Form1->lePW->Text = AnsiString(password);
    const auto clicked = Clock::now();
    qobject_cast<QAbstractButton *>(Form1->btUpgrade->Widget())->click();
    clickSeconds = Clock::now() - clicked;
    percent = Form1->stPer->Caption.get().str();
    finished = Form1->btFinish->Visible;
    Form1->Close();
  });
  step.start(0);
  vcl::RunProgram(&WinMain);
  vcl::SetMessageBoxObserver(nullptr);

  std::printf("seconds=%.6f work_seconds=%.6f blocks=%ld percent=%s finished=%d "
              "peak_rss_kib=%ld\n",
              Seconds(clickSeconds), clock.blocks > 0 ? Seconds(clock.end - clock.first) : 0.0,
              clock.blocks, percent.c_str(), finished ? 1 : 0, PeakResidentKiB());
  for (const std::string &text : boxes)
    std::fprintf(stderr, "%s: message box: %s\n", argv[0], text.c_str());
  return finished && boxes.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char **argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception &e) {
    std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
    return 1;
  }
}
