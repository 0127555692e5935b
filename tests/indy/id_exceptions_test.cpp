// A failed transfer raises the exception class that its failure names, with its
// message unchanged.
#include "indy/id_exceptions.h"
#include "indy/tftp_write_machine.h"

#include <gtest/gtest.h>

#include <ostream>

#include <string>
#include <typeinfo>

namespace {

using Indy::TFTP::FailureClass;

// raised refers to a type_info from typeid, which lives for the whole program, so the reference
// stays valid.
struct ClassCase {
  std::string name;
  FailureClass failureClass;
  const std::type_info &raised;
};

// Cases print by name in test names and failure messages.
void PrintTo(const ClassCase &c, std::ostream *os) {
  *os << c.name;
}

class RaiseTFTPFailureTest : public ::testing::TestWithParam<ClassCase> {};

// Catching the base Exception and comparing typeid checks the exact class: a base or sibling class
// raised in its place fails the first expectation.
TEST_P(RaiseTFTPFailureTest, RaisesTheClassWithTheMessage) {
  const ClassCase &c = GetParam();
  try {
    // The text is built from the case name, so each case carries its own message and the test can
    // see it arrive unchanged.
    RaiseTFTPFailure({c.failureClass, "text of " + c.name});
  } catch (const Exception &e) {
    EXPECT_EQ(typeid(e), c.raised) << typeid(e).name();
    EXPECT_EQ(e.Message, AnsiString("text of " + c.name));
    // FAIL below is reached only if RaiseTFTPFailure returns; an exception not derived from
    // Exception would pass this handler and fail the test by itself.
    return;
  }
  FAIL() << "no Exception raised";
}

// Nine failure classes map to TFTP exception classes, while SocketError and ConvertError map to
// classes outside the TFTP family; the lambda names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Classes, RaiseTFTPFailureTest,
    ::testing::Values(
        ClassCase{"TFTPException", FailureClass::TFTPException, typeid(EIdTFTPException)},
        ClassCase{"FileNotFound", FailureClass::FileNotFound, typeid(EIdTFTPFileNotFound)},
        ClassCase{"AccessViolation", FailureClass::AccessViolation, typeid(EIdTFTPAccessViolation)},
        ClassCase{"AllocationExceeded", FailureClass::AllocationExceeded,
                  typeid(EIdTFTPAllocationExceeded)},
        ClassCase{"IllegalOperation", FailureClass::IllegalOperation,
                  typeid(EIdTFTPIllegalOperation)},
        ClassCase{"UnknownTransferID", FailureClass::UnknownTransferID,
                  typeid(EIdTFTPUnknownTransferID)},
        ClassCase{"FileAlreadyExists", FailureClass::FileAlreadyExists,
                  typeid(EIdTFTPFileAlreadyExists)},
        ClassCase{"NoSuchUser", FailureClass::NoSuchUser, typeid(EIdTFTPNoSuchUser)},
        ClassCase{"OptionNegotiationFailed", FailureClass::OptionNegotiationFailed,
                  typeid(EIdTFTPOptionNegotiationFailed)},
        ClassCase{"SocketError", FailureClass::SocketError, typeid(EIdSocketError)},
        ClassCase{"ConvertError", FailureClass::ConvertError, typeid(EConvertError)}),
    [](const auto &info) { return info.param.name; });

} // namespace
