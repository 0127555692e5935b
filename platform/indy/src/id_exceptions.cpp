/*
 * Turns a failed transfer's Failure into the component exception its class names, keeping the
 * message, so callers can catch EIdTFTPException for any refusal of the peer or a narrower class
 * for one error code.
 */
#include "indy/id_exceptions.h"

#include "indy/tftp_write_machine.h"

void RaiseTFTPFailure(const Indy::TFTP::Failure &failure) {
  using Indy::TFTP::FailureClass;
  const AnsiString message(failure.message);
  switch (failure.exceptionClass) {
  case FailureClass::TFTPException:
    throw EIdTFTPException(message);
  case FailureClass::FileNotFound:
    throw EIdTFTPFileNotFound(message);
  case FailureClass::AccessViolation:
    throw EIdTFTPAccessViolation(message);
  case FailureClass::AllocationExceeded:
    throw EIdTFTPAllocationExceeded(message);
  case FailureClass::IllegalOperation:
    throw EIdTFTPIllegalOperation(message);
  case FailureClass::UnknownTransferID:
    throw EIdTFTPUnknownTransferID(message);
  case FailureClass::FileAlreadyExists:
    throw EIdTFTPFileAlreadyExists(message);
  case FailureClass::NoSuchUser:
    throw EIdTFTPNoSuchUser(message);
  case FailureClass::OptionNegotiationFailed:
    throw EIdTFTPOptionNegotiationFailed(message);
  case FailureClass::SocketError:
    throw EIdSocketError(message);
  case FailureClass::ConvertError:
    throw EConvertError(message);
  }
  // Reached only for a class value outside the enumeration, which falls back to the general TFTP
  // exception.
  throw EIdTFTPException(message);
}
