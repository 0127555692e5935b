#include "debug_print.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

void DebugPrint(const char *Format, ...) {
  va_list values;
  va_start(values, Format);
  va_list measuring;
  va_copy(measuring, values);
  // Measured first, then formatted into a text of exactly that length.
  const int length = std::vsnprintf(nullptr, 0, Format, measuring);
  va_end(measuring);
  std::string text;
  if (length > 0) {
    text.resize(static_cast<size_t>(length));
    std::vsnprintf(text.data(), text.size() + 1, Format, values);
  }
  va_end(values);
  OutputDebugStringA(text.c_str());
}
