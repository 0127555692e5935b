// Label, button, static text, edit box and memo on Qt widgets.
#include "vcl/std_ctrls.h"

#include "events.h"
#include "vcl/ansi_text.h"
#include "vcl/exceptions.h"
#include "vcl/registry.h"

#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>

#include <limits>

namespace {

// Runs during static initialization; && evaluates left to right and stops at the first
// registration that returns false.
const bool registered = vcl::RegisterClass<TLabel>() && vcl::RegisterClass<TButton>() &&
                        vcl::RegisterClass<TStaticText>() && vcl::RegisterClass<TEdit>() &&
                        vcl::RegisterClass<TMemo>();

// Measures the text as one line: the width is its horizontal advance in the control's font and the
// height is the font's line height.
QSize textExtent(const TFont &font, const AnsiString &text) {
  const QFontMetrics metrics(font.ToQFont());
  return QSize(metrics.horizontalAdvance(vcl::ToQString(text)), metrics.height());
}

void setTextColors(QPalette &palette, TColor background, TColor text) {
  palette.setColor(QPalette::Window, vcl::ToQColor(background));
  palette.setColor(QPalette::WindowText, vcl::ToQColor(text));
}

} // namespace

// ---------------------------------------------------------------------------
// TLabel

TLabel::TLabel(TComponent *AOwner) : TGraphicControl(AOwner), label_(new QLabel) {
  // Plain text format keeps markup in the caption from being interpreted. The auto-filled
  // background is painted with the palette's Window colour, which ApplyColors sets from the
  // control's colour.
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label_->setFocusPolicy(Qt::NoFocus);
  label_->setAutoFillBackground(true);
  SetWidget(label_);
}

void TLabel::TextChanged() {
  label_->setText(vcl::ToQString(GetText()));
  AdjustSize();
}

void TLabel::LookChanged() {
  AdjustSize();
}

// With AutoSize on, AdjustSize replaces the width and height just given by the text extent and
// keeps the position.
void TLabel::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  TGraphicControl::SetBounds(ALeft, ATop, AWidth, AHeight);
  AdjustSize();
}

void TLabel::AdjustSize() {
  // Does nothing unless AutoSize is on and label_ has been set.
  if (!autoSize_ || label_ == nullptr)
    return;
  const QSize extent = textExtent(*GetFont(), GetText());
  // Skipping an unchanged size means AutoSized runs only when the extent really differs.
  if (extent.width() == GetWidth() && extent.height() == GetHeight())
    return;
  // Calls the base SetBounds directly: TLabel::SetBounds would call AdjustSize again.
  TGraphicControl::SetBounds(GetLeft(), GetTop(), extent.width(), extent.height());
  AutoSized();
}

void TLabel::SetAutoSize(bool Value) {
  autoSize_ = Value;
  AdjustSize();
}

void TLabel::SetTransparent(bool Value) {
  transparent_ = Value;
  // A transparent label leaves its background unpainted, so whatever lies behind it shows through.
  label_->setAutoFillBackground(!Value);
}

void TLabel::ApplyColors(QPalette &palette) const {
  setTextColors(palette, GetColor(), GetFont()->Color);
}

// ---------------------------------------------------------------------------
// TButton

TButton::TButton(TComponent *AOwner) : TWinControl(AOwner), button_(new QPushButton) {
  // A button that is not auto-default does not become the default button merely because it has
  // focus.
  button_->setAutoDefault(false);
  // Each click runs Click inside vcl::detail::Guarded.
  QObject::connect(button_, &QPushButton::clicked, this,
                   [this] { vcl::detail::Guarded(this, [this] { Click(); }); });
  SetWidget(button_);
  SetTabStop(true);
}

void TButton::Click() {
  // Passes OnClick to vcl::detail::Raise with this button as the sender.
  vcl::detail::Raise(*this, "OnClick", OnClick, static_cast<TObject *>(this));
}

void TButton::TextChanged() {
  button_->setText(vcl::ToQString(GetText()));
}

// ---------------------------------------------------------------------------
// TStaticText

