// Building requests and accepting replies allocate nothing: the packets live in the
// family table and the record is the caller's.
#include "allocation_counter.h"
#include "wire/reply_acceptor.h"
#include "wire/request_builder.h"
#include "wire_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Each key mode gets a fresh table, so the sequence numbers and kept packets of one mode's pass do
// not carry into the next.
TEST(AllocationTest, BuildingAndAcceptingAllocateNothing) {
  for (const nald::KeyMode mode : {nald::KeyMode{0}, nald::KeyMode{1}, nald::KeyMode{2}}) {
    SCOPED_TRACE(testing::Message() << "key mode " << mode);
    auto families = std::make_unique<nald::FamilyTable>();
    // The requests are prepared and stored before the first count, so the vector's growth and the
    // copies made by push_back fall outside the measured window.
    std::vector<NALD_REQUEST> requests;
    for (const std::uint8_t protocol :
         {std::uint8_t{APDP}, std::uint8_t{ConfigQuery}, std::uint8_t{IpSettings},
          std::uint8_t{WDCP}, std::uint8_t{BlockTransfer}, std::uint8_t{BareCommand}}) {
      NALD_REQUEST request = wiretest::MakeWdcpRequest();
      request.Protocol = protocol;
      // Fourteen bytes are the thirteen characters of the address plus its terminating NUL.
      std::memcpy(request.IpSettingsPart.AddressText[0], "192.168.1.225", 14);
      requests.push_back(request);
    }

    // Only the BuildRequest calls lie between this count and the next one; their results are
    // dropped because only the allocation count matters here.
    const std::size_t beforeBuilding = testalloc::AllocationCount();
    for (const NALD_REQUEST &request : requests) {
      nald::BuildRequest(request, wiretest::kHost, mode, *families);
    }
    EXPECT_EQ(testalloc::AllocationCount() - beforeBuilding, 0u) << "building";

    std::vector<std::vector<std::uint8_t>> replies;
    // BareCommand has no entry because FamilyOfReply gives it no reply family. BlockTransfer
    // appears twice, with operations 0 and 0x30.
    for (const auto &[protocol, operation] : {std::pair{APDP, 0x10},
                                              {ConfigQuery, 0x10},
                                              {IpSettings, 0},
                                              {WDCP, 0},
                                              {BlockTransfer, 0},
                                              {BlockTransfer, 0x30}}) {
      // All replies are made and copied out before beforeAccepting is read, so the allocations of
      // ReplyTo and of the vectors are not counted. ReplyTo is given the same table the requests
      // were just built into.
      replies.push_back(wiretest::ReplyTo(*families, static_cast<std::uint8_t>(protocol),
                                          static_cast<std::uint8_t>(operation))
                            .bytes);
    }
    // One record is declared outside the counted loop and reused; AcceptReply writes its result
    // into it.
    NALD_RESPONSE response;
    const std::size_t beforeAccepting = testalloc::AllocationCount();
    for (const auto &reply : replies) {
      // The four address bytes are the same address that was written as text into each request.
      EXPECT_TRUE(nald::AcceptReply(reply, {192, 168, 1, 225}, mode, *families, response));
    }
    EXPECT_EQ(testalloc::AllocationCount() - beforeAccepting, 0u) << "accepting";
  }
}

} // namespace
