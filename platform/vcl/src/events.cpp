/*
 * Keeps the single process-wide event observer that tests install and passes each raised event's
 * name to it. Also runs the bodies of Qt handlers so that an exception escaping them goes to the
 * application's exception handler instead of propagating further.
 */
#include "events.h"

#include "vcl/forms.h"
#include "vcl/test_seams.h"

#include <utility>

namespace vcl {
namespace {

std::function<void(TComponent &, const char *)> &eventObserver() {
  // A function-local static, so it is constructed on first use whatever the order of static
  // initialisation across files.
  static std::function<void(TComponent &, const char *)> observer;
  return observer;
}

} // namespace

void SetEventObserver(std::function<void(TComponent &sender, const char *event)> observer) {
  eventObserver() = std::move(observer);
}

namespace detail {

void NotifyEventObserver(TComponent &sender, const char *event) {
  if (const auto &observer = eventObserver())
    observer(sender, event);
}

void Guarded(TObject *sender, const std::function<void()> &f) {
  try {
    f();
  } catch (...) {
    if (Application != nullptr)
      Application->HandleException(sender);
  }
}

} // namespace detail
} // namespace vcl
