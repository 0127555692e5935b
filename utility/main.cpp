// Reflasher's process entry. Until its window is built this shows an empty one.
#include <QApplication>
#include <QWidget>

int main(int argc, char **argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Tolvane HX300 Utility");
  window.resize(434, 292);
  window.show();
  app.exec();
  return 0;
}
