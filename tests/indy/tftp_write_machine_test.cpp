// The TFTP write's state machine on bytes alone: whole uploads against a scripted
// peer and against a modelled device with lost and doubled packets, the failures
// and their exception classes and texts, the error packets that tell the peer,
// repeats and when they are due, block numbers past 65535, the end on the last
// acknowledgement or a quiet wait, and datagrams of strangers.
#include "indy/tftp_write_machine.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace Indy::TFTP {
namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;
using Milliseconds = std::chrono::milliseconds;

constexpr std::uint32_t kHost = 0xC0A801E1;     // 192.168.1.225
constexpr std::uint32_t kStranger = 0xC0A801E2; // 192.168.1.226
constexpr Endpoint kPeer{kHost, 40001};         // the port the host answers from

// The byte at `offset` of the test file: differs from block to block.
std::uint8_t FileByte(std::size_t offset) {
  return static_cast<std::uint8_t>(offset * 7 + offset / 251);
}

// A file of `size` bytes made on the fly, so large ones take no memory.
class TestFile final : public BlockSource {
public:
  explicit TestFile(std::size_t size) : size_(size) {}
  std::size_t Read(std::span<std::uint8_t> into) override {
    const std::size_t n = std::min(into.size(), size_ - offset_);
    for (std::size_t i = 0; i < n; ++i)
      into[i] = FileByte(offset_ + i);
    offset_ += n;
    return n;
  }

private:
  std::size_t size_;
  std::size_t offset_ = 0;
};

Bytes Number(std::uint16_t value) {
  return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}
Bytes Ack(std::uint16_t block) {
  Bytes packet{0, kAck};
  auto number = Number(block);
  packet.insert(packet.end(), number.begin(), number.end());
  return packet;
}
Bytes Texts(Bytes packet, const std::vector<std::string> &texts, bool terminated = true) {
  for (std::size_t i = 0; i < texts.size(); ++i) {
    packet.insert(packet.end(), texts[i].begin(), texts[i].end());
    if (terminated || i + 1 < texts.size())
      packet.push_back(0);
  }
  return packet;
}
Bytes OptionAck(const std::vector<std::string> &options) {
  return Texts({0, kOptionAck}, options);
}
Bytes ErrorDatagram(std::uint16_t code, const std::string &text, bool terminated = true) {
  Bytes packet{0, kError};
  auto number = Number(code);
  packet.insert(packet.end(), number.begin(), number.end());
  return Texts(packet, {text}, terminated);
}

std::uint16_t NumberAt(const Bytes &bytes, std::size_t at) {
  return static_cast<std::uint16_t>(bytes.at(at) << 8 | bytes.at(at + 1));
}

// A data packet as the machine sent it.
struct Sent {
  Bytes bytes;
  Endpoint to;
  std::uint16_t opcode() const { return NumberAt(bytes, 0); }
  std::uint16_t block() const { return NumberAt(bytes, 2); }
  std::size_t payload() const { return bytes.size() - 4; }
};

// A machine, a clock of its own and a record of what the machine asked for.
class Transfer {
public:
  explicit Transfer(std::size_t fileSize) : file_(fileSize), machine_(kHost, file_) {}

  // Lets time pass before the next datagram.
  void Wait(Milliseconds duration) { now_ += duration; }
  Clock::time_point now() const { return now_; }

  Step Feed(const Bytes &datagram, Endpoint from = kPeer, bool late = false) {
    return Record(machine_.OnDatagram(datagram, from, now_, late));
  }
  Step Timeout() { return Record(machine_.OnTimeout()); }
  Step PeerGone() { return Record(machine_.OnPeerGone()); }

  // Acknowledges every data block until the machine stops sending new ones.
  void AcknowledgeAll() {
    while (machine_.state() != State::AwaitingReply && machine_.state() != State::Succeeded &&
           machine_.state() != State::Failed) {
      Wait(1ms);
      if (!Feed(Ack(machine_.lastBlock())).workCount && machine_.state() != State::Succeeded) {
        ADD_FAILURE() << "the acknowledgement of block " << machine_.lastBlock()
                      << " brought no new block";
        return;
      }
    }
  }

  WriteMachine &machine() { return machine_; }
  std::vector<Sent> sent;
  std::vector<std::int64_t> workCounts;

private:
  Step Record(const Step &step) {
    if (step.workCount)
      workCounts.push_back(*step.workCount);
    if (!step.send.empty())
      sent.push_back({Bytes(step.send.begin(), step.send.end()), step.sendTo});
    return step;
  }

  TestFile file_;
  WriteMachine machine_;
  Clock::time_point now_ = Clock::time_point{} + 1h;
};

// The block numbers of the data packets sent, in order.
std::vector<std::uint16_t> DataBlocks(const std::vector<Sent> &sent) {
  std::vector<std::uint16_t> blocks;
  for (const auto &packet : sent)
    if (packet.opcode() == kData)
      blocks.push_back(packet.block());
  return blocks;
}