TStaticText::TStaticText(TComponent *AOwner) : TWinControl(AOwner), label_(new QLabel) {
  label_->setTextFormat(Qt::PlainText);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label_->setFocusPolicy(Qt::NoFocus);
  label_->setAutoFillBackground(true);
  SetWidget(label_);
}

void TStaticText::TextChanged() {
  label_->setText(vcl::ToQString(GetText()));
  AdjustSize();
}

void TStaticText::SetAlignment(TAlignment Value) {
  alignment_ = Value;
  Qt::Alignment horizontal = Qt::AlignLeft;
  // taRightJustify maps to right alignment and taCenter to centred; every other value gives left.
  // The text always stays at the top.
  if (Value == taRightJustify)
    horizontal = Qt::AlignRight;
  else if (Value == taCenter)
    horizontal = Qt::AlignHCenter;
  label_->setAlignment(horizontal | Qt::AlignTop);
}

void TStaticText::SetAutoSize(bool Value) {
  autoSize_ = Value;
  AdjustSize();
}

void TStaticText::AdjustSize() {
  if (!autoSize_ || label_ == nullptr)
    return;
  const QSize extent = textExtent(*GetFont(), GetText());
  // Goes through SetBounds with the measured extent on every call, whether or not the size has
  // changed.
  SetBounds(GetLeft(), GetTop(), extent.width(), extent.height());
}

void TStaticText::ApplyColors(QPalette &palette) const {
  setTextColors(palette, GetColor(), GetFont()->Color);
}

// ---------------------------------------------------------------------------
// TEdit

TEdit::TEdit(TComponent *AOwner) : TWinControl(AOwner), edit_(new QLineEdit) {
  // QLineEdit limits length by default, so the limit starts at the int maximum, which means no
  // limit.
  edit_->setMaxLength(std::numeric_limits<int>::max());
  SetWidget(edit_);
  SetColor(clWindow);
  SetTabStop(true);
}

AnsiString TEdit::GetText() const {
  return vcl::FromQString(edit_->text());
}

void TEdit::SetText(const AnsiString &Value) {
  edit_->setText(vcl::ToQString(Value));
}

void TEdit::SetMaxLength(int Value) {
  maxLength_ = Value;
  // A value of 0 or less means no limit, so SetMaxLength(0) sets the int maximum, while maxLength_
  // keeps 0.
  edit_->setMaxLength(Value > 0 ? Value : std::numeric_limits<int>::max());
}

void TEdit::SetPasswordChar(char Value) {
  passwordChar_ = Value;
  // The null character turns password mode off and also removes the style sheet that set the mask
  // character.
  if (Value == '\0') {
    edit_->setEchoMode(QLineEdit::Normal);
    edit_->setStyleSheet(QString());
    return;
  }
  edit_->setEchoMode(QLineEdit::Password);
  // The mask character reaches Qt as a style-sheet property holding its Unicode code point, so '*'
  // becomes 42.
  edit_->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: %1; }")
                           .arg(vcl::ToQString(AnsiString(&Value, 1)).at(0).unicode()));
}

bool TEdit::GetReadOnly() const {
  return edit_->isReadOnly();
}

void TEdit::SetReadOnly(bool Value) {
  edit_->setReadOnly(Value);
}

void TEdit::ApplyColors(QPalette &palette) const {
  // An editable widget paints its text area with the Base and Text roles, not Window and
  // WindowText.
  palette.setColor(QPalette::Base, vcl::ToQColor(GetColor()));
  palette.setColor(QPalette::Text, vcl::ToQColor(GetFont()->Color));
}

// ---------------------------------------------------------------------------
// TMemo

namespace {

// The lines of a memo, read from and written to its widget.
class TMemoStrings : public TStrings {
public:
  explicit TMemoStrings(QPlainTextEdit *memo, QObject *parent) : TStrings(parent), memo_(memo) {}

