/*
 * Keeps two process-wide registries: component classes keyed by the meta-object's class name, and
 * event types keyed by meta-type id. Registering an existing key replaces its entry, and the Find
 * functions return null for unknown keys.
 */
#include "vcl/registry.h"

#include <map>

namespace vcl {
namespace {

std::map<QByteArray, ComponentClass> &classes() {
  // A function-local static is created on first use, so registrations made during other files'
  // static initialization find it ready.
  static std::map<QByteArray, ComponentClass> registered;
  return registered;
}

std::map<int, EventType> &eventTypes() {
  static std::map<int, EventType> registered;
  return registered;
}

} // namespace

void RegisterComponentClass(const QMetaObject &metaObject, ComponentFactory factory) {
  classes()[QByteArray(metaObject.className())] = ComponentClass{&metaObject, std::move(factory)};
}

const ComponentClass *FindComponentClass(const QByteArray &name) {
  auto it = classes().find(name);
  return it == classes().end() ? nullptr : &it->second;
}

void RegisterEventType(QMetaType type, EventType eventType) {
  eventTypes()[type.id()] = std::move(eventType);
}

const EventType *FindEventType(QMetaType type) {
  auto it = eventTypes().find(type.id());
  return it == eventTypes().end() ? nullptr : &it->second;
}

} // namespace vcl