// Every data packet carries the file's bytes in order, numbered from 1.
void ExpectFileInOrder(const std::vector<Sent> &sent, std::size_t fileSize) {
  std::size_t offset = 0;
  std::uint16_t block = 1;
  for (const auto &packet : sent) {
    ASSERT_EQ(packet.opcode(), kData);
    ASSERT_EQ(packet.block(), block);
    ASSERT_EQ(packet.to, kPeer);
    for (std::size_t i = 0; i < packet.payload(); ++i)
      ASSERT_EQ(packet.bytes[4 + i], FileByte(offset + i)) << "block " << block;
    offset += packet.payload();
    ++block;
  }
  EXPECT_EQ(offset, fileSize);
}

TEST(WriteRequestTest, CarriesNameModeAndBlockSizeOption) {
  const Bytes expected{0,   2,   '/', 0,   'o', 'c', 't', 'e', 't', 0,   'b', 'l',
                       'k', 's', 'i', 'z', 'e', 0,   '1', '0', '2', '4', '\0'};
  EXPECT_EQ(WriteRequest("/", "octet", 1024), expected);
  EXPECT_EQ(WriteRequest("image.bin", "netascii", std::nullopt),
            Texts({0, 2}, {"image.bin", "netascii"}));
}

// Whole uploads: the answer to the write request sets the block size; then every
// acknowledgement brings the next block until a short one.
struct UploadCase {
  std::string name;
  std::size_t size;
  Bytes answer;
  std::size_t blockSize;
  std::vector<std::int64_t> workCounts;
};

// Cases print by name in test names and failure messages.
void PrintTo(const UploadCase &c, std::ostream *os) {
  *os << c.name;
}

class UploadTest : public ::testing::TestWithParam<UploadCase> {};

TEST_P(UploadTest, SendsTheFileInBlocksAndReportsTheCount) {
  const UploadCase &c = GetParam();
  Transfer transfer(c.size);
  const Step first = transfer.Feed(c.answer);
  EXPECT_TRUE(first.fromPeer);
  EXPECT_EQ(transfer.machine().blockSize(), c.blockSize);
  transfer.AcknowledgeAll();

  EXPECT_EQ(transfer.machine().state(), State::Succeeded);
  EXPECT_EQ(transfer.workCounts, c.workCounts);
  ExpectFileInOrder(transfer.sent, c.size);
  for (std::size_t i = 0; i + 1 < transfer.sent.size(); ++i)
    EXPECT_EQ(transfer.sent[i].payload(), c.blockSize);
  EXPECT_LT(transfer.sent.back().payload(), c.blockSize);
}

INSTANTIATE_TEST_SUITE_P(
    Uploads, UploadTest,
    ::testing::Values(
        UploadCase{
            "Bytes3000At1024", 3000, OptionAck({"blksize", "1024"}), 1024, {1024, 2048, 3000}},
        UploadCase{"Bytes2048At1024EndsWithEmptyBlock",
                   2048,
                   OptionAck({"blksize", "1024"}),
                   1024,
                   {1024, 2048, 2048}},
        UploadCase{"EmptyFileIsOneEmptyBlock", 0, OptionAck({"blksize", "1024"}), 1024, {0}},
        UploadCase{"PlainAckZeroGives512", 1300, Ack(0), 512, {512, 1024, 1300}},
        UploadCase{"UpperCaseOptionName", 1500, OptionAck({"BLKSIZE", "1024"}), 1024, {1024, 1500}},
        UploadCase{"MixedCaseOptionName", 1500, OptionAck({"BlkSize", "1024"}), 1024, {1024, 1500}},
        UploadCase{"FirstOptionNotBlockSizeKeeps512",
                   700,
                   OptionAck({"tsize", "700", "blksize", "1024"}),
                   512,
                   {512, 700}},
        UploadCase{"SmallestBlockSize", 20, OptionAck({"blksize", "8"}), 8, {8, 16, 20}},
        UploadCase{
            "LargestBlockSize", 70000, OptionAck({"blksize", "65464"}), 65464, {65464, 70000}}),
    [](const auto &info) { return info.param.name; });

// What ends a transfer badly: the class of the exception and its exact text, and
// the error packet that tells the peer when this side ends it (none when the peer
// ended it).
struct FailureCase {
  std::string name;
  std::vector<Bytes> datagrams; // after the write request; a data block is acknowledged
                                // by Ack(1), and so on
  FailureClass exceptionClass;
  std::string message;
  std::optional<Bytes> toPeer = std::nullopt;
};

void PrintTo(const FailureCase &c, std::ostream *os) {
  *os << c.name;
}

class FailureTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(FailureTest, EndsWithTheClassAndText) {
  const FailureCase &c = GetParam();
  Transfer transfer(5000);
  Step step;
  for (const auto &datagram : c.datagrams)
    step = transfer.Feed(datagram);
  EXPECT_TRUE(step.finished);
  ASSERT_EQ(transfer.machine().state(), State::Failed);
  EXPECT_EQ(transfer.machine().failure().exceptionClass, c.exceptionClass);
  EXPECT_EQ(transfer.machine().failure().message, c.message);
  EXPECT_FALSE(transfer.machine().failure().timedOut) << "a datagram ended it, not the wait";
  // The peer's own error packet is told apart from an answer this side refused
  // (which this side answers with an error packet of its own).
  EXPECT_EQ(transfer.machine().failure().fromPeer, !c.toPeer.has_value());
  EXPECT_FALSE(step.workCount);
  if (c.toPeer) {
    EXPECT_EQ(Bytes(step.send.begin(), step.send.end()), *c.toPeer);
    EXPECT_EQ(step.sendTo, kPeer);
  } else {
    EXPECT_TRUE(step.send.empty()) << "the peer ended the transfer itself";
  }
}

