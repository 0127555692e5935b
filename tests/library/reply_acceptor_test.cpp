// The acceptance checks: a datagram is a reply only when it answers the request most
// recently built in its family and brings every byte that its protocol reads.
#include "wire/reply_acceptor.h"
#include "wire_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using nald::KeyMode;
using nald::ReplyVerdict;
using wiretest::ByteImage;
using wiretest::kHost;

// Source address passed to AcceptReply wherever a test does not vary the sender.
const nald::Ipv4Address kDeviceAddress{192, 168, 1, 225};

// Turns a verdict into text so that EXPECT_STREQ prints a readable name on failure; a value
// outside the enumerators gives "?".
const char *Name(ReplyVerdict verdict) {
  switch (verdict) {
  case ReplyVerdict::Accepted:
    return "Accepted";
  case ReplyVerdict::ShorterThanHeader:
    return "ShorterThanHeader";
  case ReplyVerdict::NoMagic:
    return "NoMagic";
  case ReplyVerdict::UnansweredProtocol:
    return "UnansweredProtocol";
  case ReplyVerdict::NoKeptRequest:
    return "NoKeptRequest";
  case ReplyVerdict::WrongOperation:
    return "WrongOperation";
  case ReplyVerdict::WrongHardwareAddress:
    return "WrongHardwareAddress";
  case ReplyVerdict::WrongSequenceNumber:
    return "WrongSequenceNumber";
  case ReplyVerdict::ShorterThanProtocol:
    return "ShorterThanProtocol";
  }
  return "?";
}

// The checks on a copy of the datagram in a heap block of exactly its length, so
// that the address sanitizer reports any read past its end.
ReplyVerdict Check(const std::vector<std::uint8_t> &datagram, KeyMode mode,
                   const nald::FamilyTable &families) {
  auto exact = std::make_unique<std::uint8_t[]>(datagram.size());
  std::copy(datagram.begin(), datagram.end(), exact.get());
  // CheckReply sees a span of exactly the datagram's length, so even an empty datagram gives a
  // zero-length span.
  return nald::CheckReply(std::span(exact.get(), datagram.size()), mode, families);
}

// A table in which one request of every family has been built: each family's
// sequence counter stands at a different place, so that a reply carrying another
// family's number is caught.
class ReplyAcceptorTest : public testing::Test {
protected:
  // Three APDP builds and two WDCP builds, against one for each other family, leave the families'
  // counters apart. This is why "IpSettings with the APDP number", which writes 0x02 into the low
  // sequence byte, must fail on the sequence check.
  void BuildOneOfEach(KeyMode mode) {
    for (int i = 0; i < 3; ++i) {
      Build(APDP, mode);
    }
    Build(IpSettings, mode);
    Build(WDCP, mode);
    Build(WDCP, mode);
    Build(BlockTransfer, mode);
    Build(BareCommand, mode);
  }

  // WDCP gets its own request maker and every other protocol the shared one. An ASSERT failing
  // inside this void helper returns only from the helper, and the calling test goes on.
  void Build(std::uint8_t protocol, KeyMode mode) {
    NALD_REQUEST request =
        protocol == WDCP ? wiretest::MakeWdcpRequest() : wiretest::MakeRequest(protocol, 0x10);
    ASSERT_EQ(nald::BuildRequest(request, kHost, mode, families).result, NALD_OK);
  }

  // The state shared by BuildRequest, ReplyTo and the checks; tests reset it by assigning a
  // freshly constructed table.
  nald::FamilyTable families;
};

struct ReplyKind {
  std::uint8_t protocol;
  std::uint8_t operation;
};

// Every kind of reply that a device sends. BlockTransfer appears twice because its operations 0x00
// and 0x30 need different lengths, 24 and 792 bytes in the length test, while BareCommand has no
// reply at all and is rejected as UnansweredProtocol.
const ReplyKind kEveryReplyKind[] = {
    {APDP, 0x10}, {ConfigQuery, 0x10},   {IpSettings, 0x00},
    {WDCP, 0x00}, {BlockTransfer, 0x00}, {BlockTransfer, 0x30},
};

TEST_F(ReplyAcceptorTest, NominalReplyOfEveryKindIsAccepted) {
  // The table is reset for each key mode so that every mode starts from unbuilt families.
  for (const KeyMode mode : {KeyMode{0}, KeyMode{1}, KeyMode{2}}) {
    nald::FamilyTable fresh;
    families = fresh;
    BuildOneOfEach(mode);
    for (const ReplyKind kind : kEveryReplyKind) {
      const ByteImage reply = wiretest::ReplyTo(families, kind.protocol, kind.operation);
      EXPECT_STREQ(Name(Check(reply.bytes, mode, families)), "Accepted")
          << "protocol " << int{kind.protocol} << ", operation " << int{kind.operation}
          << ", key mode " << mode;
    }
  }
}

