/*
 * ASCII case helpers built on std::tolower; each byte goes through unsigned char first, since a
 * negative char is not a valid argument to it.
 */
#include "common/text.h"

#include <algorithm>
#include <cctype>

namespace hx300sim {

std::string ToLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// Texts of different lengths never compare equal.
bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(
      a, b, [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

} // namespace hx300sim
