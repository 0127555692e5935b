// ShowMessage: the plain message box.
#pragma once

#include "vcl/ansi_string.h"

// Shows Msg in a modal box with one OK button and the application's title as
// caption, and returns when the user has closed it. Messages are dispatched while
// the box is open.
void ShowMessage(const AnsiString &Msg);
