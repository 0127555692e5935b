// Texts that come from a device (names, error texts) are untrusted bytes: these
// make them safe to print. Nothing a device sends can then move the cursor, clear
// the screen, break a line or a column, or make a JSON line unreadable.
#pragma once

#include <string>
#include <string_view>

// For a terminal or a log: printable ASCII stays, a backslash gets a backslash
// before it, every other byte (control characters, DEL, bytes from 0x80 up)
// becomes \xNN.
std::string TerminalText(std::string_view bytes);
// TerminalText in double quotes, a double quote inside escaped as \".
std::string QuotedTerminalText(std::string_view bytes);

// A JSON string with its quotes. Well-formed UTF-8 stays; control characters
// (C0, DEL, C1) become \u00XX (or \n, \t, ...), and every byte that is not part
// of well-formed UTF-8 becomes \u00XX of its own value, so that a name in the
// Windows code page still reads roughly right.
std::string JsonString(std::string_view bytes);
