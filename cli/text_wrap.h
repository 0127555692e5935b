// Help texts broken into lines that fit a terminal of 80 columns.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// `text` with its words on lines of at most `width` characters besides the indent
// (a longer word stands alone on its line), joined by "\n" + `indent`: the caller
// places the first line, and the others follow at the indent. Line breaks of
// `text` stay; blanks between words become one.
std::string Wrapped(std::string_view text, std::size_t width, std::string_view indent = "");