INSTANTIATE_TEST_SUITE_P(
    PeerErrors, FailureTest,
    ::testing::Values(
        FailureCase{"Code0",
                    {ErrorDatagram(0, "Not defined here")},
                    FailureClass::TFTPException,
                    "Not defined here"},
        FailureCase{"Code0WithTheTextTimeout",
                    {ErrorDatagram(0, "Timeout")},
                    FailureClass::TFTPException,
                    "Timeout"},
        FailureCase{"Code1",
                    {ErrorDatagram(1, "File not found")},
                    FailureClass::FileNotFound,
                    "File not found"},
        FailureCase{"Code2",
                    {ErrorDatagram(2, "Access violation")},
                    FailureClass::AccessViolation,
                    "Access violation"},
        FailureCase{"Code3",
                    {Ack(0), ErrorDatagram(3, "Disk full")},
                    FailureClass::AllocationExceeded,
                    "Disk full"},
        FailureCase{"Code4",
                    {ErrorDatagram(4, "Only octet mode")},
                    FailureClass::IllegalOperation,
                    "Only octet mode"},
        FailureCase{"Code5",
                    {ErrorDatagram(5, "Unknown transfer ID")},
                    FailureClass::UnknownTransferID,
                    "Unknown transfer ID"},
        FailureCase{"Code6",
                    {ErrorDatagram(6, "File exists")},
                    FailureClass::FileAlreadyExists,
                    "File exists"},
        FailureCase{
            "Code7", {ErrorDatagram(7, "No such user")}, FailureClass::NoSuchUser, "No such user"},
        FailureCase{"Code8",
                    {ErrorDatagram(8, "Bad option")},
                    FailureClass::OptionNegotiationFailed,
                    "Bad option"},
        FailureCase{"Code9", {ErrorDatagram(9, "Nine")}, FailureClass::TFTPException, "Nine"},
        FailureCase{"Code65535", {ErrorDatagram(65535, "Top")}, FailureClass::TFTPException, "Top"},
        FailureCase{"TextEndsAtFirstZero",
                    {Texts(ErrorDatagram(2, "Refused"), {"trailing", "bytes"})},
                    FailureClass::AccessViolation,
                    "Refused"},
        FailureCase{"TextWithoutTerminator",
                    {ErrorDatagram(1, "Cut short", false)},
                    FailureClass::FileNotFound,
                    "Cut short"},
        FailureCase{
            "EmptyText", {ErrorDatagram(3, "", false)}, FailureClass::AllocationExceeded, ""},
        FailureCase{"AfterLastBlock",
                    {OptionAck({"blksize", "4096"}), Ack(1), ErrorDatagram(3, "Late")},
                    FailureClass::AllocationExceeded,
                    "Late"}),
    [](const auto &info) { return info.param.name; });

// What this side tells the peer when it ends the transfer on the peer's datagram.
const Bytes kEmptyDatagramError = ErrorDatagram(0, "Zero-length datagram received");
const Bytes kNotANumberError = ErrorDatagram(8, "Block size is not a number");

INSTANTIATE_TEST_SUITE_P(PlatformErrors, FailureTest,
                         ::testing::Values(FailureCase{"ZeroLengthDatagram",
                                                       {Bytes{}},
                                                       FailureClass::SocketError,
                                                       "UDP Receive Error = 0.",
                                                       kEmptyDatagramError},
                                           FailureCase{"ZeroLengthMidTransfer",
                                                       {Ack(0), Bytes{}},
                                                       FailureClass::SocketError,
                                                       "UDP Receive Error = 0.",
                                                       kEmptyDatagramError},
                                           FailureCase{"BlockSizeNotANumber",
                                                       {OptionAck({"blksize", "1k"})},
                                                       FailureClass::ConvertError,
                                                       "'1k' is not a valid integer value",
                                                       kNotANumberError},
                                           FailureCase{"BlockSizeEmpty",
                                                       {OptionAck({"blksize", ""})},
                                                       FailureClass::ConvertError,
                                                       "'' is not a valid integer value",
                                                       kNotANumberError},
                                           FailureCase{"BlockSizeWithoutValue",
                                                       {Texts({0, kOptionAck}, {"blksize"}, false)},
                                                       FailureClass::ConvertError,
                                                       "'' is not a valid integer value",
                                                       kNotANumberError},
                                           FailureCase{"BlockSizeTooLargeForInt",
                                                       {OptionAck({"blksize", "99999999999"})},
                                                       FailureClass::ConvertError,
                                                       "'99999999999' is not a valid integer value",
                                                       kNotANumberError}),
                         [](const auto &info) { return info.param.name; });

// A block size outside 8 to 65464 is refused: error 8 to the peer, and the
// transfer ends with the same text.
class BlockSizeRangeTest : public ::testing::TestWithParam<std::string> {};

