// The root classes of the class library: TObject, TPersistent, TComponent (named,
// owned by another component, freed with it), the notify event, and string lists.
//
// TObject is a QObject, so that every component has a meta-object: the form
// description is applied through it (properties, published fields and published
// methods looked up by name), and ownership is Qt's parent ownership.
#pragma once

#include "vcl/ansi_string.h"
#include "vcl/closure.h"
#include "vcl/property.h"

#include <QObject>

#include <vector>

class TObject : public QObject {
  Q_OBJECT
public:
  explicit TObject(QObject *parent = nullptr) : QObject(parent) {}

  AnsiString ClassName() const { return metaObject()->className(); }

  // Called once the most derived constructor has finished, and just before the
  // destructors run: code that needs the whole object (events such as OnCreate
  // and OnDestroy) runs here. Free() and the owners call both.
  virtual void AfterConstruction() {}
  virtual void BeforeDestruction() {}

  // Destroys the object the class library's way: BeforeDestruction, then delete.
  void Free();
};

class TPersistent : public TObject {
  Q_OBJECT
public:
  using TObject::TObject;
};

using TNotifyEvent = vcl::Closure<TObject *>;

class TComponent : public TPersistent {
  Q_OBJECT
  Q_PROPERTY(AnsiString Name READ GetName WRITE SetName)

  TComponent *GetOwner() const;
  AnsiString GetName() const;
  void SetName(const AnsiString &Value);
  int GetComponentCount() const;

public:
  // The owner frees the component with itself.
  Q_INVOKABLE explicit TComponent(TComponent *AOwner);
  ~TComponent() override;

  vcl::Property<TComponent *, &TComponent::GetOwner> Owner{this};
  vcl::Property<AnsiString, &TComponent::GetName, &TComponent::SetName> Name{this};
  vcl::Property<int, &TComponent::GetComponentCount> ComponentCount{this};

  // The owned components, in the order they were added.
  TComponent *Components(int Index) const;
  TComponent *FindComponent(const AnsiString &AName) const;
  // Frees the owned components, the last one first.
  void DestroyComponents();

private:
  std::vector<TComponent *> ownedComponents() const;
};

// A list of text lines.
class TStrings : public TPersistent {
  Q_OBJECT

public:
  using TPersistent::TPersistent;

  virtual int GetCount() const = 0;
  virtual AnsiString Get(int Index) const = 0;
  virtual void Clear() = 0;
  virtual int Add(const AnsiString &S) = 0;

  // The lines as one text, each followed by a line break (CR LF).
  virtual AnsiString GetTextStr() const;
  // Replaces the lines: a carriage return, a line feed, or both together end a
  // line; a break at the very end adds no empty line.
  virtual void SetTextStr(const AnsiString &Value);

  // Replaces the lines with the contents of a file, read whole. A file that
  // cannot be opened raises EFOpenError ("Cannot open file %s") and leaves the
  // lines as they were.
  void LoadFromFile(const AnsiString &FileName);

  AnsiString Strings(int Index) const { return Get(Index); }

  vcl::Property<int, &TStrings::GetCount> Count{this};
  vcl::Property<AnsiString, &TStrings::GetTextStr, &TStrings::SetTextStr> Text{this};
};

class TStringList : public TStrings {
  Q_OBJECT
public:
  TStringList() = default;

  int GetCount() const override { return static_cast<int>(lines_.size()); }
  AnsiString Get(int Index) const override;
  void Clear() override { lines_.clear(); }
  int Add(const AnsiString &S) override;

private:
  std::vector<AnsiString> lines_;
};

namespace vcl {

// Splits a text into lines by the rule of TStrings::SetTextStr.
std::vector<AnsiString> SplitLines(const AnsiString &text);

} // namespace vcl
