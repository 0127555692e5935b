// The modal boxes of the class library (ShowMessage and the exception box).
#pragma once

#include "vcl/ansi_string.h"

#include <QMessageBox>

namespace vcl::detail {

// Shows a box with one OK button over the main form and dispatches messages
// (and with them Qt's events and the socket notifications) until it is closed.
// A quit request taken meanwhile closes the box and is placed in the queue
// again, so that the loop that waits for it still ends.
void RunMessageBox(QMessageBox::Icon icon, const AnsiString &caption, const AnsiString &text);

// Dispatches messages until `done` becomes true or a quit request is taken
// (which is then posted again).
void RunModalLoop(const bool &done);

} // namespace vcl::detail
