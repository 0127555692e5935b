/*
 * Defines the constructor and destructor here, where CNaldSocket is complete, as destroying the
 * unique_ptr requires.
 */
#include "library_state.h"

#include "nald_socket.h"

namespace nald {

LibraryState::LibraryState() = default;
LibraryState::~LibraryState() = default;

} // namespace nald
