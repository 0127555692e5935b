// libFuzzer target: the form-description reader on arbitrary text. Each input is parsed
// and applied to a new form of the utility's class (described_form.h) on Qt's offscreen
// platform: components made and placed, properties set, fields filled, handlers bound,
// pictures loaded from a folder of tiny pictures of each kind. A description that the
// reader refuses must end in one of the class library's exceptions; anything else that
// escapes, and whatever the sanitizers see, is a finding.
#include "described_form.h"
#include "vcl/form_reader.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

// Made once and kept for the whole run.
QApplication *qtApplication = nullptr;
TApplication *application = nullptr;
QTemporaryDir *pictures = nullptr;

void Require(bool holds, const char *what) {
  if (!holds) {
    std::fprintf(stderr, "form_reader: %s\n", what);
    std::abort();
  }
}

// Qt's warnings about odd but valid settings (huge sizes, unknown fonts) would bury
// libFuzzer's output; fatal messages still end the run.
void QuietMessages(QtMsgType type, const QMessageLogContext &, const QString &message) {
  if (type == QtFatalMsg) {
    std::fprintf(stderr, "form_reader: Qt: %s\n", qPrintable(message));
    std::abort();
  }
}

// The pictures that the utility's description names, 2 by 2 pixels each.
void MakePictures() {
  pictures = new QTemporaryDir();
  Require(pictures->isValid(), "cannot make the picture folder");
  QImage image(2, 2, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  const QDir folder(pictures->path());
  Require(image.save(folder.filePath(QStringLiteral("background.jpg")), "jpeg") &&
              image.save(folder.filePath(QStringLiteral("progress.bmp")), "bmp") &&
              image.save(folder.filePath(QStringLiteral("reflasher.ico")), "ico"),
          "cannot write the pictures");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(QuietMessages);
  qtApplication = new QApplication(*argc, *argv);
  application = new TApplication(nullptr);
  MakePictures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string_view description(reinterpret_cast<const char *>(data), size);
  auto *form = new TForm1(application);
  try {
    vcl::ReadFormDescription(*form, description, QStringLiteral("fuzz.dfm"), pictures->path());
  } catch (const Exception &) {
    // A refused description: what the reader raises for text it does not take.
  }
  form->Free();
  QCoreApplication::processEvents();
  return 0;
}
