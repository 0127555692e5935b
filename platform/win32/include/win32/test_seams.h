// Hooks that tests and the demo use to put the platform into states that are hard
// to reach otherwise. Production code never calls them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace win32 {

// Makes GetTickCount() continue from `start` (it goes on counting real
// milliseconds from there, wrapping at 2^32). The environment variable
// WIN32_TICK_START does the same at start-up.
void SetTickCountStart(std::uint32_t start);

// Sends OutputDebugStringA's text to `sink` instead of standard error; an empty
// function restores standard error. The environment variable WIN32_DEBUG_OUTPUT
// names a file to append the debug output to instead.
void SetDebugOutputSink(std::function<void(const std::string &)> sink);

} // namespace win32
