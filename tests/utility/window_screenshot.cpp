// Renders Reflasher's window, as it first appears, to a PNG file with a window
// frame around it. Run it in a directory with FTPUPG.ini and the note files;
// the library is a fake that starts. Usage: reflasher_screenshot OUTPUT.png
#include "main_form.h"
#include "vcl/program.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTimer>

#include <cstdio>

namespace {

// The client area inside a window frame: a border and a caption bar with the
// window's icon, its caption and the minimise, maximise and close boxes.
QImage framed(QWidget &window) {
  const QPixmap client = window.grab();
  const int border = TForm::FrameWidth / 2;
  const int caption = TForm::FrameHeight - TForm::FrameWidth;
  QImage image(client.width() + 2 * border, client.height() + caption + 2 * border,
               QImage::Format_RGB32);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);

  const QColor frameDark(40, 35, 78);
  const QColor frameLight(96, 88, 156);
  QLinearGradient bar(0, 0, image.width(), 0);
  bar.setColorAt(0, frameDark);
  bar.setColorAt(1, frameLight);
  painter.fillRect(image.rect(), bar);

  const QRect titleRect(border, border, client.width(), caption);
  window.windowIcon().paint(&painter, QRect(titleRect.left() + 2, titleRect.top() + 1, 16, 16));
  QFont titleFont = window.font();
  titleFont.setBold(true);
  painter.setFont(titleFont);
  painter.setPen(Qt::white);
  painter.drawText(titleRect.adjusted(22, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                   window.windowTitle());

  // The caption boxes: minimise, maximise, close.
  const QStyle::StandardPixmap glyphs[] = {
      QStyle::SP_TitleBarMinButton, QStyle::SP_TitleBarMaxButton, QStyle::SP_TitleBarCloseButton};
  int right = titleRect.right() - 1;
  for (int i = 2; i >= 0; --i) {
    const QRect box(right - 15, titleRect.top() + 2, 16, 14);
    painter.setPen(QColor(30, 26, 60));
    painter.setBrush(QColor(212, 208, 200));
    painter.drawRoundedRect(box, 2, 2);
    window.style()->standardIcon(glyphs[i]).paint(&painter, box.adjusted(2, 1, -2, -1));
    right -= i == 2 ? 18 : 16;
  }
  painter.drawPixmap(border, border + caption, client);
  return image;
}

QString outputPath;
bool saved = false;

int WINAPI Screenshot(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  QTimer::singleShot(0, [] {
    saved = framed(*Form1->Widget()).save(outputPath, "PNG");
    Form1->Close();
  });
  return WinMain(instance, previous, commandLine, show);
}

} // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  outputPath = QString::fromLocal8Bit(argv[1]);
  vcl::RunProgram(&Screenshot);
  if (!saved) {
    std::fprintf(stderr, "%s: could not write %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