// Each case breaks one rule of an otherwise good reply; the first failing check is
// the one that the case is about.
TEST_F(ReplyAcceptorTest, EveryRuleRejectsWhatBreaksIt) {
  BuildOneOfEach(2);
  using Mutation = std::function<void(std::vector<std::uint8_t> &)>;
  // The cases follow the order of the checks, and they show the header layout: bytes 0 to 3 are
  // the magic, 4 the protocol, 5 the operation, 6 and 7 the sequence number high then low, and 8
  // to 13 the echoed host address. A WDCP reply's device address ends at byte 19, and 19 bytes are
  // rejected as ShorterThanHeader, so the header is 20 bytes.
  const auto setByte = [](std::size_t at, std::uint8_t value) -> Mutation {
    return [=](std::vector<std::uint8_t> &d) { d[at] = value; };
  };
  const auto truncate = [](std::size_t length) -> Mutation {
    return [=](std::vector<std::uint8_t> &d) { d.resize(length); };
  };
  const struct {
    const char *what;
    ReplyKind kind;
    Mutation mutate;
    ReplyVerdict verdict;
  } cases[] = {
      {"empty datagram", {APDP, 0x10}, truncate(0), ReplyVerdict::ShorterThanHeader},
      {"header only", {WDCP, 0x00}, truncate(8), ReplyVerdict::ShorterThanHeader},
      {"19 bytes", {IpSettings, 0x00}, truncate(19), ReplyVerdict::ShorterThanHeader},
      {"magic byte 0", {APDP, 0x10}, setByte(0, 0x88), ReplyVerdict::NoMagic},
      {"magic byte 1", {WDCP, 0x00}, setByte(1, 0x00), ReplyVerdict::NoMagic},
      {"magic byte 2", {IpSettings, 0x00}, setByte(2, 0x34), ReplyVerdict::NoMagic},
      {"magic byte 3", {BlockTransfer, 0x00}, setByte(3, 0x12), ReplyVerdict::NoMagic},
      {"reversed magic",
       {APDP, 0x10},
       [](auto &d) { std::memcpy(d.data(), "\x21\x43\x65\x87", 4); },
       ReplyVerdict::NoMagic},
      {"BareCommand reply",
       {APDP, 0x10},
       setByte(4, BareCommand),
       ReplyVerdict::UnansweredProtocol},
      {"unknown id 0x00", {APDP, 0x10}, setByte(4, 0x00), ReplyVerdict::UnansweredProtocol},
      {"unknown id 0x13", {APDP, 0x10}, setByte(4, 0x13), ReplyVerdict::UnansweredProtocol},
      {"unknown id 0x42", {WDCP, 0x00}, setByte(4, 0x42), ReplyVerdict::UnansweredProtocol},
      {"APDP operation 0", {APDP, 0x10}, setByte(5, 0x00), ReplyVerdict::WrongOperation},
      {"ConfigQuery operation 0x11",
       {ConfigQuery, 0x10},
       setByte(5, 0x11),
       ReplyVerdict::WrongOperation},
      {"IpSettings operation 0x10",
       {IpSettings, 0x00},
       setByte(5, 0x10),
       ReplyVerdict::WrongOperation},
      {"WDCP operation 0x10", {WDCP, 0x00}, setByte(5, 0x10), ReplyVerdict::WrongOperation},
      {"WDCP operation 0x30", {WDCP, 0x00}, setByte(5, 0x30), ReplyVerdict::WrongOperation},
      {"BlockTransfer operation 0x10",
       {BlockTransfer, 0x00},
       setByte(5, 0x10),
       ReplyVerdict::WrongOperation},
      {"BlockTransfer operation 0x31",
       {BlockTransfer, 0x30},
       setByte(5, 0x31),
       ReplyVerdict::WrongOperation},
      {"APDP echoes another host",
       {APDP, 0x10},
       setByte(13, 0x02),
       ReplyVerdict::WrongHardwareAddress},
      {"ConfigQuery echoes another host",
       {ConfigQuery, 0x10},
       setByte(8, 0x00),
       ReplyVerdict::WrongHardwareAddress},
      {"IpSettings echoes another host",
       {IpSettings, 0x00},
       setByte(9, 0xFF),
       ReplyVerdict::WrongHardwareAddress},
      {"BlockTransfer echoes another host",
       {BlockTransfer, 0x00},
       setByte(12, 0x01),
       ReplyVerdict::WrongHardwareAddress},
      {"WDCP from another device",
       {WDCP, 0x00},
       setByte(19, 0x5F),
       ReplyVerdict::WrongHardwareAddress},
      {"APDP sequence low byte", {APDP, 0x10}, setByte(7, 0x01), ReplyVerdict::WrongSequenceNumber},
      {"WDCP sequence high byte",
       {WDCP, 0x00},
       setByte(6, 0x01),
       ReplyVerdict::WrongSequenceNumber},
      {"IpSettings with the APDP number",
       {IpSettings, 0x00},
       setByte(7, 0x02),
       ReplyVerdict::WrongSequenceNumber},
      {"BlockTransfer sequence",
       {BlockTransfer, 0x30},
       setByte(7, 0x01),
       ReplyVerdict::WrongSequenceNumber},
  };
  // Each case starts from a fresh good reply, so one case's mutation never carries over into the
  // next.
  for (const auto &c : cases) {
    std::vector<std::uint8_t> reply =
        wiretest::ReplyTo(families, c.kind.protocol, c.kind.operation).bytes;
    c.mutate(reply);
    EXPECT_STREQ(Name(Check(reply, 2, families)), Name(c.verdict)) << c.what;
  }
}

