// The simulator's TFTP write server, driven by a small TFTP client of the test's own
// (RFC 1350 with RFC 2347 options) and by atftp: uploads store the exact bytes, the
// server answers from a new port, repairs what a client repeats, ends stalled uploads
// without leftovers, commits each of its faults and, when told, acknowledges late.
#include "sim_harness.h"
#include "tftp_test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <sys/syscall.h>
#include <thread>

namespace simtest {
namespace {

// Only the write or read request goes to this port; the server answers every transfer from another
// one.
constexpr std::uint16_t kTftpPort = 69;
constexpr std::uint16_t kRRQ = 1, kWRQ = 2, kDATA = 3, kACK = 4, kERROR = 5, kOACK = 6;
const std::string kDevice = "192.168.1.225";

// Reads a big-endian 16-bit number, so the bytes {0x01, 0x02} give 258. at() throws if the
// datagram is shorter than at + 2.
std::uint16_t Number(const Bytes &b, std::size_t at) {
  return static_cast<std::uint16_t>(b.at(at) << 8 | b.at(at + 1));
}
// A datagram of fewer than two bytes reads as opcode 0, which matches none of the opcodes above.
std::uint16_t OpcodeOf(const Received &r) {
  return r.bytes.size() >= 2 ? Number(r.bytes, 0) : 0;
}
// For ACK and DATA this is the block number; for an ERROR packet the same two bytes are the error
// code, and the tests read that code through it.
std::uint16_t BlockOf(const Received &r) {
  return r.bytes.size() >= 4 ? Number(r.bytes, 2) : 0;
}

// The message of an ERROR packet starts after the opcode and the code, at offset 4, and runs to
// its zero byte or to the end of the datagram.
std::string ErrorText(const Received &r) {
  std::string text;
  for (std::size_t i = 4; i < r.bytes.size() && r.bytes[i] != 0; ++i)
    text.push_back(static_cast<char>(r.bytes[i]));
  return text;
}

// Splits everything after the opcode at zero bytes and pairs the pieces up as name and value. For
// "blksize\0 1024\0" the pieces are {"blksize", "1024", ""}, which gives one pair.
std::map<std::string, std::string> OackOptions(const Received &r) {
  std::map<std::string, std::string> options;
  std::vector<std::string> texts(1);
  for (std::size_t i = 2; i < r.bytes.size(); ++i) {
    if (r.bytes[i] == 0)
      texts.emplace_back();
    else
      texts.back().push_back(static_cast<char>(r.bytes[i]));
  }
  // The stop test i + 1 < size skips the empty piece after the last zero byte, and also skips a
  // name that has no value.
  for (std::size_t i = 0; i + 1 < texts.size(); i += 2)
    options[texts[i]] = texts[i + 1];
  return options;
}

// Builds a read or write request: the opcode in big-endian, then the filename, the mode and each
// option name and value, each followed by a zero byte.
Bytes Request(std::uint16_t opcode, const std::string &filename, const std::string &mode,
              const std::vector<std::pair<std::string, std::string>> &options = {}) {
  Bytes packet{static_cast<std::uint8_t>(opcode >> 8), static_cast<std::uint8_t>(opcode)};
  auto put = [&](const std::string &text) {
    packet.insert(packet.end(), text.begin(), text.end());
    packet.push_back(0);
  };
  put(filename);
  put(mode);
  for (const auto &[name, value] : options) {
    put(name);
    put(value);
  }
  return packet;
}

// Always asks for "/" in octet mode, and sends the blksize option only when a size is given.
Bytes WriteRequest(std::optional<std::size_t> blockSize) {
  if (!blockSize)
    return Request(kWRQ, "/", "octet");
  return Request(kWRQ, "/", "octet", {{"blksize", std::to_string(*blockSize)}});
}

// The packet is value-initialised, so byte 0 stays 0 and byte 1 holds the DATA opcode. The caller
// must keep offset + length within the image.
Bytes DataPacket(std::uint16_t block, const Bytes &image, std::size_t offset, std::size_t length) {
  Bytes packet(4 + length);
  packet[1] = kDATA;
  packet[2] = static_cast<std::uint8_t>(block >> 8);
  packet[3] = static_cast<std::uint8_t>(block);
  std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), length, packet.begin() + 4);
  return packet;
}

// The next datagram that is not a repeat of an acknowledgement before `block`.
std::optional<Received> AnswerTo(UdpClient &client, std::uint16_t block) {
  // Acknowledgements of earlier blocks are copies that repeats have caused, so they are skipped.
  // Silence, any other opcode, or an ACK of this block or a later one is returned to the caller.
  for (;;) {
    auto r = client.receive();
    if (!r || OpcodeOf(*r) != kACK || BlockOf(*r) >= block)
      return r;
  }
}

struct UploadResult {
  // Set only after the block shorter than the block size has been acknowledged.
  bool complete = false;
  std::string failure;
  // The opcode of the first answer to the write request: OACK, ACK, or ERROR on refusal.
  std::uint16_t answerOpcode = 0;
  std::uint16_t answerPort = 0;
  std::string answerIp;
  // Stays 512 unless an OACK carries a blksize.
  std::size_t blockSize = 512;
  // The payload length of each DATA packet sent, including the one whose answer ended the upload.
  std::vector<std::size_t> dataSizes;
  // The source port of each accepted acknowledgement.
  std::vector<std::uint16_t> ackPorts;
  // The datagram that ended a failed upload; it is empty when nothing answered.
  std::optional<Received> error;
};

