// Counts the calls of the global allocation functions (operator new in all its
// ordinary forms) in a program that links allocation_counter.cpp, which replaces
// them. Used to show that a code path allocates nothing.
#pragma once

#include <cstddef>

namespace testalloc {

std::size_t AllocationCount();

} // namespace testalloc
