// The top-level Qt window of a form. It passes the window's events to the form:
// activation, the close box and resizing.
#pragma once

#include <QWidget>

class TForm;

namespace vcl {

class FormWindow : public QWidget {
public:
  explicit FormWindow(TForm &form);

protected:
  void changeEvent(QEvent *event) override;
  void closeEvent(QCloseEvent *event) override;
  void resizeEvent(QResizeEvent *event) override;

private:
  TForm &form_;
};

} // namespace vcl
