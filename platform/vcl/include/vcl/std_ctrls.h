// The standard controls: label, button, static text, edit box and memo.
#pragma once

#include "vcl/controls.h"

// Forward declarations are enough because these widget classes appear here only as pointers;
// whatever code uses their members must include their headers itself.
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// A text drawn on its parent; with AutoSize (the default) sized to its text.
class TLabel : public TGraphicControl {
  Q_OBJECT
  Q_PROPERTY(AnsiString Caption READ GetText WRITE SetText)
  Q_PROPERTY(TFont *Font READ GetFont)
  Q_PROPERTY(Vcl::TColor Color READ GetColor WRITE SetColor)
  Q_PROPERTY(bool ParentColor READ GetParentColor WRITE SetParentColor)
  Q_PROPERTY(bool ParentFont READ GetParentFont WRITE SetParentFont)
  Q_PROPERTY(bool AutoSize READ GetAutoSize WRITE SetAutoSize)
  Q_PROPERTY(bool Transparent READ GetTransparent WRITE SetTransparent)

  bool GetAutoSize() const { return autoSize_; }
  // Setter behind the published AutoSize property. The property's value is the autoSize_ field,
  // which starts true.
  void SetAutoSize(bool Value);
  bool GetTransparent() const { return transparent_; }
  void SetTransparent(bool Value);

public:
  // Q_INVOKABLE makes the constructor callable through the meta-object, the way a registered
  // factory builds a component from its class name.
  Q_INVOKABLE explicit TLabel(TComponent *AOwner);

  // Caption reuses TControl's virtual text accessors, so a subclass that overrides GetText or
  // SetText changes what Caption reads and writes.
  vcl::Property<AnsiString, &TLabel::GetText, &TLabel::SetText> Caption{this};
  // Read-only because no setter is given: change the font through it, as in `Label1->Font->Height
  // = -11`, not by assigning a new TFont.
  vcl::Property<TFont *, &TLabel::GetFont> Font{this};
  vcl::Property<TColor, &TLabel::GetColor, &TLabel::SetColor> Color{this};
  vcl::Property<bool, &TLabel::GetAutoSize, &TLabel::SetAutoSize> AutoSize{this};
  vcl::Property<bool, &TLabel::GetTransparent, &TLabel::SetTransparent> Transparent{this};

  // Overrides TControl's public SetBounds, which the Left, Top, Width and Height setters all route
  // through, so every geometry change on a label passes here.
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;

protected:
  // Overrides of hooks that TControl declares with empty or default bodies: a text change, a font
  // or colour change, and the palette fill.
  void TextChanged() override;
  void LookChanged() override;
  void ApplyColors(QPalette &palette) const override;
  // With AutoSize: the size of the caption in the label's font.
  void AdjustSize();
  // The label's size changed on its own (AutoSize).
  virtual void AutoSized() {}

private:
  // Typed pointer to the QLabel that shows the text, so the class can use QLabel calls directly.
  QLabel *label_;
  // True by default, matching the class comment that AutoSize is on unless turned off.
  bool autoSize_ = true;
  bool transparent_ = false;
};

class TButton : public TWinControl {
  Q_OBJECT
  Q_PROPERTY(AnsiString Caption READ GetText WRITE SetText)
  Q_PROPERTY(TFont *Font READ GetFont)
  Q_PROPERTY(bool ParentFont READ GetParentFont WRITE SetParentFont)
  Q_PROPERTY(TNotifyEvent OnClick MEMBER OnClick)

public:
  // The Q_PROPERTY OnClick MEMBER entry lets the meta-object system read and write the event by
  // name, which is how a form description's "OnClick = handler" can reach it.
  Q_INVOKABLE explicit TButton(TComponent *AOwner);

  vcl::Property<AnsiString, &TButton::GetText, &TButton::SetText> Caption{this};
  vcl::Property<TFont *, &TButton::GetFont> Font{this};

  // An empty closure means no handler is bound.
  TNotifyEvent OnClick;
  // Raises OnClick, as a click with the mouse does.
  void Click();

protected:
  void TextChanged() override;

private:
  // Typed pointer to the push button that shows the control.
  QPushButton *button_;
};

// A text in a windowed control of fixed size (AutoSize False here), aligned
// within it.
class TStaticText : public TWinControl {
  Q_OBJECT
  Q_PROPERTY(AnsiString Caption READ GetText WRITE SetText)
  Q_PROPERTY(TFont *Font READ GetFont)
  Q_PROPERTY(Vcl::TColor Color READ GetColor WRITE SetColor)
  Q_PROPERTY(bool ParentColor READ GetParentColor WRITE SetParentColor)
  Q_PROPERTY(bool ParentFont READ GetParentFont WRITE SetParentFont)
  Q_PROPERTY(Vcl::TAlignment Alignment READ GetAlignment WRITE SetAlignment)
  Q_PROPERTY(bool AutoSize READ GetAutoSize WRITE SetAutoSize)

  TAlignment GetAlignment() const { return alignment_; }
  // Alignment starts as taLeftJustify; the setter is the only way to change it.
  void SetAlignment(TAlignment Value);
  bool GetAutoSize() const { return autoSize_; }
  void SetAutoSize(bool Value);

public:
  Q_INVOKABLE explicit TStaticText(TComponent *AOwner);

  vcl::Property<AnsiString, &TStaticText::GetText, &TStaticText::SetText> Caption{this};
  vcl::Property<TFont *, &TStaticText::GetFont> Font{this};
  vcl::Property<TColor, &TStaticText::GetColor, &TStaticText::SetColor> Color{this};
  vcl::Property<TAlignment, &TStaticText::GetAlignment, &TStaticText::SetAlignment> Alignment{this};
  vcl::Property<bool, &TStaticText::GetAutoSize, &TStaticText::SetAutoSize> AutoSize{this};

protected:
  void TextChanged() override;
  void ApplyColors(QPalette &palette) const override;

private:
  // Private, so only TStaticText's own members can resize it to its text.
  void AdjustSize();

