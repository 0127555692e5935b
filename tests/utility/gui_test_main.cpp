// The main function of the GUI tests: one QApplication for the whole program, on
// Qt's offscreen platform, so that no test ever opens a window on a screen.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
