// The library's process-wide objects.
#pragma once

#include "library_state.h"

namespace nald {

// The one state of the library in this process.
LibraryState &Library();

} // namespace nald