  QLabel *label_;
  TAlignment alignment_ = taLeftJustify;
  bool autoSize_ = true;
};

// A one-line edit box. MaxLength 0 means no limit; PasswordChar other than #0
// shows every character as that one.
class TEdit : public TWinControl {
  Q_OBJECT
  Q_PROPERTY(AnsiString Text READ GetText WRITE SetText)
  Q_PROPERTY(TFont *Font READ GetFont)
  Q_PROPERTY(Vcl::TColor Color READ GetColor WRITE SetColor)
  Q_PROPERTY(bool ParentFont READ GetParentFont WRITE SetParentFont)
  Q_PROPERTY(int MaxLength READ GetMaxLength WRITE SetMaxLength)
  Q_PROPERTY(char PasswordChar READ GetPasswordChar WRITE SetPasswordChar)
  Q_PROPERTY(bool ReadOnly READ GetReadOnly WRITE SetReadOnly)

  int GetMaxLength() const { return maxLength_; }
  // 0, the default, means no limit, as the class comment says.
  void SetMaxLength(int Value);
  char GetPasswordChar() const { return passwordChar_; }
  // The default '\0' shows the text as typed; any other character replaces each shown character.
  void SetPasswordChar(char Value);
  // No member of this class stores ReadOnly; the out-of-line getter and setter decide where the
  // value comes from.
  bool GetReadOnly() const;
  void SetReadOnly(bool Value);

public:
  Q_INVOKABLE explicit TEdit(TComponent *AOwner);

  vcl::Property<AnsiString, &TEdit::GetText, &TEdit::SetText> Text{this};
  vcl::Property<TFont *, &TEdit::GetFont> Font{this};
  vcl::Property<TColor, &TEdit::GetColor, &TEdit::SetColor> Color{this};
  vcl::Property<int, &TEdit::GetMaxLength, &TEdit::SetMaxLength> MaxLength{this};
  vcl::Property<char, &TEdit::GetPasswordChar, &TEdit::SetPasswordChar> PasswordChar{this};
  vcl::Property<bool, &TEdit::GetReadOnly, &TEdit::SetReadOnly> ReadOnly{this};

protected:
  // Overriding these virtual accessors sends Text, and every TControl call to GetText or SetText
  // on an edit, through TEdit's versions rather than TControl's stored text.
  AnsiString GetText() const override;
  void SetText(const AnsiString &Value) override;
  void ApplyColors(QPalette &palette) const override;

private:
  QLineEdit *edit_;
  int maxLength_ = 0;
  char passwordChar_ = '\0';
};

// A multi-line text. Its lines are the Lines list; WordWrap breaks long lines at
// the right edge.
class TMemo : public TWinControl {
  Q_OBJECT
  Q_PROPERTY(TFont *Font READ GetFont)
  Q_PROPERTY(Vcl::TColor Color READ GetColor WRITE SetColor)
  Q_PROPERTY(bool ParentFont READ GetParentFont WRITE SetParentFont)
  Q_PROPERTY(bool ParentColor READ GetParentColor WRITE SetParentColor)
  Q_PROPERTY(Vcl::TBorderStyle BorderStyle READ GetBorderStyle WRITE SetBorderStyle)
  Q_PROPERTY(bool Ctl3D READ GetCtl3D WRITE SetCtl3D)
  Q_PROPERTY(bool ReadOnly READ GetReadOnly WRITE SetReadOnly)
  Q_PROPERTY(bool WordWrap READ GetWordWrap WRITE SetWordWrap)
  Q_PROPERTY(Vcl::TAlign Align READ GetAlign WRITE SetAlign)

  TStrings *GetLines() const { return lines_; }
  // BorderStyle, Ctl3D and WordWrap are plain fields with setters; Ctl3D and WordWrap, like Align,
  // have Q_PROPERTY entries but no Property member here.
  TBorderStyle GetBorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle Value);
  bool GetCtl3D() const { return ctl3D_; }
  void SetCtl3D(bool Value);
  bool GetReadOnly() const;
  void SetReadOnly(bool Value);
  bool GetWordWrap() const { return wordWrap_; }
  void SetWordWrap(bool Value);

public:
  Q_INVOKABLE explicit TMemo(TComponent *AOwner);

  // Read-only pointer property: callers reach through it, as in `Memo1->Lines->LoadFromFile(...)`.
  vcl::Property<TStrings *, &TMemo::GetLines> Lines{this};
  // Text uses the overridden GetText and SetText below, not TControl's stored text.
  vcl::Property<AnsiString, &TMemo::GetText, &TMemo::SetText> Text{this};
  vcl::Property<TFont *, &TMemo::GetFont> Font{this};
  vcl::Property<TColor, &TMemo::GetColor, &TMemo::SetColor> Color{this};
  vcl::Property<TBorderStyle, &TMemo::GetBorderStyle, &TMemo::SetBorderStyle> BorderStyle{this};
  vcl::Property<bool, &TMemo::GetReadOnly, &TMemo::SetReadOnly> ReadOnly{this};

protected:
  AnsiString GetText() const override;
  void SetText(const AnsiString &Value) override;
  void ApplyColors(QPalette &palette) const override;

private:
  QPlainTextEdit *memo_;
  // The TStrings object behind Lines; the pointer never changes through the public interface,
  // since Lines has no setter.
  TStrings *lines_;
  TBorderStyle borderStyle_ = bsSingle;
  bool ctl3D_ = true;
  // Starts true, so long lines wrap unless the property is set False.
  bool wordWrap_ = true;
};
