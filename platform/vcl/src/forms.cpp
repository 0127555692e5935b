// TForm and TApplication.
#include "vcl/forms.h"

#include "events.h"
#include "form_window.h"
#include "message_box.h"
#include "qt_event_source.h"
#include "vcl/ansi_text.h"
#include "vcl/form_reader.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFont>

#include <algorithm>

// The first TApplication constructed sets this and its destructor clears it; forms check it for
// null before each use.
TApplication *Application = nullptr;

namespace vcl {

FormWindow::FormWindow(TForm &form) : form_(form) {
  // Lets the window paint its background from its palette, which ApplyColors fills.
  setAutoFillBackground(true);
}

void FormWindow::changeEvent(QEvent *event) {
  QWidget::changeEvent(event);
  // Only gaining activation is passed on; losing it does nothing.
  if (event->type() == QEvent::ActivationChange && isActiveWindow())
    detail::Guarded(&form_, [this] { form_.Activated(); });
}

void FormWindow::closeEvent(QCloseEvent *event) {
  // The form decides: closing the main form ends the application's loop, and the
  // window stays until the form is freed.
  event->ignore();
  detail::Guarded(&form_, [this] { form_.CloseRequested(); });
}

void FormWindow::resizeEvent(QResizeEvent *event) {
  QWidget::resizeEvent(event);
  // SetBounds leads to BoundsChanged, which resizes the window again; the size test stops that
  // loop. A client area dragged to 400 wide gives an outer width of 400 + FrameWidth.
  if (width() != form_.GetClientWidth() || height() != form_.GetClientHeight())
    form_.SetBounds(form_.GetLeft(), form_.GetTop(), width() + TForm::FrameWidth,
                    height() + TForm::FrameHeight);
}

} // namespace vcl

// ---------------------------------------------------------------------------
// TForm

TForm::TForm(TComponent *AOwner) : TWinControl(AOwner) {
  Init(true);
}

TForm::TForm(TComponent *AOwner, int) : TWinControl(AOwner) {
  // The extra int argument selects the constructor that does not read the form's description.
  Init(false);
}

void TForm::Init(bool readDescription) {
  readDescription_ = readDescription;
  icon_ = new TIcon(this);
  icon_->OnChange = TNotifyEvent(this, &TForm::IconChanged);
  window_ = std::make_unique<vcl::FormWindow>(*this);
  // The base class setter is called directly, so no OnShow is raised and the window stays hidden.
  TWinControl::SetVisible(false);
  SetWidget(window_.get());
  SetColor(clBtnFace);
}

// Clears the application's pointers to this form, and zeroes the message window's user data so
// that FormWindowProc passes any later messages to DefWindowProcA. Components are destroyed before
// the Qt window.
TForm::~TForm() {
  if (Application != nullptr) {
    if (Application->mainForm_ == this)
      Application->mainForm_ = nullptr;
    if (Application->activeForm_ == this)
      Application->activeForm_ = nullptr;
  }
  if (handle_ != nullptr) {
    SetWindowLongPtrA(handle_, GWLP_USERDATA, 0);
    DestroyWindow(handle_);
  }
  DestroyComponents();
  window_.reset();
}

// Reads the description only for forms made by the one-argument constructor. created_ is set only
// if reading succeeds, so BeforeDestruction skips OnDestroy for a form whose creation failed.
void TForm::AfterConstruction() {
  if (readDescription_)
    vcl::ReadFormResource(*this);
  created_ = true;
  DoCreate();
}

void TForm::BeforeDestruction() {
  // Raises OnDestroy at most once.
  if (!created_ || destroying_)
    return;
  destroying_ = true;
  DoDestroy();
}

void TForm::DoCreate() {
  vcl::detail::Raise(*this, "OnCreate", OnCreate, static_cast<TObject *>(this));
}
void TForm::DoShow() {
  vcl::detail::Raise(*this, "OnShow", OnShow, static_cast<TObject *>(this));
}
void TForm::DoActivate() {
  vcl::detail::Raise(*this, "OnActivate", OnActivate, static_cast<TObject *>(this));
}
void TForm::DoDestroy() {
  vcl::detail::Raise(*this, "OnDestroy", OnDestroy, static_cast<TObject *>(this));
}

