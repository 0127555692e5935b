// The class library's exception family. Every error that the library itself
// raises is an Exception with a message; the application's exception box shows
// that message (TApplication::ShowException).
#pragma once

#include "vcl/ansi_string.h"

#include <exception>

class Exception : public std::exception {
public:
  explicit Exception(const AnsiString &Msg) : Message(Msg) {}
  const char *what() const noexcept override { return Message.c_str(); }

  AnsiString Message;
};

// Streams and files.
class EStreamError : public Exception {
  using Exception::Exception;
};
// A file could not be opened: "Cannot open file %s".
class EFOpenError : public EStreamError {
  using EStreamError::EStreamError;
};
// Reading a stream or a form description failed.
class EFilerError : public EStreamError {
  using EStreamError::EStreamError;
};
class EReadError : public EFilerError {
  using EFilerError::EFilerError;
};
// A form description names a class that is not registered: "Class %s not found".
class EClassNotFound : public EFilerError {
  using EFilerError::EFilerError;
};
// A form description that is not well-formed text.
class EParserError : public Exception {
  using Exception::Exception;
};
// A stored resource (a form description) that the program does not have.
class EResNotFound : public Exception {
  using Exception::Exception;
};
// A text that does not read as the number asked for: "'%s' is not a valid integer
// value".
class EConvertError : public Exception {
  using Exception::Exception;
};
// A picture that cannot be read, or of an unknown kind.
class EInvalidGraphic : public Exception {
  using Exception::Exception;
};

namespace vcl {

// The message of the file-open error, "Cannot open file %s".
AnsiString CannotOpenFileMessage(const AnsiString &fileName);

} // namespace vcl