TEST_P(BlockSizeRangeTest, IsRefusedWithError8) {
  Transfer transfer(3000);
  const Step step = transfer.Feed(OptionAck({"blksize", GetParam()}));
  EXPECT_TRUE(step.finished);
  ASSERT_EQ(transfer.machine().state(), State::Failed);
  const std::string message = "Block size " + GetParam() + " outside 8 to 65464";
  EXPECT_EQ(transfer.machine().failure().exceptionClass, FailureClass::OptionNegotiationFailed);
  EXPECT_EQ(transfer.machine().failure().message, message);
  ASSERT_EQ(transfer.sent.size(), 1u);
  EXPECT_EQ(transfer.sent[0].bytes, ErrorDatagram(8, message));
  EXPECT_EQ(transfer.sent[0].to, kPeer);
  EXPECT_TRUE(transfer.workCounts.empty());
}

INSTANTIATE_TEST_SUITE_P(OutOfRange, BlockSizeRangeTest,
                         ::testing::Values("0", "7", "65465", "-1024"), [](const auto &info) {
                           std::string name = "Value" + info.param;
                           std::replace(name.begin(), name.end(), '-', 'M');
                           return name;
                         });

TEST(WriteMachineTest, TimeoutBeforeTheLastBlockFails) {
  Transfer beforeReply(3000);
  beforeReply.Timeout();
  EXPECT_EQ(beforeReply.machine().failure().message, "Timeout");
  EXPECT_TRUE(beforeReply.machine().failure().timedOut);

  Transfer midway(3000);
  midway.Feed(OptionAck({"blksize", "1024"}));
  midway.Feed(Ack(1));
  const Step step = midway.Timeout();
  EXPECT_TRUE(step.finished);
  ASSERT_EQ(midway.machine().state(), State::Failed);
  EXPECT_EQ(midway.machine().failure().exceptionClass, FailureClass::TFTPException);
  EXPECT_EQ(midway.machine().failure().message, "Timeout");
  EXPECT_TRUE(midway.machine().failure().timedOut);
  EXPECT_EQ(midway.sent.size(), 2u) << "nothing is sent again on a timeout";
}

// How a transfer of three blocks (3000 bytes in blocks of 1024) goes on after the
// option acknowledgement: what the peer sends and when, the state it ends in, and
// the data packets sent in all. Only the acknowledgement of the last block, or a
// quiet wait after it that leaves nothing open, ends it in success; a datagram
// that does not acknowledge the packet just sent has that packet sent again only
// once it has been out for kRepeatAfter, so a copy of an answer (which comes at
// once) is ignored and a device's repeat after its own timer (about 1 s) is
// answered. A quiet wait proves nothing after an ignored copy (the device may
// have repeated within kRepeatAfter and given up) or after a last block released
// by an acknowledgement read late (the device may have given up while this side
// was held up), and a port reported unreachable means the device has given up.
struct PeerAction {
  enum Kind { Ack, LateAck, OptionAck, Error, Timeout, PeerGone } kind;
  std::uint16_t block = 0;  // of an acknowledgement
  Milliseconds after = 1ms; // since the action before
};

PeerAction AckOf(std::uint16_t block, Milliseconds after = 1ms) {
  return {PeerAction::Ack, block, after};
}
PeerAction LateAckOf(std::uint16_t block) {
  return {PeerAction::LateAck, block, 5s};
}

struct EndingCase {
  std::string name;
  std::vector<PeerAction> actions;
  State state;
  std::vector<std::uint16_t> blocksSent;
};

void PrintTo(const EndingCase &c, std::ostream *os) {
  *os << c.name;
}

class EndingTest : public ::testing::TestWithParam<EndingCase> {};

TEST_P(EndingTest, EndsOnlyWhenThePeerHasTheLastBlock) {
  const EndingCase &c = GetParam();
  Transfer transfer(3000);
  transfer.Feed(OptionAck({"blksize", "1024"}));
  Step step;
  for (const PeerAction &action : c.actions) {
    transfer.Wait(action.after);
    switch (action.kind) {
    case PeerAction::Ack:
      step = transfer.Feed(Ack(action.block));
      break;
    case PeerAction::LateAck:
      step = transfer.Feed(Ack(action.block), kPeer, true);
      break;
    case PeerAction::PeerGone:
      step = transfer.PeerGone();
      break;
    case PeerAction::OptionAck:
      step = transfer.Feed(OptionAck({"blksize", "1024"}));
      break;
    case PeerAction::Error:
      step = transfer.Feed(ErrorDatagram(3, "Late"));
      break;
    case PeerAction::Timeout:
      step = transfer.Timeout();
      break;
    }
  }
  EXPECT_EQ(transfer.machine().state(), c.state);
  EXPECT_EQ(step.finished, c.state == State::Succeeded || c.state == State::Failed);
  EXPECT_EQ(DataBlocks(transfer.sent), c.blocksSent);
  EXPECT_EQ(transfer.sent.size(), c.blocksSent.size()) << "nothing but data packets";
  // Repeats carry the same bytes to the same peer: the file arrives intact.
  std::vector<Sent> firstSends;
  for (const auto &packet : transfer.sent)
    if (firstSends.empty() || packet.block() != firstSends.back().block())
      firstSends.push_back(packet);
  ExpectFileInOrder(firstSends, 3000);
  for (const auto &packet : transfer.sent)
    EXPECT_EQ(packet.bytes, firstSends.at(packet.block() - 1).bytes);
  EXPECT_EQ(transfer.workCounts, (std::vector<std::int64_t>{1024, 2048, 3000}));
}

