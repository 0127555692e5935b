// Forms and the application object.
//
// A form is a top-level Qt window plus a window of the message stand-in (its
// Handle) whose procedure is the form's WndProc. The application's message loop
// is the stand-in's GetMessageA/DispatchMessageA loop; Qt's own events are
// handled inside it through the event source that TApplication installs, so no
// Qt exec() loop ever runs.
#pragma once

#include "vcl/controls.h"
#include "vcl/exceptions.h"

#include <memory>
#include <type_traits>

class TForm;

namespace vcl {
class FormWindow;
class QtEventSource;
} // namespace vcl

class TForm : public TWinControl {
  Q_OBJECT
  Q_PROPERTY(AnsiString Caption READ GetText WRITE SetText)
  Q_PROPERTY(int ClientWidth READ GetClientWidth WRITE SetClientWidth)
  Q_PROPERTY(int ClientHeight READ GetClientHeight WRITE SetClientHeight)
  Q_PROPERTY(Vcl::TColor Color READ GetColor WRITE SetColor)
  Q_PROPERTY(TFont *Font READ GetFont)
  Q_PROPERTY(TIcon *Icon READ GetIcon)
  Q_PROPERTY(Vcl::TPosition Position READ GetPosition WRITE SetPosition)
  Q_PROPERTY(int PixelsPerInch READ GetPixelsPerInch WRITE SetPixelsPerInch)
  Q_PROPERTY(int TextHeight READ GetTextHeight WRITE SetTextHeight)
  Q_PROPERTY(TNotifyEvent OnCreate MEMBER OnCreate)
  Q_PROPERTY(TNotifyEvent OnShow MEMBER OnShow)
  Q_PROPERTY(TNotifyEvent OnActivate MEMBER OnActivate)
  Q_PROPERTY(TNotifyEvent OnDestroy MEMBER OnDestroy)

  int GetClientWidth() const;
  void SetClientWidth(int Value);
  int GetClientHeight() const;
  void SetClientHeight(int Value);
  TIcon *GetIcon() const { return icon_; }
  TPosition GetPosition() const { return position_; }
  void SetPosition(TPosition Value) { position_ = Value; }
  int GetPixelsPerInch() const { return pixelsPerInch_; }
  void SetPixelsPerInch(int Value) { pixelsPerInch_ = Value; }
  int GetTextHeight() const { return textHeight_; }
  void SetTextHeight(int Value) { textHeight_ = Value; }
  HWND GetHandle() const;
  TWinControl *GetActiveControl() const;

public:
  // The form's controls, settings and event bindings come from its form
  // description, the resource ":/forms/<class name>.dfm", read when the
  // construction has completed (AfterConstruction), before OnCreate.
  Q_INVOKABLE explicit TForm(TComponent *AOwner);
  // A form without a form description (the class library's CreateNew).
  TForm(TComponent *AOwner, int Dummy);
  ~TForm() override;

  vcl::Property<AnsiString, &TForm::GetText, &TForm::SetText> Caption{this};
  vcl::Property<int, &TForm::GetClientWidth, &TForm::SetClientWidth> ClientWidth{this};
  vcl::Property<int, &TForm::GetClientHeight, &TForm::SetClientHeight> ClientHeight{this};
  vcl::Property<TColor, &TForm::GetColor, &TForm::SetColor> Color{this};
  vcl::Property<TFont *, &TForm::GetFont> Font{this};
  vcl::Property<TIcon *, &TForm::GetIcon> Icon{this};
  // The window of the message stand-in whose procedure is WndProc; made when
  // first asked for.
  vcl::Property<HWND, &TForm::GetHandle> Handle{this};
  // The control that has (or, while the window is not active, will get) the focus.
  vcl::Property<TWinControl *, &TForm::GetActiveControl> ActiveControl{this};

  TNotifyEvent OnCreate;
  TNotifyEvent OnShow;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDestroy;

  // Makes the form visible: OnShow, then the window appears and becomes active
  // (OnActivate, the first time it becomes the application's active form).
  void Show() { SetVisible(true); }
  // Closes the form; closing the main form terminates the application.
  void Close();
  // Makes the window handle if it does not exist yet.
  void HandleNeeded() { GetHandle(); }