  int GetCount() const override {
    const QTextDocument *document = memo_->document();
    // A document always has at least one block. An empty last block is not counted, so "a\nb\n"
    // (three blocks) counts 2 and an empty memo counts 0.
    return document->blockCount() - (document->lastBlock().text().isEmpty() ? 1 : 0);
  }
  AnsiString Get(int Index) const override {
    if (Index < 0 || Index >= GetCount())
      throw Exception("List index out of bounds (" + IntToStr(Index) + ")");
    return vcl::FromQString(memo_->document()->findBlockByNumber(Index).text());
  }
  void Clear() override { memo_->clear(); }
  // Like the platform's memo, a last line that is empty does not count.
  int Add(const AnsiString &S) override {
    // Rebuilds the whole text from the counted lines plus S, which drops a trailing empty block.
    // For lines "a" and "b", Add("c") sets "a\nb\nc" and returns 2. Adding an empty string leaves
    // an empty last block, which GetCount does not count.
    QStringList lines;
    for (int i = 0; i < GetCount(); ++i)
      lines.append(memo_->document()->findBlockByNumber(i).text());
    lines.append(vcl::ToQString(S));
    memo_->setPlainText(lines.join(QLatin1Char('\n')));
    return static_cast<int>(lines.size()) - 1;
  }
  void SetTextStr(const AnsiString &Value) override {
    QStringList lines;
    // Splits the value with vcl::SplitLines and joins the parts with '\n', so the widget only ever
    // holds '\n' breaks.
    for (const AnsiString &line : vcl::SplitLines(Value))
      lines.append(vcl::ToQString(line));
    memo_->setPlainText(lines.join(QLatin1Char('\n')));
  }

private:
  QPlainTextEdit *memo_;
};

} // namespace

TMemo::TMemo(TComponent *AOwner) : TWinControl(AOwner), memo_(new QPlainTextEdit) {
  // With no scroll bars, text wraps at the widget's width, and the viewport fills its own
  // background with the palette's Base colour.
  memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo_->document()->setDocumentMargin(2);
  memo_->viewport()->setAutoFillBackground(true);
  // Reads and writes go straight to memo_, and the memo is passed as the list's parent.
  lines_ = new TMemoStrings(memo_, this);
  SetWidget(memo_);
  SetColor(clWindow);
  SetTabStop(true);
  // Starts with a single frame; a later bsNone removes it.
  SetBorderStyle(bsSingle);
}

AnsiString TMemo::GetText() const {
  // The text is built by the line list, so it follows GetCount's rule for an empty last line.
  return lines_->GetTextStr();
}

void TMemo::SetText(const AnsiString &Value) {
  lines_->SetTextStr(Value);
}

void TMemo::SetBorderStyle(TBorderStyle Value) {
  borderStyle_ = Value;
  memo_->setFrameStyle(Value == bsNone ? QFrame::NoFrame : (QFrame::StyledPanel | QFrame::Sunken));
  // Without a frame (and with no scroll bars) the opaque text area covers the whole
  // memo: saying so lets the toolkit repaint a control beneath or beside it alone,
  // without repainting the form around it (the progress bar, once per block).
  memo_->setAttribute(Qt::WA_OpaquePaintEvent, Value == bsNone);
}

void TMemo::SetCtl3D(bool Value) {
  // Only stored; it changes nothing in the widget.
  ctl3D_ = Value;
}

bool TMemo::GetReadOnly() const {
  return memo_->isReadOnly();
}

void TMemo::SetReadOnly(bool Value) {
  memo_->setReadOnly(Value);
  // A read-only memo still lets the user select and copy its text.
  memo_->setTextInteractionFlags(Value ? (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard)
                                       : Qt::TextEditorInteraction);
}

void TMemo::SetWordWrap(bool Value) {
  wordWrap_ = Value;
  // With word wrap off, long lines stay unbroken, and since there are no scroll bars, their ends
  // are cut off at the right edge.
  memo_->setLineWrapMode(Value ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void TMemo::ApplyColors(QPalette &palette) const {
  // Same roles as TEdit: Base for the text area and Text for the letters.
  palette.setColor(QPalette::Base, vcl::ToQColor(GetColor()));
  palette.setColor(QPalette::Text, vcl::ToQColor(GetFont()->Color));
}
