// The image control and the labelled edit.
#include "vcl/ext_ctrls.h"

#include "vcl/registry.h"

#include <QPaintEvent>
#include <QPainter>
#include <QShowEvent>
#include <QSize>

#include <algorithm>
#include <optional>

namespace {

const bool registered = vcl::RegisterClass<TImage>() && vcl::RegisterClass<TLabeledEdit>();

// Draws a picture at its own size from the top left corner; the widget's size
// clips it.
//
// The progress bar is repainted once per block of an upload, so a repaint is kept
// cheap: a picture without transparency that covers the whole widget marks it
// opaque, and the toolkit then repaints the widget alone instead of the form
// beneath it; and the picture is drawn one rectangle of the repainted region at a
// time, which the raster engine copies line by line (a region of several
// rectangles at once takes its general blending path, which hands the lines to
// worker threads and waits for them). A repaint that would draw again what the
// widget shows already is skipped altogether.
class PictureWidget : public QWidget {
public:
  explicit PictureWidget(const TPicture &picture) : picture_(picture) {
    setFocusPolicy(Qt::NoFocus);
  }

  // Paints the widget now, unless it shows the same picture at the same size as
  // when it was last painted this way and has not been hidden since.
  void RepaintIfChanged() {
    if (!isVisible())
      return;
    const Shown now{size(), picture_.Image().cacheKey()};
    if (repainted_ == now)
      return;
    repainted_ = now;
    repaint();
  }

  void UpdateOpacity() {
    const QImage &image = picture_.Image();
    setAttribute(Qt::WA_OpaquePaintEvent, !image.isNull() && !image.hasAlphaChannel() &&
                                              image.width() >= width() &&
                                              image.height() >= height());
  }

protected:
  void showEvent(QShowEvent *event) override {
    QWidget::showEvent(event);
    repainted_.reset();
  }

  void resizeEvent(QResizeEvent *event) override {
    QWidget::resizeEvent(event);
    UpdateOpacity();
  }

  void paintEvent(QPaintEvent *event) override {
    if (picture_.Image().isNull())
      return;
    QPainter painter(this);
    for (const QRect &rect : event->region()) {
      painter.setClipRect(rect);
      painter.drawImage(QPoint(0, 0), picture_.Image());
    }
  }

private:
  struct Shown {
    QSize size;
    qint64 picture = 0; // the image's cache key
    friend bool operator==(const Shown &, const Shown &) = default;
  };

  const TPicture &picture_;
  std::optional<Shown> repainted_; // what the last repaint drew
};

} // namespace

// ---------------------------------------------------------------------------
// TImage

TImage::TImage(TComponent *AOwner) : TGraphicControl(AOwner), picture_(new TPicture(this)) {
  picture_->OnChange = TNotifyEvent(this, &TImage::PictureChanged);
  SetWidget(new PictureWidget(*picture_));
}

void TImage::PictureChanged(TObject *) {
  static_cast<PictureWidget *>(Widget())->UpdateOpacity();
  Invalidate();
}

void TImage::Repaint() {
  static_cast<PictureWidget *>(Widget())->RepaintIfChanged();
}

// ---------------------------------------------------------------------------
// TLabeledEdit

TBoundLabel::TBoundLabel(TComponent *AOwner) : TLabel(AOwner) {}

void TBoundLabel::AutoSized() {
  if (auto *edit = qobject_cast<TLabeledEdit *>(Owner.get()))
    edit->PlaceLabel();
}

TLabeledEdit::TLabeledEdit(TComponent *AOwner) : TEdit(AOwner), label_(new TBoundLabel(this)) {
  label_->Name = "SubLabel";
}

void TLabeledEdit::SetParent(TWinControl *AParent) {
  TEdit::SetParent(AParent);
  label_->Parent = AParent;
  PlaceLabel();
}

void TLabeledEdit::SetVisible(bool Value) {
  TEdit::SetVisible(Value);
  label_->Visible = Value;
}

void TLabeledEdit::SetEnabled(bool Value) {
  TEdit::SetEnabled(Value);
  label_->Enabled = Value;
}

void TLabeledEdit::BoundsChanged() {
  TEdit::BoundsChanged();
  PlaceLabel();
}

void TLabeledEdit::SetLabelPosition(TLabelPosition Value) {
  labelPosition_ = Value;
  PlaceLabel();
}

void TLabeledEdit::SetLabelSpacing(int Value) {
  // Within the bounds of a position, so that placing the label cannot overflow.
  labelSpacing_ = std::clamp(Value, -MaxExtent, MaxExtent);
  PlaceLabel();
}

void TLabeledEdit::PlaceLabel() {
  if (label_ == nullptr)
    return;
  const int labelWidth = label_->Width;
  const int labelHeight = label_->Height;
  // Beside the edit (left or right), the label is centred on it vertically.
  int left = GetLeft();
  int top = GetTop() + (GetHeight() - labelHeight) / 2;
  switch (labelPosition_) {
  case lpAbove:
    top = GetTop() - labelHeight - labelSpacing_;
    break;
  case lpBelow:
    top = GetTop() + GetHeight() + labelSpacing_;
    break;
  case lpLeft:
    left = GetLeft() - labelWidth - labelSpacing_;
    break;
  case lpRight:
    left = GetLeft() + GetWidth() + labelSpacing_;
    break;
  }
  label_->SetBounds(left, top, labelWidth, labelHeight);
}
