// What the network components share: work events and the Indy exception base.
#pragma once

#include <QObject>

#include "vcl/classes.h"
#include "vcl/exceptions.h"

namespace Indy {
Q_NAMESPACE

// The direction of the work that a work event reports.
enum TWorkMode { wmRead, wmWrite };
Q_ENUM_NS(TWorkMode)

// How a TFTP transfer treats the file's bytes.
enum TIdTFTPMode { tfNetAscii, tfOctet };
Q_ENUM_NS(TIdTFTPMode)

} // namespace Indy

using namespace Indy;

// OnWork(Sender, AWorkMode, AWorkCount): AWorkCount is the count so far.
using TWorkEvent = vcl::Closure<TObject *, TWorkMode, int>;
// OnWorkEnd(Sender, AWorkMode).
using TWorkEndEvent = vcl::Closure<TObject *, TWorkMode>;

class EIdException : public Exception {
  using Exception::Exception;
};
