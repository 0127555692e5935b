// Single-byte texts meet Qt's texts here: bytes are read as Windows-1252, the
// code page of the platform's "ANSI" functions. The five bytes that code page
// leaves undefined map to the control characters of the same number, so every
// byte survives the way to a widget and back; characters that the code page
// lacks come back as '?'.
#pragma once

#include "vcl/ansi_string.h"

#include <QString>

namespace vcl {

QString ToQString(const AnsiString &text);
AnsiString FromQString(const QString &text);

} // namespace vcl
