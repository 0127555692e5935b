// Where message boxes of the class library go. Without a hook they are written to
// standard error; a user-interface stand-in can install a hook that shows them.
#pragma once

#include <windef.h>

#include <functional>

namespace mfc {

// Shows `text` with `caption`; returns the button pressed (IDOK).
using MessageBoxHook = std::function<int(const char *text, const char *caption, UINT type)>;

// Installs `hook`; an empty function returns to standard error.
void SetMessageBoxHook(MessageBoxHook hook);

} // namespace mfc