// A whole upload as the utility's client does it: data goes to whoever answered last.
// With `requestSent` the write request has gone out already.
UploadResult Upload(UdpClient &client, const Bytes &image, std::optional<std::size_t> blockSize,
                    bool requestSent = false) {
  UploadResult result;
  if (!requestSent)
    client.sendTo(WriteRequest(blockSize), kDevice, kTftpPort);
  // The first answer may come from any port; its port becomes the transfer's peer.
  auto answer = client.receive();
  if (!answer) {
    result.failure = "no answer to the write request";
    return result;
  }
  result.answerOpcode = OpcodeOf(*answer);
  result.answerPort = answer->fromPort;
  result.answerIp = answer->fromIp;
  // With an OACK, the upload uses the block size that the server granted, not the one it asked
  // for.
  if (result.answerOpcode == kOACK)
    result.blockSize = std::stoul(OackOptions(*answer)["blksize"]);
  else if (result.answerOpcode != kACK || BlockOf(*answer) != 0) {
    result.error = answer;
    result.failure = "write request refused: " + ErrorText(*answer);
    return result;
  }
  std::uint16_t peer = answer->fromPort;
  std::size_t offset = 0;
  for (std::uint16_t block = 1;; ++block) {
    // 3000 bytes at 1024 give 1024, 1024 and 952. 2048 bytes give 1024, 1024 and then 0, because a
    // full last block does not end a transfer.
    std::size_t length = std::min(result.blockSize, image.size() - offset);
    client.sendTo(DataPacket(block, image, offset, length), kDevice, peer);
    result.dataSizes.push_back(length);
    auto ack = AnswerTo(client, block);
    // A wrong block number, any other opcode, or silence ends the upload as a failure.
    if (!ack || OpcodeOf(*ack) != kACK || BlockOf(*ack) != block) {
      result.error = ack;
      result.failure =
          "block " + std::to_string(block) + ": " +
          (ack ? "answered by opcode " + std::to_string(OpcodeOf(*ack)) + " " + ErrorText(*ack)
               : std::string("no acknowledgement"));
      return result;
    }
    // The next block goes to the port of this acknowledgement, so the client follows a server that
    // changes its answering port.
    peer = ack->fromPort;
    result.ackPorts.push_back(ack->fromPort);
    offset += length;
    // Only a block shorter than the block size ends the upload, and that includes an empty one.
    if (length < result.blockSize)
      break;
  }
  result.complete = true;
  return result;
}

// Waits (up to kPatience) until `condition` holds.
template <typename Condition> bool WaitUntil(Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Polls every millisecond until the deadline has passed, then gives up with false.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline)
      return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Reads the whole file into a string; a file that cannot be opened gives an empty string.
std::string ReadWhole(const std::string &path) {
  std::ifstream file(path);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Holds an idle simulator still (SIGSTOP) while it lives, so that datagrams sent
// meanwhile wait together in its sockets' queues and are found by one poll() of its
// loop, as when they reach a busy device in the same instant.
class HeldStill {
public:
  explicit HeldStill(Simulator &sim) {
    auto ready = sim.waitForEvent("ready");
    // The "0" prefix makes an empty or missing pid field parse as 0 instead of throwing: ""
    // becomes "0", and "1234" becomes "01234", which is still 1234.
    const pid_t pid = ready ? static_cast<pid_t>(std::stol("0" + JsonField(*ready, "pid"))) : 0;
    const std::string proc = "/proc/" + std::to_string(pid);
    // Idle: blocked in poll() (its system call number leads /proc/PID/syscall), not
    // still reading the sockets after its last answer.
    auto idle = [&] {
      // atol takes only the leading number of the syscall line, which is the system call number.
      const long call = std::atol(ReadWhole(proc + "/syscall").c_str());
#ifdef SYS_poll
      // Some architectures have no poll system call, only ppoll, so SYS_poll is tested only where
      // it is defined.
      if (call == SYS_poll)
        return true;
#endif
      return call == SYS_ppoll;
    };
    // kill() returns before the process has stopped; "T" in /proc/PID/stat says it has.
    auto stopped = [&] {
      const std::string stat = ReadWhole(proc + "/stat");
      // The command name in parentheses may itself contain ')' or spaces, so the state letter is
      // found after the last ')'.
      const auto close = stat.rfind(')');
      return close != std::string::npos && stat.compare(close, 3, ") T") == 0;
    };
    // On any failure pid_ stays 0, so ok() reports false and the destructor sends nothing.
    if (pid <= 0 || !WaitUntil(idle) || kill(pid, SIGSTOP) != 0)
      return;
    pid_ = pid;
    // If the stop is not seen in time, the process is continued again so that it is not left
    // stopped, and the holder reports failure.
    if (!WaitUntil(stopped)) {
      kill(pid_, SIGCONT);
      pid_ = 0;
    }
  }
  // Continuing the process lets its next poll() find everything that was queued meanwhile, all at
  // once.
  ~HeldStill() {
    if (pid_ > 0)
      kill(pid_, SIGCONT);
  }
  // Copying is deleted so that only one object sends SIGCONT for a given stop.
  HeldStill(const HeldStill &) = delete;
  HeldStill &operator=(const HeldStill &) = delete;
  bool ok() const {
    return pid_ > 0;
  }

  // Waits until a datagram waits in the simulator's socket bound to `port` (a datagram
  // crosses to the LAN namespace after sendto() has returned), read from the process's
  // view of its network namespace: "sl local_address rem_address st tx_queue:rx_queue".
  bool waitUntilQueued(std::uint16_t port) const {
    auto queued = [&] {
      // Each process's net/udp shows the sockets of its own network namespace, which is why the
      // simulator's pid is used rather than "self".
      std::istringstream table(ReadWhole("/proc/" + std::to_string(pid_) + "/net/udp"));
      std::string line;
      std::getline(table, line); // the heading
      while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        // The local address is "hex IP:hex port" and the queues are "tx:rx", both in hexadecimal.
        // For example, a port field of "0045" is port 69.
        const auto colon = local.find(':'), queueColon = queues.find(':');
        // A nonzero receive queue means that bytes are waiting unread in the socket bound to that
        // port.
        if (colon != std::string::npos && queueColon != std::string::npos &&
            std::stoul(local.substr(colon + 1), nullptr, 16) == port)
          return std::stoul(queues.substr(queueColon + 1), nullptr, 16) > 0;
      }
      // No row yet for the port counts as not queued, so WaitUntil keeps polling.
      return false;
    };
    return pid_ > 0 && WaitUntil(queued);
  }

private:
  pid_t pid_ = 0;
};

