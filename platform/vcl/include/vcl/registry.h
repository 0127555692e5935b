// The classes that a form description may name, by name. The class library's
// units register their component classes when they are loaded; a program may
// register its own.
#pragma once

#include "vcl/classes.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QVariant>

#include <functional>

namespace vcl {

using ComponentFactory = std::function<TComponent *(TComponent *owner)>;

void RegisterComponentClass(const QMetaObject &metaObject, ComponentFactory factory);

template <class T> bool RegisterClass() {
  RegisterComponentClass(T::staticMetaObject,
                         [](TComponent *owner) -> TComponent * { return new T(owner); });
  return true;
}

struct ComponentClass {
  const QMetaObject *metaObject = nullptr;
  ComponentFactory create;
};
// The class registered under `name`, or nullptr.
const ComponentClass *FindComponentClass(const QByteArray &name);

// An event type, so that a form description can bind events of that type to
// methods by name: its argument types, and how to make a closure of it.
struct EventType {
  QList<QMetaType> arguments;
  std::function<QVariant(QObject *object, int methodIndex)> bind;
};

void RegisterEventType(QMetaType type, EventType eventType);
const EventType *FindEventType(QMetaType type);

template <class... Args> bool RegisterEvent() {
  RegisterEventType(
      QMetaType::fromType<Closure<Args...>>(),
      EventType{{QMetaType::fromType<Args>()...}, [](QObject *object, int methodIndex) {
                  return QVariant::fromValue(Closure<Args...>::FromMetaMethod(object, methodIndex));
                }});
  return true;
}

} // namespace vcl