int TForm::GetClientWidth() const {
  // Never negative: an outer width smaller than the frame gives 0.
  return std::max(0, GetWidth() - FrameWidth);
}

void TForm::SetClientWidth(int Value) {
  // Cut first, so that adding the frame cannot overflow; SetBounds cuts the sum.
  SetBounds(GetLeft(), GetTop(), std::min(Value, MaxExtent) + FrameWidth, GetHeight());
}

int TForm::GetClientHeight() const {
  return std::max(0, GetHeight() - FrameHeight);
}

void TForm::SetClientHeight(int Value) {
  // Cut to MaxExtent before the frame is added, as in SetClientWidth.
  SetBounds(GetLeft(), GetTop(), GetWidth(), std::min(Value, MaxExtent) + FrameHeight);
}

void TForm::BoundsChanged() {
  window_->move(GetLeft(), GetTop());
  window_->resize(GetClientWidth(), GetClientHeight());
  Realign();
}

void TForm::TextChanged() {
  window_->setWindowTitle(vcl::ToQString(GetText()));
}

void TForm::ApplyColors(QPalette &palette) const {
  palette.setColor(QPalette::Window, vcl::ToQColor(GetColor()));
  palette.setColor(QPalette::WindowText, vcl::ToQColor(GetFont()->Color));
}

void TForm::IconChanged(TObject *) {
  window_->setWindowIcon(icon_->Icon());
}

void TForm::SetVisible(bool Value) {
  // Returning early keeps OnShow from firing again for a form that is already shown.
  if (Value == GetVisible())
    return;
  TWinControl::SetVisible(Value);
  if (!Value) {
    window_->hide();
    return;
  }
  // OnShow comes before the window appears; an exception from it leaves the
  // window hidden and goes on to the caller.
  DoShow();
  window_->show();
  window_->activateWindow();
  Activated();
}

void TForm::Activated() {
  // Returns when there is no application, when the form is already active or when it is hidden, so
  // OnActivate fires once per activation.
  if (Application == nullptr || Application->activeForm_ == this || !GetVisible())
    return;
  Application->activeForm_ = this;
  vcl::detail::Guarded(this, [this] { DoActivate(); });
  SelectFirst();
}

// Acts only when no windowed control has focus; it gives focus to the first control in tab order
// that has TabStop and can take focus.
void TForm::SelectFirst() {
  if (GetActiveControl() != nullptr)
    return;
  for (TWinControl *control : TabList()) {
    if (control->TabStop && control->CanFocus()) {
      control->SetFocus();
      return;
    }
  }
}

// Depth-first search through windowed controls for the one whose widget holds Qt's focus. It
// returns null when no TWinControl owns the focused widget.
TWinControl *TForm::GetActiveControl() const {
  const QWidget *focus = window_->focusWidget();
  if (focus == nullptr)
    return nullptr;
  std::vector<const TWinControl *> pending{this};
  while (!pending.empty()) {
    const TWinControl *parent = pending.back();
    pending.pop_back();
    for (int i = 0; i < parent->ControlCount.get(); ++i) {
      auto *windowed = qobject_cast<TWinControl *>(parent->Controls(i));
      if (windowed == nullptr)
        continue;
      if (windowed->Widget() == focus)
        return windowed;
      pending.push_back(windowed);
    }
  }
  return nullptr;
}

// Closing the main form posts a quit message that ends Run; any other form, or any form when there
// is no application, is only hidden.
void TForm::Close() {
  if (Application != nullptr && Application->MainForm.get() == this)
    Application->Terminate();
  else
    Hide();
}

void TForm::CloseRequested() {
  Close();
}