class TftpTest : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TEST_NETWORK();
    // The client is made only after REQUIRE_TEST_NETWORK has run.
    client_.emplace();
  }

  // Each call starts a fresh simulator that stores into store_, with the given options appended as
  // extra command-line arguments.
  std::unique_ptr<Simulator> start(std::vector<std::string> options = {}) {
    DeviceSetup setup;
    setup.extra = std::move(options);
    return StartSimulator(setup, store_.path());
  }

  // The image that the simulator reports as stored matches `image` byte for byte, and
  // its logged size and SHA-256 are right.
  void expectStored(Simulator &sim, const Bytes &image) {
    auto complete = sim.waitForEvent("upload-complete");
    ASSERT_TRUE(complete) << "no upload-complete line";
    const std::filesystem::path path = JsonField(*complete, "path");
    // The stored image must lie directly in the test's store directory.
    EXPECT_EQ(path.parent_path(), store_.path());
    EXPECT_EQ(ReadFile(path), image);
    EXPECT_EQ(JsonField(*complete, "size"), std::to_string(image.size()));
    // The logged SHA-256 is compared with one computed from the file on disk, not from the test
    // image.
    EXPECT_EQ(JsonField(*complete, "sha256"), Sha256Sum(path));
  }

  UdpClient &client() { return *client_; }

  // The directory the simulator stores uploads in; its entries show whether an upload left a file
  // behind.
  TempDir store_;
  // Kept optional so that the client socket is made in SetUp and not at construction.
  std::optional<UdpClient> client_;
};

TEST_F(TftpTest, UploadsWithAndWithoutTheBlockSizeOptionStoreTheExactBytes) {
  struct Case {
    std::size_t size;
    std::optional<std::size_t> requested;
    // With --plain-ack the server answers a blksize request with a plain ACK of block 0, so the
    // 700 bytes go as 512 and 188.
    bool plainAck;
    std::uint16_t answer;
    // An empty list means the packet sizes are not checked.
    std::vector<std::size_t> dataSizes;
  };
  const std::vector<Case> cases{
      {3000, 1024, false, kOACK, {1024, 1024, 952}},
      {2048, 1024, false, kOACK, {1024, 1024, 0}},
      {1024, std::nullopt, false, kACK, {512, 512, 0}},
      {0, std::nullopt, false, kACK, {0}},
      {700, 1024, true, kACK, {512, 188}},
      {20000, 1428, false, kOACK, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.size) + " bytes, blksize " +
                 (c.requested ? std::to_string(*c.requested) : "none") +
                 (c.plainAck ? ", --plain-ack" : ""));
    auto sim =
        start(c.plainAck ? std::vector<std::string>{"--plain-ack"} : std::vector<std::string>{});
    const Bytes image = TestImage(c.size);
    auto result = Upload(client(), image, c.requested);
    ASSERT_TRUE(result.complete) << result.failure;
    EXPECT_EQ(result.answerOpcode, c.answer);
    EXPECT_EQ(result.answerIp, kDevice);
    // The server must answer from a new port and not from 69.
    EXPECT_NE(result.answerPort, kTftpPort) << "the answer must come from a new port";
    // Every acknowledgement must come from the port that answered the request.
    for (auto port : result.ackPorts)
      EXPECT_EQ(port, result.answerPort);
    if (!c.dataSizes.empty()) {
      EXPECT_EQ(result.dataSizes, c.dataSizes);
    }
    expectStored(*sim, image);
    EXPECT_TRUE(sim->stopCleanly());
    // The store is emptied so that every case starts with no files.
    for (const auto &entry : store_.entries())
      std::filesystem::remove(entry);
  }
}

