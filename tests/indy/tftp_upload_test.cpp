// The Qt-free upload core (Indy::TFTP::Upload) against the simulated HX300 in the
// private test network: images arrive intact, no block goes twice for a doubled
// acknowledgement while a lost block goes again on the device's repeat, an upload
// stopped by a callback or by its source tells the device with an error packet
// (and the next upload works), the upload goes on with one socket when the
// process has no descriptor left for a second, and address reuse is never left on.
#include "indy/file_block_source.h"
#include "indy/tftp_upload.h"
#include "sim_harness.h"
#include "tftp_test_support.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <typeinfo>
#include <unistd.h>

namespace simtest {
namespace {

using namespace Indy::TFTP;

const std::string kDevice = "192.168.1.225";

// The image from memory; `failAt` makes the read that reaches that offset throw.
class MemorySource final : public BlockSource {
public:
  explicit MemorySource(Bytes image) : image_(std::move(image)) {}
  std::size_t Read(std::span<std::uint8_t> into) override {
    const std::size_t n = std::min(into.size(), image_.size() - offset_);
    if (failAt && offset_ + n >= *failAt)
      throw ReadError("the disk went away");
    std::copy_n(image_.begin() + static_cast<std::ptrdiff_t>(offset_), n, into.begin());
    offset_ += n;
    return n;
  }
  std::optional<std::size_t> failAt;

private:
  Bytes image_;
  std::size_t offset_ = 0;
};

// The work counts and idle calls of an upload, with hooks into both.
class Recorder final : public UploadObserver {
public:
  void Work(std::int64_t count) override {
    counts.push_back(static_cast<int>(count));
    if (onWork)
      onWork(count);
  }
  void Idle(bool sliceEnded) override {
    if (!sliceEnded)
      ++datagrams;
    if (onIdle)
      onIdle(sliceEnded);
  }

  std::vector<int> counts;
  int datagrams = 0;
  std::function<void(std::int64_t)> onWork;
  std::function<void(bool)> onIdle;
};

// What a callback throws to stop the upload.
struct Stop : std::runtime_error {
  Stop() : std::runtime_error("stopped by the front end") {}
};

UploadSettings DeviceSettings() {
  UploadSettings settings;
  settings.host = Endpoint{ResolveHost(kDevice), 69};
  settings.remoteFile = "/";
  settings.blockSize = 1024;
  settings.idleSliceMs = 250;
  return settings;
}

// The device's log lines of one event whose `key` is `value`.
std::size_t CountLines(Simulator &sim, const std::string &event, const std::string &key,
                       const std::string &value) {
  sim.readPendingLines();
  return static_cast<std::size_t>(
      std::count_if(sim.lines().begin(), sim.lines().end(), [&](const std::string &line) {
        return JsonField(line, "event") == event && JsonField(line, key) == value;
      }));
}

class UploadCoreTest : public ::testing::Test {
protected:
  void SetUp() override { REQUIRE_TEST_NETWORK(); }

  std::unique_ptr<Simulator> start(std::vector<std::string> options = {}) {
    DeviceSetup setup;
    setup.extra = std::move(options);
    return StartSimulator(setup, store_.path());
  }

  // Uploads `image` and expects the device to store exactly it.
  void uploadAndExpectStored(Simulator &sim, const Bytes &image, Recorder &recorder) {
    MemorySource source(image);
    Upload(source, DeviceSettings(), recorder);
    expectStored(sim, image);
  }

  void expectStored(Simulator &sim, const Bytes &image) {
    const auto path = files_.path() / "expected.bin";
    WriteFile(path, image);
    const auto complete = sim.waitForEvent("upload-complete");
    ASSERT_TRUE(complete) << "no upload-complete line";
    EXPECT_EQ(JsonField(*complete, "sha256"), Sha256Sum(path));
    EXPECT_EQ(JsonField(*complete, "size"), std::to_string(image.size()));
  }

