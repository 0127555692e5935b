// System utilities of the class library.
#pragma once

#include "vcl/ansi_string.h"

// The separator of the parts of a path.
inline constexpr char PathDelim = '/';

// The whole name of the process's current directory, however long; "." when the
// system cannot give it (the directory has been removed), so that names formed
// from it still name files of the current directory.
AnsiString GetCurrentDir();