TEST_F(TftpTest, ARepeatedDataBlockIsAcknowledgedAgainAndStoredOnce) {
  auto sim = start();
  const Bytes image = TestImage(700);
  client().sendTo(WriteRequest(std::nullopt), kDevice, kTftpPort);
  auto answer = client().receive();
  ASSERT_TRUE(answer);
  const std::uint16_t port = answer->fromPort;
  // Block 1 is sent twice, and each copy must get its own ACK of block 1.
  for (int i = 0; i < 2; ++i) {
    client().sendTo(DataPacket(1, image, 0, 512), kDevice, port);
    auto ack = client().receive();
    ASSERT_TRUE(ack);
    EXPECT_EQ(OpcodeOf(*ack), kACK);
    EXPECT_EQ(BlockOf(*ack), 1);
  }
  client().sendTo(DataPacket(2, image, 512, 188), kDevice, port);
  // AnswerTo skips a late copy of the ACK of block 1.
  auto last = AnswerTo(client(), 2);
  ASSERT_TRUE(last);
  EXPECT_EQ(BlockOf(*last), 2);
  auto complete = sim->waitForEvent("upload-complete");
  ASSERT_TRUE(complete);
  EXPECT_EQ(JsonField(*complete, "blocks"), "2");
  // The repeated copy counts as a data packet but not as a block: 3 packets for 2 blocks.
  EXPECT_EQ(JsonField(*complete, "data_packets"), "3");
  expectStored(*sim, image);
  // The last block repeated after the end is acknowledged again, and changes nothing.
  client().sendTo(DataPacket(2, image, 512, 188), kDevice, port);
  auto again = client().receive();
  ASSERT_TRUE(again);
  EXPECT_EQ(BlockOf(*again), 2);
  EXPECT_TRUE(sim->stopCleanly());
  // The repeated last block after completion leaves one file, not two.
  EXPECT_EQ(store_.entries().size(), 1u);
}

TEST_F(TftpTest, PacedAcknowledgementsStillStoreTheExactBytes) {
  auto sim = start({"--tftp-ack-delay", "3"});
  const Bytes image = TestImage(40 * 1024 + 100);
  auto result = Upload(client(), image, 1024);
  ASSERT_TRUE(result.complete) << result.failure;
  // 40 × 1024 + 100 bytes at 1024 per block give 40 full blocks and a last one of 100 bytes, which
  // is 41 packets.
  EXPECT_EQ(result.dataSizes.size(), 41u);
  auto started = sim->waitForEvent("upload-started");
  ASSERT_TRUE(started);
  EXPECT_EQ(JsonField(*started, "ack_delay_ms"), "3");
  expectStored(*sim, image);
  EXPECT_TRUE(sim->stopCleanly());
}

TEST_F(TftpTest, AnotherSenderGetsUnknownTransferIdAndTheUploadGoesOn) {
  auto sim = start();
  const Bytes image = TestImage(600);
  client().sendTo(WriteRequest(std::nullopt), kDevice, kTftpPort);
  auto answer = client().receive();
  ASSERT_TRUE(answer);
  UdpClient stranger;
  // A datagram from a port the transfer does not know must get ERROR code 5, while the real
  // client's transfer stays open.
  stranger.sendTo(DataPacket(1, image, 0, 512), kDevice, answer->fromPort);
  auto error = stranger.receive();
  ASSERT_TRUE(error);
  EXPECT_EQ(OpcodeOf(*error), kERROR);
  EXPECT_EQ(BlockOf(*error), 5); // the error code
  client().sendTo(DataPacket(1, image, 0, 512), kDevice, answer->fromPort);
  ASSERT_TRUE(AnswerTo(client(), 1));
  // 600 bytes go as 512 and then 88.
  client().sendTo(DataPacket(2, image, 512, 88), kDevice, answer->fromPort);
  ASSERT_TRUE(AnswerTo(client(), 2));
  expectStored(*sim, image);
  EXPECT_TRUE(sim->stopCleanly());
}

TEST_F(TftpTest, AStalledUploadIsRepeatedThenGivenUpAndLeavesNothing) {
  // The server waits 200 ms for data and repeats its answer twice before it gives up.
  auto sim = start({"--tftp-timeout", "200", "--tftp-retries", "2"});
  client().sendTo(WriteRequest(1024), kDevice, kTftpPort);
  auto failed = sim->waitForEvent("upload-failed");
  ASSERT_TRUE(failed);
  EXPECT_NE(JsonField(*failed, "reason").find("timeout"), std::string::npos);
  int answers = 0;
  // Each receive waits 300 ms, longer than the server's 200 ms timeout, so the loop ends only when
  // the repeats have stopped.
  while (auto r = client().receive(std::chrono::milliseconds(300))) {
    EXPECT_EQ(OpcodeOf(*r), kOACK);
    ++answers;
  }
  // The first OACK plus the two repeats.
  EXPECT_EQ(answers, 3); // the answer and two repeats
  EXPECT_TRUE(store_.entries().empty());
  EXPECT_TRUE(sim->stopCleanly());
}

