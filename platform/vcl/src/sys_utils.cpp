#include "vcl/sys_utils.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

AnsiString GetCurrentDir() {
  // Grow the buffer until the whole name fits: the name is never cut.
  std::vector<char> buffer(256);
  for (;;) {
    if (getcwd(buffer.data(), buffer.size()) != nullptr)
      return AnsiString(buffer.data());
    if (errno != ERANGE)
      return AnsiString(".");
    buffer.resize(buffer.size() * 2);
  }
}