// Created on first use as a message-only window. Its class is named after the form's runtime
// class, and registering an existing class again is allowed. The user data holds the form for
// FormWindowProc.
HWND TForm::GetHandle() const {
  if (handle_ != nullptr)
    return handle_;
  // A window class per form class, as the class library registers them.
  const QByteArray className = metaObject()->className();
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = &TForm::FormWindowProc;
  windowClass.lpszClassName = className.constData();
  if (RegisterClassA(&windowClass) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw Exception("Error creating window class " + AnsiString(className.constData()));
  handle_ = CreateWindowExA(0, className.constData(), GetText().c_str(), 0, 0, 0, 0, 0,
                            HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (handle_ == nullptr)
    throw Exception("Error creating window");
  SetWindowLongPtrA(handle_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(const_cast<TForm *>(this)));
  return handle_;
}

LRESULT CALLBACK TForm::FormWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam) {
  auto *form = reinterpret_cast<TForm *>(GetWindowLongPtrA(hWnd, GWLP_USERDATA));
  if (form == nullptr)
    return DefWindowProcA(hWnd, Msg, wParam, lParam);
  TMessage message{Msg, wParam, lParam, 0};
  // As in the class library, an exception that escapes the form's message
  // handling is shown here, and the message counts as handled.
  try {
    form->WndProc(message);
  } catch (...) {
    if (Application != nullptr)
      Application->HandleException(form);
  }
  // Result stays 0 when WndProc throws before setting it.
  return message.Result;
}

void TForm::WndProc(TMessage &Message) {
  Message.Result = DefWindowProcA(handle_, Message.Msg, Message.WParam, Message.LParam);
}

// ---------------------------------------------------------------------------
// TApplication

TApplication::TApplication(TComponent *AOwner) : TComponent(AOwner) {
  if (QCoreApplication::instance() == nullptr)
    throw Exception("TApplication needs a QApplication");
  // Windows font names that Linux lacks, by their closest relatives.
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                             {QStringLiteral("Microsoft Sans Serif"),
                              QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
  QFont::insertSubstitutions(QStringLiteral("Arial"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("Arimo")});
  eventSource_ = std::make_unique<vcl::QtEventSource>();
  win32::InstallEventSource(eventSource_.get());
  // Only the first application object becomes the global one.
  if (Application == nullptr)
    Application = this;
}

TApplication::~TApplication() {
  try {
    // Exceptions raised while components are destroyed are shown, so none leaves the destructor.
    DestroyComponents();
  } catch (...) {
    HandleException(this);
  }
  win32::InstallEventSource(nullptr);
  if (Application == this)
    Application = nullptr;
}

// A form whose AfterConstruction throws is freed and the exception passes on. The first form
// created without error gets a handle and becomes the main form.
void TApplication::FormCreated(TForm *form) {
  try {
    form->AfterConstruction();
  } catch (...) {
    form->Free();
    throw;
  }
  if (mainForm_ == nullptr) {
    form->HandleNeeded();
    mainForm_ = form;
  }
}

// Returns at once without a main form. Exceptions from message handling are shown and the loop
// continues until the quit message arrives.
void TApplication::Run() {
  if (mainForm_ == nullptr)
    return;
  mainForm_->Show();
  while (!terminated_) {
    try {
      HandleMessage();
    } catch (...) {
      HandleException(this);
    }
  }
}

void TApplication::HandleMessage() {
  MSG msg;
  if (!GetMessageA(&msg, nullptr, 0, 0)) {
    terminated_ = true;
    return;
  }
  TranslateMessage(&msg);
  DispatchMessageA(&msg);
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // The quit message sets terminated_, but the rest of the queue is still dispatched.
    if (msg.message == WM_QUIT) {
      terminated_ = true;
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void TApplication::Terminate() {
  PostQuitMessage(0);
}

// Rethrows the exception being handled to learn its type; does nothing when no exception is being
// handled.
void TApplication::HandleException(TObject *) {
  if (!std::current_exception())
    return;
  try {
    throw;
  } catch (Exception &E) {
    ShowException(&E);
  } catch (...) {
    // An exception of a kind that the class library does not know.
    Exception unknown("");
    ShowException(&unknown);
  }
}

void TApplication::ShowException(Exception *E) {
  AnsiString message = E->Message;
  // Appends a period only when the last byte is above '.', so "Cannot open file" gets one while
  // endings in "." or ")" stay as they are. Bytes of 0x80 and above count as above.
  if (!message.IsEmpty() && static_cast<unsigned char>(message.str().back()) > '.')
    message += ".";
  vcl::detail::RunMessageBox(QMessageBox::Critical, title_, message);
}