TEST_F(TftpTest, StoppingDuringAnUploadLeavesNothingBehind) {
  auto sim = start();
  const Bytes image = TestImage(5000);
  client().sendTo(WriteRequest(std::nullopt), kDevice, kTftpPort);
  auto answer = client().receive();
  ASSERT_TRUE(answer);
  client().sendTo(DataPacket(1, image, 0, 512), kDevice, answer->fromPort);
  ASSERT_TRUE(AnswerTo(client(), 1));
  // The partial image exists on disk while the upload runs, so the empty store after the stop
  // shows that it was removed.
  EXPECT_EQ(store_.entries().size(), 1u) << "the partial image should be on disk";
  EXPECT_TRUE(sim->stopCleanly());
  EXPECT_TRUE(store_.entries().empty());
}

TEST_F(TftpTest, RequestsTheDeviceRefusesGetAnErrorPacket) {
  struct Case {
    std::string name;
    std::vector<std::string> options;
    Bytes request;
    std::uint16_t code;
  };
  // The codes are 2 (access violation) for a read request, 4 (illegal operation) for netascii and
  // for a malformed request, and 3 (disk full) when the announced tsize is over the limit.
  const std::vector<Case> cases{
      {"read request", {}, Request(kRRQ, "/", "octet"), 2},
      {"netascii", {}, Request(kWRQ, "/", "netascii"), 4},
      {"malformed", {}, Bytes{0, kWRQ, '/', 0, 'o'}, 4},
      {"announced size too large",
       {"--max-image-size", "1000"},
       Request(kWRQ, "/", "octet", {{"tsize", "3000"}}),
       3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto sim = start(c.options);
    client().sendTo(c.request, kDevice, kTftpPort);
    auto r = client().receive();
    ASSERT_TRUE(r);
    EXPECT_EQ(OpcodeOf(*r), kERROR);
    EXPECT_EQ(BlockOf(*r), c.code);
    EXPECT_FALSE(ErrorText(*r).empty());
    EXPECT_TRUE(sim->stopCleanly());
  }
  EXPECT_TRUE(store_.entries().empty());
}

TEST_F(TftpTest, AnImageLargerThanAllowedIsRefusedWhileItArrives) {
  auto sim = start({"--max-image-size", "1000"});
  // At 512 per block, block 1 brings 512 bytes, below the limit of 1000. Block 2 would make 1024,
  // so it is answered with ERROR 3, and two DATA packets have been sent.
  auto result = Upload(client(), TestImage(3000), std::nullopt);
  EXPECT_FALSE(result.complete);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(OpcodeOf(*result.error), kERROR);
  EXPECT_EQ(BlockOf(*result.error), 3);
  EXPECT_EQ(result.dataSizes.size(), 2u);
  EXPECT_TRUE(sim->waitForEvent("upload-failed"));
  EXPECT_TRUE(sim->stopCleanly());
  EXPECT_TRUE(store_.entries().empty());
}

TEST_F(TftpTest, ADroppedAcknowledgementIsSentWhenTheBlockComesAgain) {
  // The ACK of block 2 is withheld. The long timeout keeps the server's timer from repeating it,
  // so only the repeated block can bring it out.
  auto sim = start({"--drop-ack", "2", "--tftp-timeout", "60000"});
  const Bytes image = TestImage(1500);
  client().sendTo(WriteRequest(std::nullopt), kDevice, kTftpPort);
  auto answer = client().receive();
  ASSERT_TRUE(answer);
  const std::uint16_t port = answer->fromPort;
  client().sendTo(DataPacket(1, image, 0, 512), kDevice, port);
  ASSERT_TRUE(AnswerTo(client(), 1));
  client().sendTo(DataPacket(2, image, 512, 512), kDevice, port);
  ASSERT_TRUE(sim->waitForEvent("fault", "\"drop-ack\""));
  client().sendTo(DataPacket(2, image, 512, 512), kDevice, port);
  auto ack = client().receive();
  ASSERT_TRUE(ack);
  EXPECT_EQ(OpcodeOf(*ack), kACK);
  // Exactly one ACK of block 2 must come, in answer to the second copy.
  EXPECT_EQ(BlockOf(*ack), 2) << "the acknowledgement of block 2 was sent twice or never";
  client().sendTo(DataPacket(3, image, 1024, 476), kDevice, port);
  ASSERT_TRUE(AnswerTo(client(), 3));
  expectStored(*sim, image);
  EXPECT_TRUE(sim->stopCleanly());
}

TEST_F(TftpTest, ADroppedAcknowledgementIsRepeatedAfterTheServersTimeout) {
  // The ACK of block 1 is withheld. The client does not resend, so only the server's 300 ms timer
  // can send it.
  auto sim = start({"--drop-ack", "1", "--tftp-timeout", "300"});
  const Bytes image = TestImage(700);
  client().sendTo(WriteRequest(std::nullopt), kDevice, kTftpPort);
  auto answer = client().receive();
  ASSERT_TRUE(answer);
  client().sendTo(DataPacket(1, image, 0, 512), kDevice, answer->fromPort);
  auto ack = client().receive(); // not sent at once: the server repeats it after its timeout
  ASSERT_TRUE(ack);
  EXPECT_EQ(BlockOf(*ack), 1);
  EXPECT_TRUE(sim->waitForEvent("repeat", "timeout"));
  client().sendTo(DataPacket(2, image, 512, 188), kDevice, answer->fromPort);
  ASSERT_TRUE(AnswerTo(client(), 2));
  expectStored(*sim, image);
  EXPECT_TRUE(sim->stopCleanly());
}

TEST_F(TftpTest, ADroppedAnswerToTheWriteRequestComesWithTheRepeatedRequest) {
  // Answer 0 is the answer to the write request; it is withheld, and the long timeout keeps the
  // timer from sending it.
  auto sim = start({"--drop-ack", "0", "--tftp-timeout", "60000"});
  client().sendTo(WriteRequest(1024), kDevice, kTftpPort);
  ASSERT_TRUE(sim->waitForEvent("fault", "\"drop-ack\""));
  // The server must take the second write request as a repeat of the first and answer it with an
  // OACK, not start a second transfer.
  auto result = Upload(client(), TestImage(1500), 1024); // sends the write request again
  ASSERT_TRUE(result.complete) << result.failure;
  EXPECT_EQ(result.answerOpcode, kOACK);
  EXPECT_TRUE(sim->waitForEvent("repeat", "repeated write request"));
  expectStored(*sim, TestImage(1500));
  EXPECT_TRUE(sim->stopCleanly());
}

TEST_F(TftpTest, TheLastAcknowledgementIsDroppedOnceButTheImageIsStored) {
  auto sim = start({"--drop-last-ack"});
  const Bytes image = TestImage(1000);
  client().sendTo(WriteRequest(std::nullopt), kDevice, kTftpPort);
  auto answer = client().receive();
  ASSERT_TRUE(answer);
  client().sendTo(DataPacket(1, image, 0, 512), kDevice, answer->fromPort);
  ASSERT_TRUE(AnswerTo(client(), 1));
  client().sendTo(DataPacket(2, image, 512, 488), kDevice, answer->fromPort);
  ASSERT_TRUE(sim->waitForEvent("fault", "\"drop-last-ack\""));
  expectStored(*sim, image);
  // After completion, a repeated last block still gets the ACK that was withheld.
  client().sendTo(DataPacket(2, image, 512, 488), kDevice, answer->fromPort);
  auto ack = client().receive();
  ASSERT_TRUE(ack);
  EXPECT_EQ(OpcodeOf(*ack), kACK);
  EXPECT_EQ(BlockOf(*ack), 2);
  EXPECT_TRUE(sim->stopCleanly());
}

TEST_F(TftpTest, ALostDataBlockIsAnsweredByTheTimersRepeatAndTakenWhenItComesAgain) {
  struct Case {
    std::vector<std::string> fault;
    std::size_t size;        // in 512-byte blocks: size / 512 + 1 blocks
    std::uint16_t lostBlock; // its first copy is lost
  };
  const std::vector<Case> cases{
      {{"--drop-data", "1"}, 1500, 1}, // the timer repeats the acknowledgement of block 0
      {{"--drop-data", "2"}, 1500, 2},
      {{"--drop-last-data"}, 1000, 2}, // the last block carries 488 bytes
      {{"--drop-last-data"}, 1024, 3}, // the last block is empty
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.fault.front() + ", " + std::to_string(c.size) + " bytes");
    std::vector<std::string> options = c.fault;
    // A 300 ms timeout lets the server's timer repeat its last answer while the lost block is
    // missing.
    options.insert(options.end(), {"--tftp-timeout", "300"});
    auto sim = start(options);
    const Bytes image = TestImage(c.size);
    // 1500 bytes give 3 blocks (512, 512, 476), 1000 bytes give 2, and 1024 bytes give 3, the last
    // of them empty.
    const std::uint16_t blocks = static_cast<std::uint16_t>(c.size / 512 + 1);
    client().sendTo(WriteRequest(std::nullopt), kDevice, kTftpPort);
    auto answer = client().receive();
    ASSERT_TRUE(answer);
    // No blksize was asked for, so the answer is a plain ACK of block 0.
    ASSERT_EQ(OpcodeOf(*answer), kACK);
    const std::uint16_t port = answer->fromPort;
    for (std::uint16_t block = 1; block <= blocks; ++block) {
      const std::size_t offset = (block - 1) * 512u;
      const Bytes data =
          DataPacket(block, image, offset, std::min<std::size_t>(512, c.size - offset));
      client().sendTo(data, kDevice, port);
      if (block == c.lostBlock) {
        // Nothing answers the lost copy; the device's timer repeats the last answer.
        auto repeat = client().receive();
        ASSERT_TRUE(repeat);
        EXPECT_EQ(OpcodeOf(*repeat), kACK);
        // For a lost block 1 this repeat is the ACK of block 0, the answer to the write request.
        EXPECT_EQ(BlockOf(*repeat), block - 1);
        // The fault event is named like the option without its leading "--", so "--drop-data"
        // becomes "drop-data".
        auto fault = sim->waitForEvent("fault", "\"" + c.fault.front().substr(2) + "\"");
        ASSERT_TRUE(fault);
        EXPECT_EQ(JsonField(*fault, "block"), std::to_string(block));
        EXPECT_TRUE(sim->waitForEvent("repeat", "timeout"));
        client().sendTo(data, kDevice, port);
      }
      auto ack = AnswerTo(client(), block);
      ASSERT_TRUE(ack);
      EXPECT_EQ(OpcodeOf(*ack), kACK);
      EXPECT_EQ(BlockOf(*ack), block);
    }
    auto complete = sim->waitForEvent("upload-complete");
    ASSERT_TRUE(complete);
    EXPECT_EQ(JsonField(*complete, "blocks"), std::to_string(blocks));
    // The lost copy counts as a data packet, so 1500 bytes give 3 blocks and 4 packets.
    EXPECT_EQ(JsonField(*complete, "data_packets"), std::to_string(blocks + 1));
    expectStored(*sim, image);
    EXPECT_TRUE(sim->stopCleanly());
    for (const auto &entry : store_.entries())
      std::filesystem::remove(entry);
  }
}