INSTANTIATE_TEST_SUITE_P(
    AfterTheLastBlock, EndingTest,
    ::testing::Values(
        EndingCase{"ItsAcknowledgementSucceeds",
                   {AckOf(1), AckOf(2), AckOf(3)},
                   State::Succeeded,
                   {1, 2, 3}},
        EndingCase{"AQuietWaitSucceeds",
                   {AckOf(1), AckOf(2), {PeerAction::Timeout}},
                   State::Succeeded,
                   {1, 2, 3}},
        EndingCase{
            "AnErrorFails", {AckOf(1), AckOf(2), {PeerAction::Error}}, State::Failed, {1, 2, 3}},
        EndingCase{"TheAckBeforeItOnceItHasBeenOutRepeatsIt",
                   {AckOf(1), AckOf(2), AckOf(2, kRepeatAfter), AckOf(3)},
                   State::Succeeded,
                   {1, 2, 3, 3}},
        EndingCase{"TheAckBeforeItSoonerIsIgnored",
                   {AckOf(1), AckOf(2), AckOf(2, kRepeatAfter - 1ms)},
                   State::AwaitingLastAck,
                   {1, 2, 3}},
        EndingCase{"TheAckOfABlockNeverSentDoesNotEndIt",
                   {AckOf(1), AckOf(2), AckOf(7)},
                   State::AwaitingLastAck,
                   {1, 2, 3}},
        EndingCase{"TheAckOfBlockZeroDoesNotEndIt",
                   {AckOf(1), AckOf(2), AckOf(0, 2s)},
                   State::AwaitingLastAck,
                   {1, 2, 3, 3}},
        EndingCase{"TheDevicesTimedRepeatBringsItAgain",
                   {AckOf(1), AckOf(2), AckOf(2, 1000ms), AckOf(2, 1000ms), AckOf(3)},
                   State::Succeeded,
                   {1, 2, 3, 3, 3}},
        EndingCase{"AQuietWaitAfterAnIgnoredCopyFails",
                   {AckOf(1), AckOf(2), AckOf(2, 200ms), {PeerAction::Timeout}},
                   State::Failed,
                   {1, 2, 3}},
        EndingCase{"AQuietWaitAfterTheRepeatItBroughtSucceeds",
                   {AckOf(1), AckOf(2), AckOf(2, 200ms), AckOf(2, 1000ms), {PeerAction::Timeout}},
                   State::Succeeded,
                   {1, 2, 3, 3}},
        EndingCase{"AQuietWaitAfterALateReleaseFails",
                   {AckOf(1), LateAckOf(2), {PeerAction::Timeout}},
                   State::Failed,
                   {1, 2, 3}},
        EndingCase{"ALateReleaseSucceedsOnTheLastAck",
                   {AckOf(1), LateAckOf(2), AckOf(3)},
                   State::Succeeded,
                   {1, 2, 3}},
        EndingCase{"APortUnreachableFails",
                   {AckOf(1), AckOf(2), {PeerAction::PeerGone}},
                   State::Failed,
                   {1, 2, 3}}),
    [](const auto &info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    InTheMiddle, EndingTest,
    ::testing::Values(EndingCase{"ADuplicateAckSendsNoBlockTwice",
                                 {AckOf(1), AckOf(1), AckOf(2), AckOf(3)},
                                 State::Succeeded,
                                 {1, 2, 3}},
                      EndingCase{"TheDevicesTimedRepeatBringsTheBlockAgain",
                                 {AckOf(1), AckOf(1, 1000ms), AckOf(2), AckOf(3)},
                                 State::Succeeded,
                                 {1, 2, 2, 3}},
                      EndingCase{"ACopyOfTheRepeatIsIgnoredInTurn",
                                 {AckOf(1), AckOf(1, 1000ms), AckOf(1, 10ms), AckOf(2), AckOf(3)},
                                 State::Succeeded,
                                 {1, 2, 2, 3}},
                      EndingCase{"ARepeatedOptionAckSoonerIsIgnored",
                                 {{PeerAction::OptionAck, 0, 10ms}, AckOf(1), AckOf(2), AckOf(3)},
                                 State::Succeeded,
                                 {1, 2, 3}},
                      EndingCase{"ARepeatedOptionAckLaterBringsTheFirstBlockAgain",
                                 {{PeerAction::OptionAck, 0, 1000ms}, AckOf(1), AckOf(2), AckOf(3)},
                                 State::Succeeded,
                                 {1, 1, 2, 3}},
                      EndingCase{"TheWaitCountsFromTheBlocksOwnSend",
                                 {AckOf(1, 400ms), AckOf(1, 400ms), AckOf(2), AckOf(3)},
                                 State::Succeeded,
                                 {1, 2, 3}}),
    [](const auto &info) { return info.param.name; });

// How each way of failing is marked for the front end: a quiet wait that proves
// nothing is this side's timeout, a port reported unreachable is the peer gone
// (in the middle of the transfer too), and neither sends the peer anything.
TEST(WriteMachineTest, FailuresAfterThePeerGaveUpAreMarked) {
  Transfer quiet(3000);
  quiet.Feed(OptionAck({"blksize", "1024"}));
  quiet.Feed(Ack(1));
  quiet.Feed(Ack(2), kPeer, true);
  const std::size_t sentBefore = quiet.sent.size();
  EXPECT_TRUE(quiet.Timeout().finished);
  EXPECT_TRUE(quiet.machine().failure().timedOut);
  EXPECT_FALSE(quiet.machine().failure().peerGone);
  EXPECT_EQ(quiet.machine().failure().message, kTimeoutMessage);
  EXPECT_EQ(quiet.sent.size(), sentBefore);

  Transfer gone(3000);
  gone.Feed(OptionAck({"blksize", "1024"}));
  EXPECT_TRUE(gone.PeerGone().finished);
  EXPECT_EQ(gone.machine().state(), State::Failed);
  EXPECT_TRUE(gone.machine().failure().peerGone);
  EXPECT_EQ(gone.machine().failure().message, kTimeoutMessage)
      << "the window shows what it shows for silence";
  EXPECT_FALSE(gone.machine().failure().timedOut);
  EXPECT_EQ(gone.sent.size(), 1u) << "only the first block";

  Transfer unopened(3000); // before the peer has answered, the report is not its
  EXPECT_FALSE(unopened.PeerGone().finished);
  EXPECT_EQ(unopened.machine().state(), State::AwaitingReply);
}

// Whatever of the peer does not acknowledge the block just sent leaves it as it
// is while the block has been out for less than kRepeatAfter, and has it sent
// again, unchanged and without a work event, from then on: an old
// acknowledgement, one of a block never sent, a repeated option acknowledgement,
// an unknown or cut-short packet. Either way it comes from the peer and restarts
// the wait.
struct NoProgressCase {
  std::string name;
  Bytes datagram;
};

void PrintTo(const NoProgressCase &c, std::ostream *os) {
  *os << c.name;
}

class NoProgressTest : public ::testing::TestWithParam<NoProgressCase> {};

TEST_P(NoProgressTest, RepeatsTheBlockOnlyOnceItHasBeenOutLongEnough) {
  Transfer transfer(5000);
  transfer.Feed(OptionAck({"blksize", "1024"}));
  transfer.Feed(Ack(1));
  const Sent before = transfer.sent.back();

  transfer.Wait(kRepeatAfter - 1ms);
  Step step = transfer.Feed(GetParam().datagram);
  EXPECT_TRUE(step.fromPeer);
  EXPECT_FALSE(step.finished);
  EXPECT_TRUE(step.send.empty()) << "repeated too soon";

  transfer.Wait(1ms);
  step = transfer.Feed(GetParam().datagram);
  EXPECT_TRUE(step.fromPeer);
  EXPECT_FALSE(step.finished);
  EXPECT_FALSE(step.workCount);
  ASSERT_EQ(transfer.sent.size(), 3u);
  EXPECT_EQ(transfer.sent.back().bytes, before.bytes);
  EXPECT_EQ(transfer.sent.back().to, kPeer);
  EXPECT_EQ(transfer.machine().blockSize(), 1024u);

  transfer.AcknowledgeAll();
  EXPECT_EQ(transfer.machine().state(), State::Succeeded);
  EXPECT_EQ(transfer.workCounts, (std::vector<std::int64_t>{1024, 2048, 3072, 4096, 5000}));
}

INSTANTIATE_TEST_SUITE_P(
    Datagrams, NoProgressTest,
    ::testing::Values(NoProgressCase{"OldAck", Ack(1)},
                      NoProgressCase{"AckOfABlockNotSent", Ack(9)},
                      NoProgressCase{"RepeatedOptionAck", OptionAck({"blksize", "16"})},
                      NoProgressCase{"DataPacket", Bytes{0, kData, 0, 1, 'x'}},
                      NoProgressCase{"UnknownOpcode", Bytes{0, 9}},
                      NoProgressCase{"OneByte", Bytes{4}},
                      NoProgressCase{"AckWithoutBlockNumber", Bytes{0, kAck, 0}},
                      NoProgressCase{"ErrorWithoutCode", Bytes{0, kError, 0}}),
    [](const auto &info) { return info.param.name; });

// A whole upload against a modelled device that behaves as the simulator and real
// devices do: it acknowledges each data packet 1 ms after it came (a repeated one
// too), keeps the bytes of each new block, and when no new block comes within
// 1000 ms of its last answer it repeats that answer (up to 5 times). The way to
// it may lose a data packet the first time it is sent, and the way back may
// deliver an acknowledgement twice. The client's wait lasts 4000 ms.
struct DeviceFaults {
  std::set<std::uint16_t> lostBlocks;  // lost the first time they are sent
  std::set<std::uint16_t> doubledAcks; // acknowledgements delivered twice
};

struct DeviceRun {
  State state = State::AwaitingReply;
  std::size_t dataPackets = 0;
  Bytes stored;
};

DeviceRun UploadToDevice(std::size_t size, const DeviceFaults &faults) {
  constexpr Milliseconds kAckDelay = 1ms;
  constexpr Milliseconds kDeviceTimer = 1000ms;
  constexpr Milliseconds kClientTimeout = 4000ms;
  constexpr std::size_t kBlockSize = 1024;
  Transfer transfer(size);
  std::multimap<Clock::time_point, Bytes> toClient; // datagrams under way, by arrival
  std::set<std::uint16_t> lost;
  std::uint16_t acknowledged = 0;
  bool complete = false;
  Bytes lastAnswer = OptionAck({"blksize", "1024"});
  Clock::time_point timer = transfer.now() + kDeviceTimer;
  int repeats = 0;
  DeviceRun run;

  auto answer = [&](Bytes datagram, std::uint16_t block) {
    const Clock::time_point at = transfer.now() + kAckDelay;
    if (faults.doubledAcks.contains(block) && datagram.size() == 4)
      toClient.emplace(at + kAckDelay, datagram);
    toClient.emplace(at, datagram);
    lastAnswer = std::move(datagram);
    timer = at + kDeviceTimer;
  };
  // The data packets the client sent since the device last looked.
  std::size_t seen = 0;
  auto deviceReceives = [&] {
    for (; seen < transfer.sent.size(); ++seen) {
      const Sent &packet = transfer.sent[seen];
      if (packet.opcode() != kData)
        continue;
      ++run.dataPackets;
      const std::uint16_t block = packet.block();
      if (faults.lostBlocks.contains(block) && lost.insert(block).second)
        continue;
      if (block == static_cast<std::uint16_t>(acknowledged + 1) && !complete) {
        run.stored.insert(run.stored.end(), packet.bytes.begin() + 4, packet.bytes.end());
        acknowledged = block;
        complete = packet.payload() < kBlockSize;
        repeats = 0;
        answer(Ack(block), block);
      } else if (block == acknowledged) {
        answer(Ack(block), block);
      }
    }
  };

  toClient.emplace(transfer.now(), lastAnswer);
  Clock::time_point clientDeadline = transfer.now() + kClientTimeout;
  while (transfer.machine().state() != State::Succeeded &&
         transfer.machine().state() != State::Failed) {
    // The next thing to happen: a datagram reaches the client, the device's timer
    // runs out, or the client's wait ends.
    enum { ClientTimeout, Datagram, DeviceTimer } next = ClientTimeout;
    Clock::time_point at = clientDeadline;
    if (!toClient.empty() && toClient.begin()->first <= at) {
      next = Datagram;
      at = toClient.begin()->first;
    }
    if (!complete && repeats < 5 && timer < at) {
      next = DeviceTimer;
      at = timer;
    }
    transfer.Wait(std::chrono::duration_cast<Milliseconds>(at - transfer.now()));
    if (next == ClientTimeout) {
      transfer.Timeout();
    } else if (next == Datagram) {
      const Bytes datagram = toClient.begin()->second;
      toClient.erase(toClient.begin());
      if (transfer.Feed(datagram).fromPeer)
        clientDeadline = transfer.now() + kClientTimeout;
      deviceReceives();
    } else {
      ++repeats;
      answer(lastAnswer, acknowledged);
    }
  }
  run.state = transfer.machine().state();
  return run;
}

struct DeviceCase {
  std::string name;
  DeviceFaults faults;
  std::size_t extraPackets; // data packets beyond one per block
};

void PrintTo(const DeviceCase &c, std::ostream *os) {
  *os << c.name;
}

class DeviceTest : public ::testing::TestWithParam<DeviceCase> {};

TEST_P(DeviceTest, TheImageArrivesIntactWithoutBlocksSentTwiceForNothing) {
  constexpr std::size_t kSize = 20 * 1024 + 300; // 21 blocks
  const DeviceRun run = UploadToDevice(kSize, GetParam().faults);
  EXPECT_EQ(run.state, State::Succeeded);
  EXPECT_EQ(run.dataPackets, 21 + GetParam().extraPackets);
  TestFile file(kSize);
  Bytes expected(kSize);
  file.Read(expected);
  EXPECT_TRUE(run.stored == expected) << "stored " << run.stored.size() << " bytes";
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DeviceTest,
    ::testing::Values(DeviceCase{"None", {}, 0},
                      DeviceCase{"OneAckDoubledInTheMiddle", {{}, {5}}, 0},
                      DeviceCase{"EveryAckDoubled",
                                 {{}, {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11,
                                       12, 13, 14, 15, 16, 17, 18, 19, 20, 21}},
                                 0},
                      DeviceCase{"ABlockLostInTheMiddle", {{7}, {}}, 1},
                      DeviceCase{"TheFirstBlockLost", {{1}, {}}, 1},
                      DeviceCase{"TheLastBlockLost", {{21}, {}}, 1},
                      DeviceCase{"LostBlocksAndDoubledAcks", {{3, 21}, {2, 3, 20}}, 2}),
    [](const auto &info) { return info.param.name; });

// Before the host has answered, only an answer (acknowledgement of block 0,
// option acknowledgement, error; an empty datagram ends the transfer) opens the
// transfer: anything else of the host,
// from any port, is ignored and fixes no peer, so the answer that follows from
// another port is still the transfer's.
TEST(WriteMachineTest, BeforeAnyBlockOnlyAckZeroOrOptionAckStartsTheData) {
  Transfer transfer(100);
  const Endpoint stray{kPeer.address, static_cast<std::uint16_t>(kPeer.port + 1)};
  EXPECT_FALSE(transfer.Feed(Ack(3), stray).fromPeer);
  EXPECT_FALSE(transfer.Feed(Bytes{0, 9}, stray).fromPeer);
  EXPECT_TRUE(transfer.sent.empty());
  EXPECT_EQ(transfer.machine().state(), State::AwaitingReply);
  EXPECT_FALSE(transfer.machine().peer());
  transfer.Feed(Ack(0));
  ASSERT_EQ(transfer.sent.size(), 1u);
  EXPECT_EQ(transfer.sent[0].to, kPeer);
}

TEST(WriteMachineTest, BlockNumbersWrapPast65535) {
  constexpr std::size_t kBlocks = 65536 + 3;
  constexpr std::size_t kSize = kBlocks * 8 - 5;
  Transfer transfer(kSize);
  transfer.Feed(OptionAck({"blksize", "8"}));
  transfer.AcknowledgeAll();
  ASSERT_EQ(transfer.machine().state(), State::Succeeded);
  ASSERT_EQ(transfer.sent.size(), kBlocks);
  EXPECT_EQ(transfer.sent[65534].block(), 65535);
  EXPECT_EQ(transfer.sent[65535].block(), 0);
  EXPECT_EQ(transfer.sent[65536].block(), 1);
  std::size_t offset = 0;
  for (const auto &packet : transfer.sent) {
    for (std::size_t i = 0; i < packet.payload(); ++i)
      ASSERT_EQ(packet.bytes[4 + i], FileByte(offset + i)) << "at " << offset;
    offset += packet.payload();
  }
  EXPECT_EQ(offset, kSize);
  EXPECT_EQ(transfer.workCounts.back(), static_cast<std::int64_t>(kSize));
}

// Datagrams from anyone but the transfer's peer are answered with error 5 and
// change nothing. Before the first reply the peer is any port of the host; after
// it, only that port.
struct StrangerCase {
  std::string name;
  bool afterFirstReply;
  Endpoint from;
  Bytes datagram;
};

void PrintTo(const StrangerCase &c, std::ostream *os) {
  *os << c.name;
}

class StrangerTest : public ::testing::TestWithParam<StrangerCase> {};

TEST_P(StrangerTest, IsAnsweredWithError5AndChangesNothing) {
  const StrangerCase &c = GetParam();
  Transfer transfer(3000);
  if (c.afterFirstReply)
    transfer.Feed(OptionAck({"blksize", "1024"}));
  const std::size_t sentBefore = transfer.sent.size();
  const State stateBefore = transfer.machine().state();

  const Step step = transfer.Feed(c.datagram, c.from);
  EXPECT_FALSE(step.fromPeer);
  EXPECT_FALSE(step.finished);
  EXPECT_FALSE(step.workCount);
  EXPECT_EQ(transfer.machine().state(), stateBefore);
  ASSERT_EQ(transfer.sent.size(), sentBefore + 1);
  EXPECT_EQ(transfer.sent.back().bytes, ErrorDatagram(5, "Unknown transfer ID"));
  EXPECT_EQ(transfer.sent.back().to, c.from);

  // The real peer carries on as if nothing had come.
  if (!c.afterFirstReply)
    transfer.Feed(OptionAck({"blksize", "1024"}));
  transfer.AcknowledgeAll();
  EXPECT_EQ(transfer.machine().state(), State::Succeeded);
  EXPECT_EQ(transfer.workCounts, (std::vector<std::int64_t>{1024, 2048, 3000}));
}

INSTANTIATE_TEST_SUITE_P(
    Strangers, StrangerTest,
    ::testing::Values(
        StrangerCase{"OtherHostBeforeReply", false, {kStranger, 69}, Ack(0)},
        StrangerCase{"OtherHostErrorBeforeReply", false, {kStranger, 69}, ErrorDatagram(1, "x")},
        StrangerCase{"OtherHostEmptyBeforeReply", false, {kStranger, 69}, Bytes{}},
        StrangerCase{"OtherHostAfterReply", true, {kStranger, 40001}, Ack(1)},
        StrangerCase{"OtherPortAfterReply", true, {kHost, 40002}, Ack(1)},
        StrangerCase{"OtherPortErrorAfterReply", true, {kHost, 69}, ErrorDatagram(2, "x")},
        StrangerCase{
            "OtherPortOptionAckAfterReply", true, {kHost, 40002}, OptionAck({"blksize", "0"})},
        StrangerCase{"OtherPortEmptyAfterReply", true, {kHost, 40002}, Bytes{}}),
    [](const auto &info) { return info.param.name; });

TEST(WriteMachineTest, AFinishedTransferIgnoresEverything) {
  Transfer transfer(10);
  transfer.Feed(Ack(0));
  transfer.Feed(Ack(1));
  ASSERT_EQ(transfer.machine().state(), State::Succeeded);
  const Step step = transfer.Feed(ErrorDatagram(1, "late"));
  EXPECT_TRUE(step.send.empty());
  EXPECT_EQ(transfer.machine().state(), State::Succeeded);
}

} // namespace
} // namespace Indy::TFTP
