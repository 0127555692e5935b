/*
 * Builds the message that a failed file open reports, with the file name appended.
 */
#include "vcl/exceptions.h"

namespace vcl {

AnsiString CannotOpenFileMessage(const AnsiString &fileName) {
  return AnsiString("Cannot open file ") + fileName;
}

} // namespace vcl