TEST_F(TftpTest, ADuplicatedAcknowledgementArrivesTwiceBackToBack) {
  struct Case {
    std::uint16_t answer; // 0: the answer to the write request
    std::optional<std::size_t> blockSize;
    std::uint16_t answerOpcode;
  };
  // Asking for blksize 512 still brings an OACK rather than a plain ACK.
  const std::vector<Case> cases{
      {0, 512, kOACK},
      {0, std::nullopt, kACK},
      {2, std::nullopt, kACK},
      {3, std::nullopt, kACK}, // the last block's
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("--duplicate-ack " + std::to_string(c.answer));
    auto sim = start({"--duplicate-ack", std::to_string(c.answer), "--tftp-timeout", "60000"});
    const Bytes image = TestImage(1500);
    client().sendTo(WriteRequest(c.blockSize), kDevice, kTftpPort);
    auto answer = client().receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(OpcodeOf(*answer), c.answerOpcode);
    const std::uint16_t port = answer->fromPort;
    // The copy of the first answer must match it byte for byte and come from the same port.
    if (c.answer == 0) {
      auto copy = client().receive();
      ASSERT_TRUE(copy);
      EXPECT_EQ(copy->bytes, answer->bytes);
      EXPECT_EQ(copy->fromPort, port);
    }
    for (std::uint16_t block = 1; block <= 3; ++block) {
      const std::size_t offset = (block - 1) * 512u;
      client().sendTo(DataPacket(block, image, offset, std::min<std::size_t>(512, 1500 - offset)),
                      kDevice, port);
      // Lock-step: the next datagram answers this block, so a copy of an earlier
      // acknowledgement that came late, or a third one, would show here.
      const int copies = block == c.answer ? 2 : 1;
      for (int i = 0; i < copies; ++i) {
        auto ack = client().receive();
        ASSERT_TRUE(ack);
        EXPECT_EQ(OpcodeOf(*ack), kACK);
        EXPECT_EQ(BlockOf(*ack), block) << "copy " << i + 1;
        EXPECT_EQ(ack->fromPort, port);
      }
    }
    auto fault = sim->waitForEvent("fault", "\"duplicate-ack\"");
    ASSERT_TRUE(fault);
    EXPECT_EQ(JsonField(*fault, "answer_to_block"), std::to_string(c.answer));
    auto complete = sim->waitForEvent("upload-complete");
    ASSERT_TRUE(complete);
    EXPECT_EQ(JsonField(*complete, "data_packets"), "3");
    expectStored(*sim, image);
    EXPECT_TRUE(sim->stopCleanly());
    for (const auto &entry : store_.entries())
      std::filesystem::remove(entry);
  }
}

