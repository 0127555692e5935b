/*
 * Converts an int to its decimal text, with a leading minus sign for negative values.
 */
#include "vcl/ansi_string.h"

AnsiString IntToStr(int value) {
  return AnsiString(std::to_string(value));
}