  TempDir store_;
  TempDir files_;
};

TEST_F(UploadCoreTest, StoresTheImageAndReportsEveryBlock) {
  auto sim = start();
  const Bytes image = TestImage(std::size_t{300} * 1024 + 17);
  Recorder recorder;
  uploadAndExpectStored(*sim, image, recorder);
  EXPECT_EQ(recorder.counts, CountsOf(image.size(), 1024));
  EXPECT_EQ(static_cast<std::size_t>(recorder.datagrams), recorder.counts.size())
      << "one idle call after every datagram but the last";
  EXPECT_EQ(CountLines(*sim, "received", "opcode", "DATA"), recorder.counts.size());
}

// The device's own faults: a doubled acknowledgement (in the answer to the write
// request, in the middle) sends no block twice; a lost data block (in the middle,
// the last) goes again when the device repeats its acknowledgement after its
// timer. Either way the image arrives intact.
struct DeviceFaultCase {
  std::string name;
  std::vector<std::string> options;
  std::size_t extraDataPackets;
};

void PrintTo(const DeviceFaultCase &c, std::ostream *os) {
  *os << c.name;
}

class DeviceFaultTest : public UploadCoreTest,
                        public ::testing::WithParamInterface<DeviceFaultCase> {};

TEST_P(DeviceFaultTest, TheImageArrivesIntactWithOnlyTheNeededRepeats) {
  auto sim = start(GetParam().options);
  const Bytes image = TestImage(std::size_t{20} * 1024 + 300); // 21 blocks
  Recorder recorder;
  uploadAndExpectStored(*sim, image, recorder);
  EXPECT_EQ(recorder.counts, CountsOf(image.size(), 1024));
  EXPECT_EQ(CountLines(*sim, "received", "opcode", "DATA"), 21 + GetParam().extraDataPackets);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, DeviceFaultTest,
    ::testing::Values(DeviceFaultCase{"AnswerToTheRequestDoubled", {"--duplicate-ack", "0"}, 0},
                      DeviceFaultCase{"AckDoubledInTheMiddle", {"--duplicate-ack", "5"}, 0},
                      DeviceFaultCase{"BlockLostInTheMiddle", {"--drop-data", "7"}, 1},
                      DeviceFaultCase{"LastBlockLost", {"--drop-last-data"}, 1}),
    [](const auto &info) { return info.param.name; });

// The front end is slow just as the last block goes out (a terminal held with
// Ctrl-S, a window busy painting) and that block is lost. The wait for the
// device's answer runs from when the block left, and what the device sent
// meanwhile is read before a quiet wait counts as success: its repeat of the
// acknowledgement before brings the block again, so success means stored.
TEST_F(UploadCoreTest, ASlowCallbackAtTheLastBlockDoesNotTurnItsLossIntoSuccess) {
  auto sim = start({"--drop-last-data"}); // the device repeats its answer after 1000 ms
  const Bytes image = TestImage(3000);
  Recorder recorder;
  recorder.onWork = [&](std::int64_t count) {
    if (count == static_cast<std::int64_t>(image.size()))
      std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  };
  UploadSettings settings = DeviceSettings();
  settings.timeoutMs = 2000;
  MemorySource source(image);

  Upload(source, settings, recorder);

  expectStored(*sim, image);
  EXPECT_EQ(CountLines(*sim, "received", "opcode", "DATA"), 3u + 1u);
}

// The device gives the transfer up while its last word stays unanswered, and
// nothing but silence follows: that silence must not count as success.
//  - This side is held up (a stopped process, a slow disk) for longer than its
//    timeout while the acknowledgement before the last block waits in the socket:
//    the device has given up meanwhile, the last block goes to a closed port.
//  - The last block is lost, and the device repeats its acknowledgement of the
//    block before sooner than kRepeatAfter (a quick timer), then gives up: the
//    repeat was taken for a copy and ignored.
// Either way the upload fails and the device has stored nothing.
struct GaveUpCase {
  std::string name;
  std::vector<std::string> options;
  bool heldUpBeforeTheLastBlock;
};

void PrintTo(const GaveUpCase &c, std::ostream *os) {
  *os << c.name;
}

class GaveUpTest : public UploadCoreTest, public ::testing::WithParamInterface<GaveUpCase> {};

TEST_P(GaveUpTest, TheSilenceAfterwardsIsNoSuccess) {
  const GaveUpCase &c = GetParam();
  auto sim = start(c.options);
  const Bytes image = TestImage(3000); // blocks of 1024, 1024 and 952
  MemorySource source(image);
  Recorder recorder;
  if (c.heldUpBeforeTheLastBlock)
    recorder.onIdle = [&recorder](bool sliceEnded) {
      // Right after block 2 went out: held up past the timeout of 2000 ms.
      if (!sliceEnded && recorder.counts.size() == 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        recorder.onIdle = nullptr;
      }
    };
  UploadSettings settings = DeviceSettings();
  settings.timeoutMs = 2000;
  try {
    Upload(source, settings, recorder);
    ADD_FAILURE() << "the upload reported success";
  } catch (const TransferError &e) {
    EXPECT_TRUE(e.failure().timedOut || e.failure().peerGone) << e.failure().message;
  }
  const auto failed = sim->waitForEvent("upload-failed");
  ASSERT_TRUE(failed) << "the device did not give the upload up";
  sim->readPendingLines();
  for (const std::string &line : sim->lines())
    EXPECT_NE(JsonField(line, "event"), "upload-complete") << line;
}

INSTANTIATE_TEST_SUITE_P(DeviceGaveUp, GaveUpTest,
                         ::testing::Values(GaveUpCase{"WhileThisSideWasHeldUp",
                                                      {"--tftp-timeout", "300", "--tftp-retries",
                                                       "1"},
                                                      true},
                                           GaveUpCase{"AfterAQuickRepeatForTheLostLastBlock",
                                                      {"--drop-last-data", "--tftp-timeout", "200",
                                                       "--tftp-retries", "1"},
                                                      false}),
                         [](const auto &info) { return info.param.name; });

// An upload that this side stops in the middle: the exception reaches the caller
// unchanged, the device hears of it with one error packet (code 0 and the reason)
// and ends its side, and the next upload to it works.
struct AbortCase {
  std::string name;
  enum { Work, Idle, Source } thrower;
  const char *text;
};

void PrintTo(const AbortCase &c, std::ostream *os) {
  *os << c.name;
}

class AbortTest : public UploadCoreTest, public ::testing::WithParamInterface<AbortCase> {};

TEST_P(AbortTest, TellsTheDeviceAndTheNextUploadWorks) {
  const AbortCase &c = GetParam();
  auto sim = start();
  const Bytes image = TestImage(std::size_t{10} * 1024);
  MemorySource source(image);
  Recorder recorder;
  switch (c.thrower) {
  case AbortCase::Work:
    recorder.onWork = [](std::int64_t count) {
      if (count == std::int64_t{3} * 1024)
        throw Stop();
    };
    break;
  case AbortCase::Idle:
    recorder.onIdle = [&recorder](bool sliceEnded) {
      if (!sliceEnded && recorder.datagrams == 3)
        throw Stop();
    };
    break;
  case AbortCase::Source:
    source.failAt = std::size_t{4} * 1024;
    break;
  }
  try {
    Upload(source, DeviceSettings(), recorder);
    ADD_FAILURE() << "the upload ended normally";
  } catch (const Stop &) {
    EXPECT_NE(c.thrower, AbortCase::Source);
  } catch (const ReadError &e) {
    EXPECT_EQ(c.thrower, AbortCase::Source);
    EXPECT_STREQ(e.what(), "the disk went away");
  }
  const auto told = sim->waitForEvent("received", "\"opcode\":\"ERROR\"");
  ASSERT_TRUE(told) << "the device heard nothing";
  EXPECT_EQ(JsonField(*told, "bytes"), Hex(TftpPacket(5, 0, c.text)));
  const auto failed = sim->waitForEvent("upload-failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(JsonField(*failed, "reason"), "the client sent an error packet");
  EXPECT_EQ(CountLines(*sim, "received", "opcode", "ERROR"), 1u) << "one error packet";

  Recorder next;
  uploadAndExpectStored(*sim, image, next);
}

INSTANTIATE_TEST_SUITE_P(
    Stops, AbortTest,
    ::testing::Values(AbortCase{"WorkCallbackThrows", AbortCase::Work, kAbortCancelText},
                      AbortCase{"IdleCallbackThrows", AbortCase::Idle, kAbortCancelText},
                      AbortCase{"SourceCannotBeRead", AbortCase::Source, kAbortReadText}),
    [](const auto &info) { return info.param.name; });

// Before the device has answered, nobody is told: a callback that stops the wait
// for the first answer ends the upload without an error packet.
TEST_F(UploadCoreTest, StoppedBeforeTheFirstAnswerTellsNobody) {
  auto sim = start({"--drop-ack", "0", "--tftp-retries", "0"});
  MemorySource source(TestImage(3000));
  Recorder recorder;
  recorder.onIdle = [](bool sliceEnded) {
    if (sliceEnded)
      throw Stop();
  };
  EXPECT_THROW(Upload(source, DeviceSettings(), recorder), Stop);
  EXPECT_TRUE(recorder.counts.empty());
  EXPECT_EQ(CountLines(*sim, "received", "opcode", "ERROR"), 0u);
}

// The descriptors below `limit` that are free.
std::vector<int> FreeDescriptors(int limit) {
  std::vector<int> free;
  for (int fd = 0; fd < limit; ++fd)
    if (fcntl(fd, F_GETFD) < 0 && errno == EBADF)
      free.push_back(fd);
  return free;
}

bool IsDatagramSocket(int fd) {
  int type = 0;
  socklen_t length = sizeof type;
  return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_DGRAM;
}

bool AllowsAddressReuse(int fd) {
  int reuse = 0;
  socklen_t length = sizeof reuse;
  return getsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, &length) == 0 && reuse != 0;
}

// The sockets of the upload, looked at in the middle of it: the first one, and
// the peer's own unless the process had no descriptor left for it. Neither
// allows address reuse, so no other socket can join their port.
struct SocketsCase {
  std::string name;
  bool descriptorsExhausted;
};

void PrintTo(const SocketsCase &c, std::ostream *os) {
  *os << c.name;
}

class SocketsTest : public UploadCoreTest, public ::testing::WithParamInterface<SocketsCase> {};

TEST_P(SocketsTest, TheUploadSucceedsAndNoSocketAllowsAddressReuse) {
  auto sim = start();
  const Bytes image = TestImage(std::size_t{64} * 1024 + 5);
  MemorySource source(image);

  rlimit original{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &original), 0);
  std::vector<int> fillers;
  std::vector<int> candidates; // where the upload's sockets will be
  if (GetParam().descriptorsExhausted) {
    // Every descriptor below the limit taken but one: the upload's first socket
    // gets that one, the second finds none.
    int highest = 0;
    for (int fd = 0; fd < 1024; ++fd)
      if (fcntl(fd, F_GETFD) >= 0)
        highest = fd;
    rlimit lowered = original;
    lowered.rlim_cur = static_cast<rlim_t>(highest) + 2;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(null, 0);
    fillers.push_back(null);
    for (int fd; (fd = fcntl(null, F_DUPFD_CLOEXEC, 0)) >= 0;)
      fillers.push_back(fd);
    ASSERT_EQ(errno, EMFILE);
    ASSERT_FALSE(fillers.empty());
    close(fillers.back());
    candidates = {fillers.back()};
    fillers.pop_back();
  } else {
    const auto free = FreeDescriptors(1024);
    ASSERT_GE(free.size(), 2u);
    candidates = {free[0], free[1]};
  }

