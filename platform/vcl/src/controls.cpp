// TControl, TWinControl and TGraphicControl.
#include "vcl/controls.h"

#include "vcl/exceptions.h"
#include "vcl/registry.h"

#include <algorithm>

namespace {
// Registers TControl with the class library's registry during static initialisation.
const bool registered = vcl::RegisterClass<TControl>();
} // namespace

// ---------------------------------------------------------------------------
// TControl

TControl::TControl(TComponent *AOwner) : TComponent(AOwner), font_(new TFont(this)) {
  // Font changes come back through FontChanged, which turns ParentFont off unless the change was
  // copied from the parent.
  font_->OnChange = TNotifyEvent(this, &TControl::FontChanged);
}

TControl::~TControl() {
  // Leaves the parent's control and tab lists first, so the parent keeps no pointer to a destroyed
  // control.
  if (parent_ != nullptr)
    parent_->RemoveControl(this);
  // The widget belongs to the control; its parent widget deletes it only when
  // that goes first.
  delete widget_.data();
}

// Pushes all stored state into the new widget (enabled, font and colours, text, geometry), so
// properties set before the widget existed take effect. Visibility is left to SetParent, which
// shows the widget once it has a parent.
void TControl::SetWidget(QWidget *widget) {
  widget_ = widget;
  widget->setEnabled(enabled_);
  UpdateLook();
  TextChanged();
  BoundsChanged();
}

// Positions are clamped to ±MaxExtent and sizes to 0..MaxExtent; for example, a width of -5
// becomes 0. An aligned control then asks its parent to realign, which may override these bounds.
void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  left_ = std::clamp(ALeft, -MaxExtent, MaxExtent);
  top_ = std::clamp(ATop, -MaxExtent, MaxExtent);
  width_ = std::clamp(AWidth, 0, MaxExtent);
  height_ = std::clamp(AHeight, 0, MaxExtent);
  BoundsChanged();
  if (align_ != alNone && parent_ != nullptr)
    parent_->Realign();
}

void TControl::BoundsChanged() {
  if (widget_ != nullptr)
    widget_->setGeometry(left_, top_, width_, height_);
}

// A widget without a parent widget would appear as a window of its own if shown, so until
// SetParent gives it one, only the flag is kept.
void TControl::SetVisible(bool Value) {
  visible_ = Value;
  if (widget_ != nullptr && widget_->parentWidget() != nullptr)
    widget_->setVisible(Value);
}

void TControl::SetEnabled(bool Value) {
  enabled_ = Value;
  if (widget_ != nullptr)
    widget_->setEnabled(Value);
}

// Order matters here: the widget is reparented before InsertControl because the tab chain skips
// widgets that have no parent widget. The control then takes its look from the parent, applies
// geometry and stacking, and shows the widget.
void TControl::SetParent(TWinControl *AParent) {
  if (AParent == parent_)
    return;
  if (parent_ != nullptr)
    parent_->RemoveControl(this);
  parent_ = AParent;
  // With no parent, the widget loses its parent widget, which in Qt also hides it.
  if (parent_ == nullptr) {
    if (widget_ != nullptr)
      widget_->setParent(nullptr);
    return;
  }
  if (widget_ != nullptr)
    widget_->setParent(parent_->ClientWidget());
  parent_->InsertControl(this);
  ParentLookChanged();
  BoundsChanged();
  if (widget_ != nullptr) {
    RestoreStacking();
    widget_->setVisible(visible_);
  }
  if (align_ != alNone)
    parent_->Realign();
}

void TControl::SetText(const AnsiString &Value) {
  // An equal text returns early, so TextChanged runs only on a real change.
  if (Value == text_)
    return;
  text_ = Value;
  TextChanged();
}

void TControl::SetColor(TColor Value) {
  // Setting a colour turns ParentColor off even when the value is unchanged. A real change updates
  // the widget and reaches the children through LookChanged.
  parentColor_ = false;
  if (Value == color_)
    return;
  color_ = Value;
  UpdateLook();
  LookChanged();
}

void TControl::SetParentColor(bool Value) {
  parentColor_ = Value;
  if (Value)
    ParentLookChanged();
}

void TControl::SetParentFont(bool Value) {
  parentFont_ = Value;
  if (Value)
    ParentLookChanged();
}

void TControl::SetAlign(TAlign Value) {
  align_ = Value;
  if (parent_ != nullptr)
    parent_->Realign();
}

// takingParentFont_ separates a font copied by ParentLookChanged from a change the program made,
// so only the program's change turns ParentFont off.
void TControl::FontChanged(TObject *) {
  if (!takingParentFont_)
    parentFont_ = false;
  UpdateLook();
  LookChanged();
}

// Takes the font and/or colour from the parent, as the Parent flags ask. The font copy fires
// OnChange, which runs FontChanged and so passes the look on to this control's children.
void TControl::ParentLookChanged() {
  if (parent_ == nullptr)
    return;
  if (parentFont_) {
    takingParentFont_ = true;
    font_->Assign(*parent_->font_);
    takingParentFont_ = false;
  }
  // Compared first, so an unchanged colour neither repaints nor spreads to the children.
  if (parentColor_ && color_ != parent_->color_) {
    color_ = parent_->color_;
    UpdateLook();
    LookChanged();
  }
}

// Rebuilds the widget's font and palette from the control's state; ApplyColors lets subclasses set
// palette roles and does nothing in TControl.
void TControl::UpdateLook() {
  if (widget_ == nullptr)
    return;
  widget_->setFont(font_->ToQFont());
  QPalette palette = widget_->palette();
  ApplyColors(palette);
  widget_->setPalette(palette);
}

