// The image control and the labelled edit.
#pragma once

#include "vcl/std_ctrls.h"

// Shows a picture at its own size from the control's top left corner, neither
// stretched nor centred: what lies beyond the control's width or height is not
// shown, so a narrower control shows less of the picture.
class TImage : public TGraphicControl {
  Q_OBJECT
  Q_PROPERTY(TPicture *Picture READ GetPicture)
  Q_PROPERTY(Vcl::TAlign Align READ GetAlign WRITE SetAlign)

  TPicture *GetPicture() const { return picture_; }

public:
  Q_INVOKABLE explicit TImage(TComponent *AOwner);

  vcl::Property<TPicture *, &TImage::GetPicture> Picture{this};
  vcl::Property<TAlign, &TImage::GetAlign, &TImage::SetAlign> Align{this};

  // Paints the control now, unless it shows what a repaint would draw: the same
  // picture at the same size, visible throughout since its last repaint (any
  // other cause of painting, such as being uncovered, is the toolkit's to
  // handle). A progress bar is repainted for every block of an upload and
  // changes only a hundred times.
  void Repaint() override;

private:
  void PictureChanged(TObject *Sender);

  TPicture *picture_;
};

// The label of a labelled edit: it follows the edit.
class TBoundLabel : public TLabel {
  Q_OBJECT
public:
  Q_INVOKABLE explicit TBoundLabel(TComponent *AOwner);

protected:
  void AutoSized() override;
};

// An edit box with a label beside it, LabelSpacing pixels apart, on the side that
// LabelPosition names. Showing, hiding, enabling and moving the edit does the
// same to the label.
class TLabeledEdit : public TEdit {
  Q_OBJECT
  Q_PROPERTY(TBoundLabel *EditLabel READ GetEditLabel)
  Q_PROPERTY(Vcl::TLabelPosition LabelPosition READ GetLabelPosition WRITE SetLabelPosition)
  Q_PROPERTY(int LabelSpacing READ GetLabelSpacing WRITE SetLabelSpacing)

  TBoundLabel *GetEditLabel() const { return label_; }
  TLabelPosition GetLabelPosition() const { return labelPosition_; }
  void SetLabelPosition(TLabelPosition Value);
  int GetLabelSpacing() const { return labelSpacing_; }
  void SetLabelSpacing(int Value);

public:
  Q_INVOKABLE explicit TLabeledEdit(TComponent *AOwner);

  vcl::Property<TBoundLabel *, &TLabeledEdit::GetEditLabel> EditLabel{this};
  vcl::Property<TLabelPosition, &TLabeledEdit::GetLabelPosition, &TLabeledEdit::SetLabelPosition>
      LabelPosition{this};
  vcl::Property<int, &TLabeledEdit::GetLabelSpacing, &TLabeledEdit::SetLabelSpacing> LabelSpacing{
      this};

  // Puts the label beside the edit.
  void PlaceLabel();

protected:
  void SetParent(TWinControl *AParent) override;
  void SetVisible(bool Value) override;
  void SetEnabled(bool Value) override;
  void BoundsChanged() override;

private:
  TBoundLabel *label_;
  TLabelPosition labelPosition_ = lpAbove;
  int labelSpacing_ = 3;
};