  // Reads the form description, then raises OnCreate.
  void AfterConstruction() override;
  // Raises OnDestroy (once OnCreate has been raised).
  void BeforeDestruction() override;

  // The window's message procedure: every message sent or dispatched to Handle.
  // The default processing is the stand-in's DefWindowProcA.
  virtual void WndProc(TMessage &Message);

  int ClientWidthValue() const override { return GetClientWidth(); }
  int ClientHeightValue() const override { return GetClientHeight(); }

  // Border and caption of a sizeable window, as the platform draws them: the
  // outer size (Width, Height) is the client size plus these.
  static constexpr int FrameWidth = 2 * 4;
  static constexpr int FrameHeight = 2 * 4 + 19;

protected:
  virtual void DoCreate();
  virtual void DoShow();
  virtual void DoActivate();
  virtual void DoDestroy();

  void SetVisible(bool Value) override;
  void BoundsChanged() override;
  void TextChanged() override;
  void ApplyColors(QPalette &palette) const override;

private:
  friend class vcl::FormWindow;
  friend class TApplication;
  void Init(bool readDescription);
  static LRESULT CALLBACK FormWindowProc(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
  // The window became the active window (Qt, or showing the form).
  void Activated();
  void SelectFirst();
  // The user asked to close the window (its close box).
  void CloseRequested();
  void IconChanged(TObject *Sender);

  std::unique_ptr<vcl::FormWindow> window_;
  mutable HWND handle_ = nullptr;
  TIcon *icon_;
  TPosition position_ = poDesigned;
  int pixelsPerInch_ = 96;
  int textHeight_ = 13;
  bool readDescription_ = true;
  bool created_ = false;
  bool destroying_ = false;
};

class TApplication : public TComponent {
  Q_OBJECT

  AnsiString GetTitle() const { return title_; }
  void SetTitle(const AnsiString &Value) { title_ = Value; }
  TForm *GetMainForm() const { return mainForm_; }
  bool GetTerminated() const { return terminated_; }

public:
  // Needs a QApplication. Installs the Qt backend of the event source and makes
  // itself the global Application.
  explicit TApplication(TComponent *AOwner = nullptr);
  // Frees the forms (OnDestroy), then uninstalls the event source.
  ~TApplication() override;

  // The caption of every message box and of the exception box.
  vcl::Property<AnsiString, &TApplication::GetTitle, &TApplication::SetTitle> Title{this};
  vcl::Property<TForm *, &TApplication::GetMainForm> MainForm{this};
  vcl::Property<bool, &TApplication::GetTerminated> Terminated{this};

  void Initialize() {}

  // Creates a form owned by the application; the first form created becomes the
  // main form. *Reference is set before OnCreate runs. When the form cannot be
  // made, it is freed, *Reference is null again, and the exception goes on.
  template <class TFormClass> void CreateForm(TFormClass **Reference) {
    static_assert(std::is_base_of_v<TForm, TFormClass>, "CreateForm makes forms");
    TFormClass *instance = new TFormClass(this); // owned by the application
    *Reference = instance;
    try {
      FormCreated(instance);
    } catch (...) {
      *Reference = nullptr;
      throw;
    }
  }

  // Shows the main form and dispatches messages until the quit request. An
  // exception that escapes a message's handling is shown and the loop goes on.
  void Run();
  // Places the quit request (WM_QUIT) in the message queue.
  void Terminate();
  // Dispatches every waiting message (a quit request sets Terminated).
  void ProcessMessages();
  // Waits for one message and dispatches it.
  void HandleMessage();
  // Shows the exception being handled (call it in a catch block).
  void HandleException(TObject *Sender);
  // The exception box: an error icon, Title as caption, the message with a full
  // stop added when it does not already end in one (or in another character
  // that sorts before it). Modal; messages are dispatched while it is open.
  void ShowException(Exception *E);

  // The form that is active (the last one that became the active window).
  TForm *ActiveForm() const { return activeForm_; }

private:
  friend class TForm;
  void FormCreated(TForm *form);

  AnsiString title_;
  TForm *mainForm_ = nullptr;
  TForm *activeForm_ = nullptr;
  bool terminated_ = false;
  std::unique_ptr<vcl::QtEventSource> eventSource_;
};

extern TApplication *Application;
