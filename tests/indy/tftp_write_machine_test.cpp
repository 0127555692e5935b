// The TFTP write's state machine on bytes alone: whole uploads against a scripted
// peer, the failures and their exception classes and texts, repeats, block
// numbers past 65535, the end on a quiet wait, and datagrams of strangers.
#include "indy/tftp_write_machine.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <string>
#include <vector>

namespace Indy::TFTP {
namespace {

using Bytes = std::vector<std::uint8_t>;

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
Bytes ErrorPacket(std::uint16_t code, const std::string &text, bool terminated = true) {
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

// A machine and a record of what it asked for.
class Transfer {
public:
  explicit Transfer(std::size_t fileSize) : file_(fileSize), machine_(kHost, file_) {}

  Step Feed(const Bytes &datagram, Endpoint from = kPeer) {
    return Record(machine_.OnDatagram(datagram, from));
  }
  Step Timeout() { return Record(machine_.OnTimeout()); }

  // Acknowledges every data block until the machine stops sending new ones.
  void AcknowledgeAll() {
    while (!sent.empty() && machine_.state() != State::Succeeded &&
           machine_.state() != State::Failed)
      Feed(Ack(sent.back().block()));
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
};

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

// What ends a transfer badly: the class of the exception and its exact text.
struct FailureCase {
  std::string name;
  std::vector<Bytes> datagrams; // after the write request; a data block is acknowledged
                                // by Ack(1), and so on
  FailureClass exceptionClass;
  std::string message;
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
}

INSTANTIATE_TEST_SUITE_P(
    PeerErrors, FailureTest,
    ::testing::Values(
        FailureCase{"Code0",
                    {ErrorPacket(0, "Not defined here")},
                    FailureClass::TFTPException,
                    "Not defined here"},
        FailureCase{"Code1",
                    {ErrorPacket(1, "File not found")},
                    FailureClass::FileNotFound,
                    "File not found"},
        FailureCase{"Code2",
                    {ErrorPacket(2, "Access violation")},
                    FailureClass::AccessViolation,
                    "Access violation"},
        FailureCase{"Code3",
                    {Ack(0), ErrorPacket(3, "Disk full")},
                    FailureClass::AllocationExceeded,
                    "Disk full"},
        FailureCase{"Code4",
                    {ErrorPacket(4, "Only octet mode")},
                    FailureClass::IllegalOperation,
                    "Only octet mode"},
        FailureCase{"Code5",
                    {ErrorPacket(5, "Unknown transfer ID")},
                    FailureClass::UnknownTransferID,
                    "Unknown transfer ID"},
        FailureCase{"Code6",
                    {ErrorPacket(6, "File exists")},
                    FailureClass::FileAlreadyExists,
                    "File exists"},
        FailureCase{
            "Code7", {ErrorPacket(7, "No such user")}, FailureClass::NoSuchUser, "No such user"},
        FailureCase{"Code8",
                    {ErrorPacket(8, "Bad option")},
                    FailureClass::OptionNegotiationFailed,
                    "Bad option"},
        FailureCase{"Code9", {ErrorPacket(9, "Nine")}, FailureClass::TFTPException, "Nine"},
        FailureCase{"Code65535", {ErrorPacket(65535, "Top")}, FailureClass::TFTPException, "Top"},
        FailureCase{"TextEndsAtFirstZero",
                    {Texts(ErrorPacket(2, "Refused"), {"trailing", "bytes"})},
                    FailureClass::AccessViolation,
                    "Refused"},
        FailureCase{"TextWithoutTerminator",
                    {ErrorPacket(1, "Cut short", false)},
                    FailureClass::FileNotFound,
                    "Cut short"},
        FailureCase{"EmptyText", {ErrorPacket(3, "", false)}, FailureClass::AllocationExceeded, ""},
        FailureCase{"AfterLastBlock",
                    {OptionAck({"blksize", "4096"}), Ack(1), ErrorPacket(3, "Late")},
                    FailureClass::AllocationExceeded,
                    "Late"}),
    [](const auto &info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(PlatformErrors, FailureTest,
                         ::testing::Values(FailureCase{"ZeroLengthDatagram",
                                                       {Bytes{}},
                                                       FailureClass::SocketError,
                                                       "UDP Receive Error = 0."},
                                           FailureCase{"ZeroLengthMidTransfer",
                                                       {Ack(0), Bytes{}},
                                                       FailureClass::SocketError,
                                                       "UDP Receive Error = 0."},
                                           FailureCase{"BlockSizeNotANumber",
                                                       {OptionAck({"blksize", "1k"})},
                                                       FailureClass::ConvertError,
                                                       "'1k' is not a valid integer value"},
                                           FailureCase{"BlockSizeEmpty",
                                                       {OptionAck({"blksize", ""})},
                                                       FailureClass::ConvertError,
                                                       "'' is not a valid integer value"},
                                           FailureCase{"BlockSizeWithoutValue",
                                                       {Texts({0, kOptionAck}, {"blksize"}, false)},
                                                       FailureClass::ConvertError,
                                                       "'' is not a valid integer value"},
                                           FailureCase{
                                               "BlockSizeTooLargeForInt",
                                               {OptionAck({"blksize", "99999999999"})},
                                               FailureClass::ConvertError,
                                               "'99999999999' is not a valid integer value"}),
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
  EXPECT_EQ(transfer.sent[0].bytes, ErrorPacket(8, message));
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

  Transfer midway(3000);
  midway.Feed(OptionAck({"blksize", "1024"}));
  midway.Feed(Ack(1));
  const Step step = midway.Timeout();
  EXPECT_TRUE(step.finished);
  ASSERT_EQ(midway.machine().state(), State::Failed);
  EXPECT_EQ(midway.machine().failure().exceptionClass, FailureClass::TFTPException);
  EXPECT_EQ(midway.machine().failure().message, "Timeout");
  EXPECT_EQ(midway.sent.size(), 2u) << "nothing is sent again on a timeout";
}

TEST(WriteMachineTest, LostLastAcknowledgementEndsInSuccessOnTimeout) {
  Transfer transfer(3000);
  transfer.Feed(OptionAck({"blksize", "1024"}));
  transfer.Feed(Ack(1));
  transfer.Feed(Ack(2));
  ASSERT_EQ(transfer.machine().state(), State::AwaitingLastAck);
  const Step step = transfer.Timeout();
  EXPECT_TRUE(step.finished);
  EXPECT_EQ(transfer.machine().state(), State::Succeeded);
  EXPECT_EQ(transfer.sent.size(), 3u);
}

TEST(WriteMachineTest, AnyAcknowledgementAfterTheLastBlockEndsInSuccess) {
  Transfer transfer(100);
  transfer.Feed(Ack(0));
  transfer.Feed(Ack(7));
  EXPECT_EQ(transfer.machine().state(), State::Succeeded);
}

// Whatever of the peer does not acknowledge the block just sent has that block
// sent again, unchanged and without a work event: an old acknowledgement, one of
// a block never sent, a repeated option acknowledgement, an unknown or cut-short
// packet.
TEST(WriteMachineTest, DatagramsThatDoNotAdvanceRepeatTheLastBlock) {
  const std::vector<std::pair<std::string, Bytes>> cases{
      {"old ack", Ack(1)},
      {"ack of a block not sent", Ack(9)},
      {"repeated option ack", OptionAck({"blksize", "16"})},
      {"data packet", Bytes{0, kData, 0, 1, 'x'}},
      {"unknown opcode", Bytes{0, 9}},
      {"one byte", Bytes{4}},
      {"ack without block number", Bytes{0, kAck, 0}},
      {"error without code", Bytes{0, kError, 0}},
  };
  for (const auto &[name, datagram] : cases) {
    SCOPED_TRACE(name);
    Transfer transfer(5000);
    transfer.Feed(OptionAck({"blksize", "1024"}));
    transfer.Feed(Ack(1));
    const Sent before = transfer.sent.back();
    const Step step = transfer.Feed(datagram);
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
}

TEST(WriteMachineTest, BeforeAnyBlockOnlyAckZeroOrOptionAckStartsTheData) {
  Transfer transfer(100);
  transfer.Feed(Ack(3));
  transfer.Feed(Bytes{0, 9});
  EXPECT_TRUE(transfer.sent.empty());
  EXPECT_EQ(transfer.machine().state(), State::AwaitingReply);
  transfer.Feed(Ack(0));
  EXPECT_EQ(transfer.sent.size(), 1u);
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
  EXPECT_EQ(transfer.sent.back().bytes, ErrorPacket(5, "Unknown transfer ID"));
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
        StrangerCase{"OtherHostErrorBeforeReply", false, {kStranger, 69}, ErrorPacket(1, "x")},
        StrangerCase{"OtherHostEmptyBeforeReply", false, {kStranger, 69}, Bytes{}},
        StrangerCase{"OtherHostAfterReply", true, {kStranger, 40001}, Ack(1)},
        StrangerCase{"OtherPortAfterReply", true, {kHost, 40002}, Ack(1)},
        StrangerCase{"OtherPortErrorAfterReply", true, {kHost, 69}, ErrorPacket(2, "x")},
        StrangerCase{
            "OtherPortOptionAckAfterReply", true, {kHost, 40002}, OptionAck({"blksize", "0"})},
        StrangerCase{"OtherPortEmptyAfterReply", true, {kHost, 40002}, Bytes{}}),
    [](const auto &info) { return info.param.name; });

TEST(WriteMachineTest, AFinishedTransferIgnoresEverything) {
  Transfer transfer(10);
  transfer.Feed(Ack(0));
  transfer.Feed(Ack(1));
  ASSERT_EQ(transfer.machine().state(), State::Succeeded);
  const Step step = transfer.Feed(ErrorPacket(1, "late"));
  EXPECT_TRUE(step.send.empty());
  EXPECT_EQ(transfer.machine().state(), State::Succeeded);
}

} // namespace
} // namespace Indy::TFTP
