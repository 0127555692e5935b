// The utility's trace output: printf-style lines on the debugger output.
#pragma once

// Formats the values by the C library's printf rules into a text of whatever
// length they need and hands it, in one piece and unchanged (no line end added),
// to OutputDebugStringA.
void DebugPrint(const char *Format, ...) __attribute__((format(printf, 1, 2)));
