// Controls: TControl (a rectangle on its parent with a font and a colour),
// TWinControl (a windowed control: it can take the focus and has a tab order)
// and TGraphicControl (drawn on its parent). Each control shows itself through a
// Qt widget that it owns; the widget's parent is the parent control's widget.
#pragma once

#include <windows.h>

#include "vcl/classes.h"
#include "vcl/graphics.h"
#include "vcl/types.h"

#include <QPointer>
#include <QWidget>

#include <vector>

// A window message as a form's message procedure receives it.
struct TMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
  LRESULT Result;
};

class TWinControl;

class TControl : public TComponent {
  Q_OBJECT
  Q_PROPERTY(int Left READ GetLeft WRITE SetLeft)
  Q_PROPERTY(int Top READ GetTop WRITE SetTop)
  Q_PROPERTY(int Width READ GetWidth WRITE SetWidth)
  Q_PROPERTY(int Height READ GetHeight WRITE SetHeight)
  Q_PROPERTY(bool Visible READ GetVisible WRITE SetVisible)
  Q_PROPERTY(bool Enabled READ GetEnabled WRITE SetEnabled)

protected:
  // Accessors behind the properties. The classes that publish Caption, Text,
  // Font, Color, ParentColor, ParentFont or Align declare those properties
  // with these accessors.
  int GetLeft() const { return left_; }
  void SetLeft(int Value) { SetBounds(Value, top_, width_, height_); }
  int GetTop() const { return top_; }
  void SetTop(int Value) { SetBounds(left_, Value, width_, height_); }
  int GetWidth() const { return width_; }
  void SetWidth(int Value) { SetBounds(left_, top_, Value, height_); }
  int GetHeight() const { return height_; }
  void SetHeight(int Value) { SetBounds(left_, top_, width_, Value); }
  bool GetVisible() const { return visible_; }
  virtual void SetVisible(bool Value);
  bool GetEnabled() const { return enabled_; }
  virtual void SetEnabled(bool Value);
  TWinControl *GetParent() const { return parent_; }
  virtual void SetParent(TWinControl *AParent);

  virtual AnsiString GetText() const { return text_; }
  virtual void SetText(const AnsiString &Value);
  TFont *GetFont() const { return font_; }
  TColor GetColor() const { return color_; }
  void SetColor(TColor Value);
  bool GetParentColor() const { return parentColor_; }
  void SetParentColor(bool Value);
  bool GetParentFont() const { return parentFont_; }
  void SetParentFont(bool Value);
  TAlign GetAlign() const { return align_; }
  void SetAlign(TAlign Value);

public:
  Q_INVOKABLE explicit TControl(TComponent *AOwner);
  ~TControl() override;

  vcl::Property<int, &TControl::GetLeft, &TControl::SetLeft> Left{this};
  vcl::Property<int, &TControl::GetTop, &TControl::SetTop> Top{this};
  vcl::Property<int, &TControl::GetWidth, &TControl::SetWidth> Width{this};
  vcl::Property<int, &TControl::GetHeight, &TControl::SetHeight> Height{this};
  vcl::Property<bool, &TControl::GetVisible, &TControl::SetVisible> Visible{this};
  vcl::Property<bool, &TControl::GetEnabled, &TControl::SetEnabled> Enabled{this};
  vcl::Property<TWinControl *, &TControl::GetParent, &TControl::SetParent> Parent{this};

  // Positions and sizes stay within what a widget's geometry holds: sizes from 0 to
  // MaxExtent, positions from -MaxExtent to MaxExtent; values beyond are cut to those
  // bounds. A position plus a few sizes then never overflows an int.
  static constexpr int MaxExtent = QWIDGETSIZE_MAX;
  virtual void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }
  // Paints the control now, without waiting for the next paint message.
  virtual void Repaint();
  // Marks the control to be painted with the next paint message.
  void Invalidate();
  // Visible, and every parent visible.
  bool Showing() const;

  // The widget that shows the control.
  QWidget *Widget() const { return widget_; }

protected:
  // Subclasses make their widget in their constructor and hand it over here.
  void SetWidget(QWidget *widget);
  // Font, colours and text to the widget.
  void UpdateLook();
  // Sets the widget's colours from Color and Font->Color; by default none.
  virtual void ApplyColors(QPalette &palette) const;
  virtual void TextChanged() {}
  virtual void BoundsChanged();
  // After Font or Color changed (own or from the parent).
  virtual void LookChanged() {}
  // The parent's font or colour changed: controls that follow it take it.
  void ParentLookChanged();
  // Keeps the widget's stacking: pictures and labels under the windowed controls.
  virtual void RestoreStacking();

  friend class TWinControl;

private:
  void FontChanged(TObject *Sender);

  int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
  bool visible_ = true, enabled_ = true;
  TWinControl *parent_ = nullptr;
  AnsiString text_;
  TFont *font_;
  TColor color_ = clBtnFace;
  bool parentColor_ = true, parentFont_ = true;
  bool takingParentFont_ = false;
  TAlign align_ = alNone;
  QPointer<QWidget> widget_;
};

class TWinControl : public TControl {
  Q_OBJECT
  Q_PROPERTY(int TabOrder READ GetTabOrder WRITE SetTabOrder)
  Q_PROPERTY(bool TabStop READ GetTabStop WRITE SetTabStop)

protected:
  int GetTabOrder() const;
  void SetTabOrder(int Value);
  bool GetTabStop() const { return tabStop_; }
  void SetTabStop(bool Value);
  int GetControlCount() const { return static_cast<int>(controls_.size()); }

public:
  Q_INVOKABLE explicit TWinControl(TComponent *AOwner);
  ~TWinControl() override;

  // The position among the parent's windowed controls in which Tab moves the
  // focus (0 first).
  vcl::Property<int, &TWinControl::GetTabOrder, &TWinControl::SetTabOrder> TabOrder{this};
  vcl::Property<bool, &TWinControl::GetTabStop, &TWinControl::SetTabStop> TabStop{this};
  vcl::Property<int, &TWinControl::GetControlCount> ControlCount{this};

  // The child controls, in the order they were inserted.
  TControl *Controls(int Index) const;
  // The windowed child controls in tab order.
  std::vector<TWinControl *> TabList() const;

  bool CanFocus() const;
  bool Focused() const;
  void SetFocus();

  // The client area's size (for a form: without its border and caption).
  virtual int ClientWidthValue() const { return GetWidth(); }
  virtual int ClientHeightValue() const { return GetHeight(); }
  // The widget in which child controls' widgets live.
  virtual QWidget *ClientWidget() const { return Widget(); }

protected:
  void LookChanged() override;
  void BoundsChanged() override;
  // Gives the aligned child controls their place.
  void Realign();
  // The focus chain of the Qt widgets, from the tab order.
  void UpdateTabChain();

private:
  friend class TControl;
  void InsertControl(TControl *control);
  void RemoveControl(TControl *control);
  void MoveInTabList(TWinControl *control, int position);

  std::vector<TControl *> controls_;
  std::vector<TWinControl *> tabList_;
  bool tabStop_ = false;
};

class TGraphicControl : public TControl {
  Q_OBJECT
public:
  Q_INVOKABLE explicit TGraphicControl(TComponent *AOwner);

protected:
  void RestoreStacking() override;
};