  std::vector<int> sockets;
  bool reuseSeen = false;
  Recorder recorder;
  recorder.onWork = [&](std::int64_t count) {
    if (count != std::int64_t{8} * 1024)
      return;
    for (const int fd : candidates) {
      if (!IsDatagramSocket(fd))
        continue;
      sockets.push_back(fd);
      reuseSeen = reuseSeen || AllowsAddressReuse(fd);
    }
  };
  std::exception_ptr failure;
  try {
    Upload(source, DeviceSettings(), recorder);
  } catch (...) {
    failure = std::current_exception();
  }
  for (const int fd : fillers)
    close(fd);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
  if (failure)
    std::rethrow_exception(failure);

  expectStored(*sim, image);
  EXPECT_EQ(recorder.counts, CountsOf(image.size(), 1024));
  EXPECT_EQ(sockets.size(), GetParam().descriptorsExhausted ? 1u : 2u);
  EXPECT_FALSE(reuseSeen);
}

INSTANTIATE_TEST_SUITE_P(Descriptors, SocketsTest,
                         ::testing::Values(SocketsCase{"Plenty", false},
                                           SocketsCase{"ExhaustedAfterTheFirstSocket", true}),
                         [](const auto &info) { return info.param.name; });

// A neighbour floods the upload's port for as long as it runs: every one of its
// datagrams is a stranger's, and the upload still completes intact.
TEST_F(UploadCoreTest, AFloodOfStrangersDoesNotDisturbTheUpload) {
  auto sim = start();
  const Bytes image = TestImage(std::size_t{256} * 1024);
  MemorySource source(image);
  std::unique_ptr<testsupport::LanProcess> flood;
  Recorder recorder;
  recorder.onWork = [&](std::int64_t count) {
    if (count != 1024)
      return;
    if (const std::uint16_t port = ClientPort(*sim)) {
      flood = std::make_unique<testsupport::LanProcess>(std::vector<std::string>{
          "python3", "-c",
          "import socket, sys\n"
          "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
          "s.bind((sys.argv[1], 0))\n"
          "print('flooding', flush=True)\n"
          "for i in range(20000):\n"
          "    s.sendto(bytes.fromhex('00040001'), (sys.argv[2], int(sys.argv[3])))\n"
          "print('done', flush=True)\n",
          "192.168.1.226", kPcIp, std::to_string(port)});
      flood->waitForLine("flooding", kPatience);
    }
  };
  Upload(source, DeviceSettings(), recorder);
  ASSERT_TRUE(flood);
  expectStored(*sim, image);
  EXPECT_EQ(recorder.counts, CountsOf(image.size(), 1024));
}

// Dotted text is taken as it stands; other names go through the system's
// resolver (here its hosts file, so nothing is asked of a name server).
TEST(ResolveHostTest, TakesDottedTextAsItStandsAndNamesThroughTheResolver) {
  EXPECT_EQ(ResolveHost("192.168.1.225"), 0xC0A801E1u);
  EXPECT_EQ(ResolveHost("localhost"), 0x7F000001u);
}

} // namespace
} // namespace simtest