// Before any build, every kind is rejected; after a WDCP build an APDP reply is still rejected,
// because each family keeps its own request.
TEST_F(ReplyAcceptorTest, ReplyBeforeAnyRequestOfItsFamilyIsDropped) {
  for (const ReplyKind kind : kEveryReplyKind) {
    const ByteImage reply = wiretest::ReplyTo(families, kind.protocol, kind.operation);
    EXPECT_STREQ(Name(Check(reply.bytes, 2, families)), "NoKeptRequest")
        << "protocol " << int{kind.protocol};
  }
  Build(WDCP, 2);
  ByteImage apdp = wiretest::ReplyTo(families, APDP, 0x10);
  EXPECT_STREQ(Name(Check(apdp.bytes, 2, families)), "NoKeptRequest");
}

// The checks read only what they compare: an APDP reply's device address and a WDCP
// reply's first address are the device's own business, and so are the payload, any
// bytes past the protocol's fields and the datagram's length beyond them.
TEST_F(ReplyAcceptorTest, UncomparedBytesDoNotMatter) {
  // The APDP device address in bytes 14 to 19 and everything from byte 20 to the end are
  // overwritten, then the datagram is grown to 1513 bytes; in the WDCP reply it is bytes 8 to 13
  // that change, and both replies must still be accepted.
  BuildOneOfEach(1);
  std::vector<std::uint8_t> apdp = wiretest::ReplyTo(families, APDP, 0x10).bytes;
  std::memset(&apdp[14], 0x77, 6);
  std::memset(&apdp[20], 0xEE, apdp.size() - 20);
  apdp.resize(1513, 0xAB);
  EXPECT_STREQ(Name(Check(apdp, 1, families)), "Accepted");

  std::vector<std::uint8_t> wdcp = wiretest::ReplyTo(families, WDCP, 0x00).bytes;
  std::memset(&wdcp[8], 0x33, 6);
  EXPECT_STREQ(Name(Check(wdcp, 1, families)), "Accepted");
}

// APDP and ConfigQuery share one family, so a build under either id makes a reply under either id
// acceptable, both before and after the other id is built.
TEST_F(ReplyAcceptorTest, EitherIdOfTheSharedFamilyAnswersEitherRequest) {
  Build(ConfigQuery, 2);
  for (const std::uint8_t protocol : {std::uint8_t{APDP}, std::uint8_t{ConfigQuery}}) {
    const ByteImage reply = wiretest::ReplyTo(families, protocol, 0x10);
    EXPECT_STREQ(Name(Check(reply.bytes, 2, families)), "Accepted") << int{protocol};
  }
  Build(APDP, 2);
  ByteImage query = wiretest::ReplyTo(families, ConfigQuery, 0x10);
  EXPECT_STREQ(Name(Check(query.bytes, 2, families)), "Accepted");
}

// Only the most recently built request in a family counts: after the second build, the reply made
// for the first carries a stale number.
TEST_F(ReplyAcceptorTest, LateReplyToAnEarlierRequestIsDropped) {
  Build(WDCP, 2);
  const ByteImage late = wiretest::ReplyTo(families, WDCP, 0x00);
  Build(WDCP, 2);
  EXPECT_STREQ(Name(Check(late.bytes, 2, families)), "WrongSequenceNumber");
  const ByteImage current = wiretest::ReplyTo(families, WDCP, 0x00);
  EXPECT_STREQ(Name(Check(current.bytes, 2, families)), "Accepted");
}

