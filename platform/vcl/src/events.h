// How the stand-in raises events and calls into the program from Qt's handlers.
#pragma once

#include "vcl/classes.h"

namespace vcl::detail {

void NotifyEventObserver(TComponent &sender, const char *event);

// Raises an event: tells the test observer, then calls the handler, if any.
template <class... Args>
void Raise(TComponent &sender, const char *event, const Closure<Args...> &handler, Args... args) {
  if (!handler)
    return;
  NotifyEventObserver(sender, event);
  handler(args...);
}

// Runs f for a Qt event handler. An exception that escapes f is shown by the
// application and goes no further, as the class library's window procedures do,
// so that no exception crosses Qt's frames.
void Guarded(TObject *sender, const std::function<void()> &f);

} // namespace vcl::detail
