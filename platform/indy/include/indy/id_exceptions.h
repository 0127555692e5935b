// The exceptions of the network components. The TFTP family derives from
// EIdTFTPException, so a caller that handles it handles every refusal of the
// peer alike; platform failures (sockets, malformed numbers) are not part of it.
#pragma once

#include "indy/id_component.h"

namespace Indy::TFTP {
struct Failure;
} // namespace Indy::TFTP

// A socket could not be made, bound, sent on or read from; also a datagram of
// zero length ("UDP Receive Error = 0.").
class EIdSocketError : public EIdException {
  using EIdException::EIdException;
};

// A TFTP transfer failed: "Timeout", or the text of the peer's error packet
// (error code 0 and codes above 8 raise this class itself).
class EIdTFTPException : public EIdException {
  using EIdException::EIdException;
};
class EIdTFTPFileNotFound : public EIdTFTPException { // error code 1
  using EIdTFTPException::EIdTFTPException;
};
class EIdTFTPAccessViolation : public EIdTFTPException { // 2
  using EIdTFTPException::EIdTFTPException;
};
class EIdTFTPAllocationExceeded : public EIdTFTPException { // 3
  using EIdTFTPException::EIdTFTPException;
};
class EIdTFTPIllegalOperation : public EIdTFTPException { // 4
  using EIdTFTPException::EIdTFTPException;
};
class EIdTFTPUnknownTransferID : public EIdTFTPException { // 5
  using EIdTFTPException::EIdTFTPException;
};
class EIdTFTPFileAlreadyExists : public EIdTFTPException { // 6
  using EIdTFTPException::EIdTFTPException;
};
class EIdTFTPNoSuchUser : public EIdTFTPException { // 7
  using EIdTFTPException::EIdTFTPException;
};
class EIdTFTPOptionNegotiationFailed : public EIdTFTPException { // 8
  using EIdTFTPException::EIdTFTPException;
};

// Raises the exception of a failed transfer: its class (the EIdTFTP class of
// the peer's error code, EIdSocketError, or EConvertError) with its message.
[[noreturn]] void RaiseTFTPFailure(const Indy::TFTP::Failure &failure);