TEST_F(TftpTest, AClientsErrorPacketEndsTheUploadAndItsNextRequestIsAcceptedAtOnce) {
  // The long timeout also keeps the server's timer from repeating an answer into the test's own
  // receives.
  auto sim = start({"--tftp-timeout", "60000"}); // no timer wakes it while it is held
  const Bytes image = TestImage(1500);
  client().sendTo(WriteRequest(1024), kDevice, kTftpPort);
  auto answer = client().receive();
  ASSERT_TRUE(answer);
  ASSERT_EQ(OpcodeOf(*answer), kOACK);
  client().sendTo(DataPacket(1, image, 0, 1024), kDevice, answer->fromPort);
  ASSERT_TRUE(AnswerTo(client(), 1));
  // The client gives up and starts over at once, from the same port. Both datagrams
  // wait together in the device's queues while it is held still, as when they reach a
  // busy device in the same instant.
  {
    // The simulator stays stopped until this block ends; the destructor then continues it with
    // both datagrams already queued.
    HeldStill held(*sim);
    ASSERT_TRUE(held.ok());
    // ERROR code 0 with a message, sent to the running transfer's port.
    client().sendTo(TftpPacket(kERROR, 0, "Starting over"), kDevice, answer->fromPort);
    client().sendTo(WriteRequest(1024), kDevice, kTftpPort);
    // Both datagrams must be queued before the process continues, or the server could handle the
    // error before the request arrives and the two would not meet in one poll().
    ASSERT_TRUE(held.waitUntilQueued(answer->fromPort));
    ASSERT_TRUE(held.waitUntilQueued(kTftpPort));
  }
  // The write request went out while the simulator was held, so Upload must not send it again.
  auto result = Upload(client(), image, 1024, /*requestSent=*/true);
  ASSERT_TRUE(result.complete) << result.failure;
  // The new transfer must answer from a port other than the one of the upload that ended.
  EXPECT_NE(result.answerPort, answer->fromPort);
  auto failed = sim->waitForEvent("upload-failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(JsonField(*failed, "transfer"), "1");
  EXPECT_EQ(JsonField(*failed, "reason"), "the client sent an error packet");
  EXPECT_EQ(JsonField(*failed, "blocks"), "1");
  EXPECT_EQ(JsonField(*failed, "data_packets"), "1");
  auto complete = sim->waitForEvent("upload-complete");
  ASSERT_TRUE(complete);
  EXPECT_EQ(JsonField(*complete, "transfer"), "2");
  expectStored(*sim, image);
  EXPECT_TRUE(sim->stopCleanly());
  for (const auto &line : sim->lines())
    EXPECT_EQ(line.find("whose upload is running"), std::string::npos) << line;
  EXPECT_EQ(store_.entries().size(), 1u);
}

TEST_F(TftpTest, AnErrorFaultEndsTheUploadWithTheChosenCodeAndText) {
  struct Case {
    std::string fault;
    std::size_t dataBlocksSent;
  };
  // The fault takes the form answer:code:text, with answer numbered as in --duplicate-ack. Answer
  // 0 replaces the answer to the write request, so no data is sent; answer 2 replaces the ACK of
  // block 2, after two blocks.
  for (const Case &c : {Case{"0:2:Access violation", 0}, Case{"2:3:Disk full", 2}}) {
    SCOPED_TRACE(c.fault);
    auto sim = start({"--tftp-error", c.fault});
    auto result = Upload(client(), TestImage(3000), 1024);
    EXPECT_FALSE(result.complete);
    ASSERT_TRUE(result.error);
    EXPECT_EQ(OpcodeOf(*result.error), kERROR);
    const std::string expected = c.fault.substr(c.fault.find(':', 2) + 1);
    // substr(2) drops the one-digit answer number, so "2:3:Disk full" leaves "3:Disk full".
    EXPECT_EQ(std::to_string(BlockOf(*result.error)) + ":" + ErrorText(*result.error),
              c.fault.substr(2));
    // Even the error that replaces the first answer must come from a transfer port, not from 69.
    EXPECT_NE(result.error->fromPort, kTftpPort);
    EXPECT_EQ(result.dataSizes.size(), c.dataBlocksSent);
    EXPECT_TRUE(sim->waitForEvent("upload-failed"));
    EXPECT_TRUE(sim->stopCleanly());
    EXPECT_TRUE(store_.entries().empty());
  }
}

TEST_F(TftpTest, FaultsCanBeLimitedToTheFirstUploads) {
  // The error replaces the ACK of block 1, but only in the first upload; the second upload of the
  // same simulator must succeed.
  auto sim = start({"--tftp-error", "1:0:Device busy", "--fault-uploads", "1"});
  auto first = Upload(client(), TestImage(800), 1024);
  EXPECT_FALSE(first.complete);
  ASSERT_TRUE(first.error);
  EXPECT_EQ(ErrorText(*first.error), "Device busy");
  auto second = Upload(client(), TestImage(800), 1024);
  EXPECT_TRUE(second.complete) << second.failure;
  expectStored(*sim, TestImage(800));
  EXPECT_TRUE(sim->stopCleanly());
}

TEST_F(TftpTest, WithReplyPortOtherTheDataIsAcknowledgedFromAnotherPort) {
  auto sim = start({"--reply-port-other"});
  const Bytes image = TestImage(2500);
  auto result = Upload(client(), image, 1024);
  ASSERT_TRUE(result.complete) << result.failure;
  ASSERT_FALSE(result.ackPorts.empty());
  // The acknowledgements come from a third port, neither the request's nor the one that answered
  // it; Upload follows it because it sends to whoever answered last.
  EXPECT_NE(result.ackPorts.front(), result.answerPort);
  EXPECT_NE(result.ackPorts.front(), kTftpPort);
  for (auto port : result.ackPorts)
    EXPECT_EQ(port, result.ackPorts.front());
  EXPECT_TRUE(sim->waitForEvent("fault", "\"reply-port-other\""));
  expectStored(*sim, image);
  EXPECT_TRUE(sim->stopCleanly());
}

TEST_F(TftpTest, AtftpUploadsTheSameBytes) {
  // The source file lies beside the store directory, not inside it, so it never counts among the
  // stored entries.
  const std::filesystem::path source =
      store_.path().parent_path() / (store_.path().filename().string() + "-source.bin");
  const Bytes image = TestImage(5000);
  WriteFile(source, image);
  struct Case {
    std::vector<std::string> options;
    std::string blockSize;
  };
  for (const Case &c : {Case{{}, "512"}, Case{{"--option", "blksize 1024"}, "1024"}}) {
    SCOPED_TRACE("block size " + c.blockSize);
    auto sim = start();
    std::vector<std::string> argv{"atftp"};
    argv.insert(argv.end(), c.options.begin(), c.options.end());
    // Puts the local file to the remote name "/" on the device.
    argv.insert(argv.end(), {"-p", "-l", source.string(), "-r", "/", kDevice});
    EXPECT_EQ(RunProgram(argv), 0);
    auto complete = sim->waitForEvent("upload-complete");
    ASSERT_TRUE(complete);
    // The logged block size must be 512 without the option and 1024 with it.
    EXPECT_EQ(JsonField(*complete, "block_size"), c.blockSize);
    expectStored(*sim, image);
    EXPECT_TRUE(sim->stopCleanly());
    for (const auto &entry : store_.entries())
      std::filesystem::remove(entry);
  }
  std::filesystem::remove(source);
}

} // namespace
} // namespace simtest
