// Hooks for tests: they see every message box and every event the class library
// raises. Production code never calls them.
#pragma once

#include <functional>

class QMessageBox;
class TComponent;

namespace vcl {

// Called with each box of ShowMessage and of the exception box once it is shown,
// before its loop dispatches anything. The observer may close the box at once
// (box.done(0)), later, or not at all. An empty function removes the observer.
void SetMessageBoxObserver(std::function<void(QMessageBox &box)> observer);

// Called each time an event of a component is raised (before its handler runs):
// "OnCreate", "OnShow", "OnActivate", "OnDestroy", "OnClick".
void SetEventObserver(std::function<void(TComponent &sender, const char *event)> observer);

} // namespace vcl