// One build answers three replies that differ only in the last hardware address byte and in the
// sender; a kept request is not used up by the first reply. Byte 19 is copied out as DeviceMac[5].
TEST_F(ReplyAcceptorTest, ThreeDevicesAnswerOneDiscovery) {
  Build(APDP, 2);
  for (std::uint8_t device = 1; device <= 3; ++device) {
    ByteImage reply = wiretest::ReplyTo(families, APDP, 0x10);
    reply.bytes[19] = device;
    NALD_RESPONSE response;
    ASSERT_TRUE(nald::AcceptReply(reply.bytes, {192, 168, 1, std::uint8_t(224 + device)}, 2,
                                  families, response));
    EXPECT_EQ(response.DeviceMac[5], device);
  }
}

// The shortest datagram that each kind of reply may be: the end of the last field
// that its protocol reads in the key mode. One byte less is dropped.
TEST_F(ReplyAcceptorTest, ShorterThanItsProtocolReadsIsDropped) {
  // The shortest length depends on the key mode for WDCP: 26 in mode 1, 24 in mode 2, and 20 in
  // modes 0 and 3. ConfigQuery needs 184 in both modes it is tested in.
  const struct {
    ReplyKind kind;
    KeyMode mode;
    std::size_t shortest;
  } cases[] = {
      {{APDP, 0x10}, 2, 112},         {{ConfigQuery, 0x10}, 2, 184},
      {{ConfigQuery, 0x10}, 0, 184},  {{IpSettings, 0x00}, 2, 24},
      {{WDCP, 0x00}, 1, 26},          {{WDCP, 0x00}, 2, 24},
      {{WDCP, 0x00}, 0, 20},          {{WDCP, 0x00}, 3, 20},
      {{BlockTransfer, 0x00}, 2, 24}, {{BlockTransfer, 0x30}, 2, 792},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "protocol " << int{c.kind.protocol} << ", operation "
                                    << int{c.kind.operation} << ", key mode " << c.mode);
    // The table is rebuilt for each case because BuildOneOfEach moves every family's counter
    // forward.
    nald::FamilyTable fresh;
    families = fresh;
    BuildOneOfEach(c.mode);
    std::vector<std::uint8_t> reply =
        wiretest::ReplyTo(families, c.kind.protocol, c.kind.operation).bytes;
    reply.resize(c.shortest);
    EXPECT_STREQ(Name(Check(reply, c.mode, families)), "Accepted");
    // A shortest length of 20 equals the header, so one byte less would fail as ShorterThanHeader
    // rather than ShorterThanProtocol; 21 is one byte past the header and still too short for
    // every longer kind.
    if (c.shortest > 20) {
      reply.resize(c.shortest - 1);
      EXPECT_STREQ(Name(Check(reply, c.mode, families)), "ShorterThanProtocol");
      reply.resize(21);
      EXPECT_STREQ(Name(Check(reply, c.mode, families)), "ShorterThanProtocol");
    }
  }
}

// A truncated WDCP reply must never read as result 0, the password accepted.
TEST_F(ReplyAcceptorTest, TruncatedWdcpReplyIsNotAnAcceptedPassword) {
  BuildOneOfEach(2);
  std::vector<std::uint8_t> reply = wiretest::ReplyTo(families, WDCP, 0x00).bytes;
  // 21 bytes is the header plus one byte, too short to hold the result; the response is filled
  // with 0x5A beforehand so that no zero result can come from it.
  reply.resize(21);
  NALD_RESPONSE response;
  std::memset(&response, 0x5A, sizeof response);
  EXPECT_FALSE(nald::AcceptReply(reply, kDeviceAddress, 2, families, response));
}

TEST_F(ReplyAcceptorTest, RejectedDatagramLeavesTheResponseUntouched) {
  BuildOneOfEach(2);
  std::vector<std::uint8_t> reply = wiretest::ReplyTo(families, APDP, 0x10).bytes;
  // Flipping the low bit of byte 7 changes only the low sequence byte, so the datagram is rejected
  // only late, after the checks before it have passed.
  reply[7] ^= 1;
  NALD_RESPONSE response;
  std::memset(&response, 0x5A, sizeof response);
  EXPECT_FALSE(nald::AcceptReply(reply, kDeviceAddress, 2, families, response));
  const std::vector<std::uint8_t> untouched(sizeof response, 0x5A);
  // Comparing hex dumps prints the differing bytes when a rejection has written into the record.
  EXPECT_EQ(wiretest::HexDump(response), wiretest::HexDump(untouched));
}

} // namespace