void TControl::ApplyColors(QPalette &) const {}

void TControl::Repaint() {
  if (widget_ != nullptr)
    widget_->repaint();
}

void TControl::Invalidate() {
  if (widget_ != nullptr)
    widget_->update();
}

// True only when this control and every ancestor are visible; a control without a parent depends
// on its own flag alone.
bool TControl::Showing() const {
  return visible_ && (parent_ == nullptr || parent_->Showing());
}

void TControl::RestoreStacking() {
  if (widget_ != nullptr)
    widget_->raise();
}

// ---------------------------------------------------------------------------
// TWinControl

TWinControl::TWinControl(TComponent *AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
  // Clears each child's parent pointer, so a child destroyed later does not call RemoveControl on
  // this destroyed control.
  for (TControl *control : controls_)
    control->parent_ = nullptr;
}

// controls_ keeps every child in insertion order; windowed children are also appended to the tab
// list, and the Qt focus chain is rebuilt.
void TWinControl::InsertControl(TControl *control) {
  controls_.push_back(control);
  if (auto *windowed = qobject_cast<TWinControl *>(control)) {
    tabList_.push_back(windowed);
    UpdateTabChain();
  }
}

void TWinControl::RemoveControl(TControl *control) {
  std::erase(controls_, control);
  if (auto *windowed = qobject_cast<TWinControl *>(control)) {
    std::erase(tabList_, windowed);
    UpdateTabChain();
  }
}

TControl *TWinControl::Controls(int Index) const {
  if (Index < 0 || Index >= GetControlCount())
    throw Exception("List index out of bounds (" + IntToStr(Index) + ")");
  return controls_[static_cast<size_t>(Index)];
}

std::vector<TWinControl *> TWinControl::TabList() const {
  return tabList_;
}

// Returns the position in the parent's tab list, or -1 when there is no parent.
int TWinControl::GetTabOrder() const {
  if (GetParent() == nullptr)
    return -1;
  const auto &list = GetParent()->tabList_;
  auto it = std::find(list.begin(), list.end(), this);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TWinControl::SetTabOrder(int Value) {
  if (GetParent() != nullptr)
    GetParent()->MoveInTabList(this, Value);
}

// Removes the control, then reinserts it at the clamped position; for example, with three others
// in the list, 10 puts it last at index 3 and -1 puts it first.
void TWinControl::MoveInTabList(TWinControl *control, int position) {
  std::erase(tabList_, control);
  const int clamped = std::clamp(position, 0, static_cast<int>(tabList_.size()));
  tabList_.insert(tabList_.begin() + clamped, control);
  UpdateTabChain();
}

void TWinControl::SetTabStop(bool Value) {
  tabStop_ = Value;
  // Only widgets that take focus at all change policy; turning TabStop off still leaves focus by
  // click.
  if (Widget() != nullptr && Widget()->focusPolicy() != Qt::NoFocus)
    Widget()->setFocusPolicy(Value ? Qt::StrongFocus : Qt::ClickFocus);
}

// Links Qt's focus order pairwise along tabList_, skipping controls whose widget is missing or has
// no parent widget.
void TWinControl::UpdateTabChain() {
  QWidget *previous = nullptr;
  for (TWinControl *control : tabList_) {
    QWidget *widget = control->Widget();
    if (widget == nullptr || widget->parentWidget() == nullptr)
      continue;
    if (previous != nullptr)
      QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

bool TWinControl::CanFocus() const {
  // Walks up through the parents; any hidden or disabled one makes focusing impossible.
  for (const TControl *control = this; control != nullptr; control = control->GetParent())
    if (!control->GetVisible() || !control->GetEnabled())
      return false;
  return Widget() != nullptr;
}

bool TWinControl::Focused() const {
  return Widget() != nullptr && Widget()->window()->focusWidget() == Widget();
}

void TWinControl::SetFocus() {
  if (!CanFocus())
    throw Exception("Cannot focus a disabled or invisible window");
  Widget()->setFocus(Qt::OtherFocusReason);
}

void TWinControl::LookChanged() {
  for (TControl *control : controls_)
    control->ParentLookChanged();
}

void TWinControl::BoundsChanged() {
  TControl::BoundsChanged();
  // A new size changes the client area, so client-aligned children are fitted again.
  Realign();
}

// Only alClient children are fitted. Their fields are set directly instead of through SetBounds,
// which would call Realign again.
void TWinControl::Realign() {
  for (TControl *control : controls_) {
    if (control->align_ != alClient)
      continue;
    control->left_ = 0;
    control->top_ = 0;
    control->width_ = ClientWidthValue();
    control->height_ = ClientHeightValue();
    control->BoundsChanged();
  }
}

// ---------------------------------------------------------------------------
// TGraphicControl

TGraphicControl::TGraphicControl(TComponent *AOwner) : TControl(AOwner) {}

// Called from SetParent only when both a parent and a widget exist. The first windowed sibling
// with a widget, in Controls order, is the one this widget is stacked under.
void TGraphicControl::RestoreStacking() {
  // Above the pictures and labels made before it, under every windowed control.
  for (int i = 0; i < GetParent()->ControlCount.get(); ++i) {
    TControl *sibling = GetParent()->Controls(i);
    if (qobject_cast<TWinControl *>(sibling) != nullptr && sibling->Widget() != nullptr) {
      Widget()->stackUnder(sibling->Widget());
      return;
    }
  }
  Widget()->raise();
}
