// TIdTrivialFTP::Put against the simulated HX300's TFTP server in the private test
// network: images arrive intact, the work events count the bytes, the device's
// refusals and lost packets end the upload as they should, strangers cannot
// disturb it, and the application's messages are dispatched while it waits.
#include "indy/id_anti_freeze.h"
#include "indy/id_exceptions.h"
#include "indy/id_trivial_ftp.h"
#include "indy/tftp_upload.h"
#include "sim_harness.h"
#include "tftp_test_support.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <functional>
#include <thread>
#include <typeinfo>

namespace simtest {
namespace {

const std::string kDevice = "192.168.1.225";
const std::string kOtherHost = "192.168.1.226";
const std::string kSilentHost = "192.168.1.227"; // a LAN address where nothing answers

// The write request of "/" in octet mode with block size 1024, as hex.
const std::string kWriteRequestHex = "00022f006f6374657400626c6b73697a65003130323400";

// The work events of a transfer, and a hook into OnWork.
class WorkRecorder {
public:
  void Work(TObject *, TWorkMode mode, int count) {
    EXPECT_EQ(mode, wmWrite);
    EXPECT_EQ(ends, 0) << "work after the end of work";
    counts.push_back(count);
    if (onWork)
      onWork(count);
  }
  void WorkEnd(TObject *, TWorkMode mode) {
    EXPECT_EQ(mode, wmWrite);
    ++ends;
    if (onWorkEnd)
      onWorkEnd();
  }

  std::vector<int> counts;
  int ends = 0;
  std::function<void(int)> onWork;
  std::function<void()> onWorkEnd;
};

class PutTest : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TEST_NETWORK();
    client_.Host = kDevice;
    client_.RequestedBlockSize = 1024;
    client_.OnWork = TWorkEvent(&recorder_, &WorkRecorder::Work);
    client_.OnWorkEnd = TWorkEndEvent(&recorder_, &WorkRecorder::WorkEnd);
  }

  std::unique_ptr<Simulator> start(std::vector<std::string> options = {}) {
    DeviceSetup setup;
    setup.extra = std::move(options);
    return StartSimulator(setup, store_.path());
  }

  std::filesystem::path image(std::size_t size) {
    auto path = files_.path() / ("image-" + std::to_string(size) + ".bin");
    WriteFile(path, TestImage(size));
    return path;
  }

  void put(const std::filesystem::path &file) { client_.Put(file.string(), "/"); }

  // Put, expecting it to raise exactly `type` with `message`.
  void expectPutFails(const std::filesystem::path &file, const std::type_info &type,
                      const std::string &message) {
    try {
      put(file);
    } catch (const Exception &e) {
      EXPECT_EQ(typeid(e), type) << typeid(e).name();
      EXPECT_EQ(e.Message.str(), message);
      EXPECT_EQ(recorder_.ends, 1) << "OnWorkEnd fires once before the exception arrives";
      return;
    }
    ADD_FAILURE() << "Put returned normally";
  }

  // The device stored exactly the file.
  void expectStored(Simulator &sim, const std::filesystem::path &file, std::size_t blockSize) {
    auto complete = sim.waitForEvent("upload-complete");
    ASSERT_TRUE(complete) << "no upload-complete line";
    EXPECT_EQ(JsonField(*complete, "sha256"), Sha256Sum(file));
    EXPECT_EQ(JsonField(*complete, "size"), std::to_string(std::filesystem::file_size(file)));
    EXPECT_EQ(JsonField(*complete, "block_size"), std::to_string(blockSize));
  }

  TempDir store_;
  TempDir files_;
  TIdTrivialFTP client_{nullptr};
  WorkRecorder recorder_;
};

struct UploadCase {
  std::string name;
  std::size_t size;
  std::vector<std::string> options;
  std::size_t blockSize;
};

// Cases print by name in test names and failure messages.
void PrintTo(const UploadCase &c, std::ostream *os) {
  *os << c.name;
}

class UploadTest : public PutTest, public ::testing::WithParamInterface<UploadCase> {};

TEST_P(UploadTest, StoresTheExactImageAndCountsItsBytes) {
  const UploadCase &c = GetParam();
  auto sim = start(c.options);
  const auto file = image(c.size);
  put(file);
  expectStored(*sim, file, c.blockSize);
  EXPECT_EQ(recorder_.counts, CountsOf(c.size, c.blockSize));
  EXPECT_EQ(recorder_.ends, 1);
  auto request = sim->waitForEvent("received", "\"opcode\":\"WRQ\"");
  ASSERT_TRUE(request);
  EXPECT_EQ(JsonField(*request, "bytes"), kWriteRequestHex);
}

INSTANTIATE_TEST_SUITE_P(
    Images, UploadTest,
    ::testing::Values(UploadCase{"Bytes3000", 3000, {}, 1024},
                      UploadCase{"Bytes2048", 2048, {}, 1024}, UploadCase{"Empty", 0, {}, 1024},
                      UploadCase{"About1MiB", (1 << 20) + 333, {}, 1024},
                      UploadCase{"PlainAckGives512", 3000, {"--plain-ack"}, 512}),
    [](const auto &info) { return info.param.name; });

struct RefusalCase {
  std::string name;
  std::string fault; // --tftp-error BLOCK:CODE:TEXT
  const std::type_info &type;
  std::string message;
  std::vector<int> counts;
};

void PrintTo(const RefusalCase &c, std::ostream *os) {
  *os << c.name;
}

class RefusalTest : public PutTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, RaisesTheClassOfTheErrorCodeWithItsText) {
  const RefusalCase &c = GetParam();
  auto sim = start({"--tftp-error", c.fault});
  expectPutFails(image(3000), c.type, c.message);
  EXPECT_EQ(recorder_.counts, c.counts);
}

INSTANTIATE_TEST_SUITE_P(DeviceErrors, RefusalTest,
                         ::testing::Values(RefusalCase{"AccessViolationAtRequest",
                                                       "0:2:Access denied here",
                                                       typeid(EIdTFTPAccessViolation),
                                                       "Access denied here",
                                                       {}},
                                           RefusalCase{"AllocationExceededAtBlock2",
                                                       "2:3:Flash full",
                                                       typeid(EIdTFTPAllocationExceeded),
                                                       "Flash full",
                                                       {1024, 2048}},
                                           RefusalCase{"CodeZeroIsTheBaseClass",
                                                       "1:0:Not defined",
                                                       typeid(EIdTFTPException),
                                                       "Not defined",
                                                       {1024}}),
                         [](const auto &info) { return info.param.name; });

// The client repeats nothing on a timeout: a lost acknowledgement that the device
// does not repeat ends the upload with "Timeout".
class LostAckTest : public PutTest, public ::testing::WithParamInterface<int> {};

TEST_P(LostAckTest, EndsWithTimeout) {
  auto sim = start({"--drop-ack", std::to_string(GetParam()), "--tftp-retries", "0"});
  expectPutFails(image(5000), typeid(EIdTFTPException), "Timeout");
  const std::vector<int> all = CountsOf(5000, 1024);
  EXPECT_EQ(recorder_.counts, std::vector<int>(all.begin(), all.begin() + GetParam()));
  EXPECT_TRUE(sim->waitForEvent("upload-failed"));
}

INSTANTIATE_TEST_SUITE_P(Blocks, LostAckTest, ::testing::Values(0, 2), [](const auto &info) {
  return info.param == 0 ? std::string("AnswerToRequest") : "Block" + std::to_string(info.param);
});

TEST_F(PutTest, ALostLastAcknowledgementStillSucceeds) {
  auto sim = start({"--drop-last-ack", "--tftp-retries", "0"});
  const auto file = image(3000);
  put(file);
  expectStored(*sim, file, 1024);
  EXPECT_EQ(recorder_.counts, (std::vector<int>{1024, 2048, 3000}));
  EXPECT_EQ(recorder_.ends, 1);
}

// The transfer belongs to the port that answered the write request. A device that
// acknowledges from yet another port is a stranger to it: that port gets error 5,
// which ends the device's upload, and the client ends with "Timeout".
TEST_F(PutTest, AcknowledgementsFromASecondDevicePortAreRefused) {
  auto sim = start({"--reply-port-other"});
  expectPutFails(image(3000), typeid(EIdTFTPException), "Timeout");
  EXPECT_EQ(recorder_.counts, (std::vector<int>{1024}));
  auto failed = sim->waitForEvent("upload-failed");
  ASSERT_TRUE(failed);
  EXPECT_EQ(JsonField(*failed, "reason"), "the client sent an error packet");
  EXPECT_TRUE(sim->waitForEvent("received", kUnknownTransferIdHex));
}

// Another host answers the write request before the device does (the device's
// first answer is dropped and repeated 3 s later): it gets error 5 and the upload
// goes on with the device.
TEST_F(PutTest, AnotherHostAnsweringFirstIsRefused) {
  auto sim = start({"--drop-ack", "0", "--tftp-timeout", "3000"});
  std::unique_ptr<Stranger> stranger;
  bool deviceAnsweredBefore = false;
  std::thread injector([&] {
    if (const std::uint16_t port = ClientPort(*sim)) {
      stranger = std::make_unique<Stranger>(kOtherHost, port, TftpPacket(5, 1, "Go away"));
      stranger->waitUntilSent();
      deviceAnsweredBefore = sim->waitForEvent("repeat", "", 100ms).has_value();
    }
  });
  const auto file = image(3000);
  try {
    put(file);
  } catch (...) {
    injector.join();
    throw;
  }
  injector.join();
  ASSERT_TRUE(stranger) << "the device did not log the write request";
  EXPECT_FALSE(deviceAnsweredBefore) << "the stranger came too late to answer first";
  EXPECT_EQ(stranger->reply(), kUnknownTransferIdHex);
  expectStored(*sim, file, 1024);
  EXPECT_EQ(recorder_.counts, (std::vector<int>{1024, 2048, 3000}));
}

// A stranger injects a packet in the middle of the upload, from another port of
// the device's address or from another host: it gets error 5 and the upload is
// not disturbed.
struct InjectionCase {
  std::string name;
  std::string fromIp;
  Bytes datagram;
};

void PrintTo(const InjectionCase &c, std::ostream *os) {
  *os << c.name;
}

class InjectionTest : public PutTest, public ::testing::WithParamInterface<InjectionCase> {};

TEST_P(InjectionTest, IsAnsweredWithError5AndChangesNothing) {
  const InjectionCase &c = GetParam();
  auto sim = start();
  std::unique_ptr<Stranger> stranger;
  recorder_.onWork = [&](int count) {
    if (count != 8 * 1024)
      return;
    if (const std::uint16_t port = ClientPort(*sim)) {
      stranger = std::make_unique<Stranger>(c.fromIp, port, c.datagram);
      stranger->waitUntilSent();
    }
  };
  const auto file = image(64 * 1024 + 100);
  put(file);
  ASSERT_TRUE(stranger);
  EXPECT_EQ(stranger->reply(), kUnknownTransferIdHex);
  expectStored(*sim, file, 1024);
  EXPECT_EQ(recorder_.counts, CountsOf(64 * 1024 + 100, 1024));
}

INSTANTIATE_TEST_SUITE_P(
    Strangers, InjectionTest,
    ::testing::Values(InjectionCase{"AckFromOtherDevicePort", kDevice, TftpPacket(4, 9)},
                      InjectionCase{"ErrorFromOtherDevicePort", kDevice, TftpPacket(5, 2, "Stop")},
                      InjectionCase{"ErrorFromOtherHost", kOtherHost, TftpPacket(5, 1, "Stop")}),
    [](const auto &info) { return info.param.name; });

TEST_F(PutTest, AMissingFileRaisesEFOpenErrorAndSendsNothing) {
  auto sim = start();
  const auto missing = files_.path() / "missing.bin";
  try {
    put(missing);
    ADD_FAILURE() << "Put returned normally";
  } catch (const Exception &e) {
    EXPECT_EQ(typeid(e), typeid(EFOpenError));
    EXPECT_EQ(e.Message.str(), "Cannot open file " + missing.string());
  }
  EXPECT_TRUE(recorder_.counts.empty());
  EXPECT_EQ(recorder_.ends, 0);
  sim->readPendingLines();
  for (const auto &line : sim->lines())
    EXPECT_EQ(line.find("\"channel\":\"tftp\""), std::string::npos) << line;
}

// A handler that throws ends the transfer with its exception, and the device hears
// that the client cancelled it.
TEST_F(PutTest, AWorkHandlerThatThrowsEndsTheTransfer) {
  auto sim = start();
  recorder_.onWork = [](int count) {
    if (count == 2048)
      throw Exception("stopped by the handler");
  };
  expectPutFails(image(5000), typeid(Exception), "stopped by the handler");
  EXPECT_EQ(recorder_.counts, (std::vector<int>{1024, 2048}));
  const auto told = sim->waitForEvent("received", "\"opcode\":\"ERROR\"");
  ASSERT_TRUE(told);
  EXPECT_EQ(JsonField(*told, "bytes"), Hex(TftpPacket(5, 0, Indy::TFTP::kAbortCancelText)));
}

// A file that opens but cannot be read (the process's own memory at address 0):
// EReadError once the device has answered, and the device hears why.
TEST_F(PutTest, AFileThatCannotBeReadRaisesEReadErrorAndTellsTheDevice) {
  auto sim = start();
  expectPutFails("/proc/self/mem", typeid(EReadError), "Stream read error");
  EXPECT_TRUE(recorder_.counts.empty());
  const auto told = sim->waitForEvent("received", "\"opcode\":\"ERROR\"");
  ASSERT_TRUE(told);
  EXPECT_EQ(JsonField(*told, "bytes"), Hex(TftpPacket(5, 0, Indy::TFTP::kAbortReadText)));
}

// The descriptors the process has open: the file and the socket of a transfer
// must be closed however it ends.
std::size_t OpenDescriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++count;
  return count;
}

// An exception of OnWorkEnd replaces the transfer's own, and nothing stays open.
class WorkEndThrowsTest : public PutTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WorkEndThrowsTest, ItsExceptionWinsAndNothingStaysOpen) {
  auto sim = GetParam() ? start({"--tftp-error", "1:1:Refused"}) : start();
  const auto file = image(3000);
  recorder_.onWorkEnd = [] { throw Exception("from OnWorkEnd"); };
  const std::size_t before = OpenDescriptors();
  expectPutFails(file, typeid(Exception), "from OnWorkEnd");
  EXPECT_EQ(OpenDescriptors(), before);
}

INSTANTIATE_TEST_SUITE_P(Ends, WorkEndThrowsTest, ::testing::Bool(), [](const auto &info) {
  return info.param ? std::string("AfterDeviceError") : std::string("AfterSuccess");
});

// Datagrams of a stranger do not extend the wait: with the device silent, the
// client ends with "Timeout" while a stranger keeps sending far longer than the
// client's ReceiveTimeout.
TEST_F(PutTest, AStrangersFloodDoesNotKeepADeadTransferAlive) {
  auto sim = start({"--drop-ack", "0", "--tftp-retries", "0"});
  client_.ReceiveTimeout = 1000;
  std::unique_ptr<testsupport::LanProcess> flood;
  std::thread injector([&] {
    if (const std::uint16_t port = ClientPort(*sim)) {
      flood = std::make_unique<testsupport::LanProcess>(std::vector<std::string>{
          "python3", "-c",
          "import socket, sys, time\n"
          "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
          "s.bind((sys.argv[1], 0))\n"
          "for i in range(400):\n"
          "    s.sendto(bytes.fromhex('00040001'), (sys.argv[2], int(sys.argv[3])))\n"
          "    time.sleep(0.05)\n"
          "print('done', flush=True)\n",
          kOtherHost, kPcIp, std::to_string(port)});
    }
  });
  try {
    expectPutFails(image(3000), typeid(EIdTFTPException), "Timeout");
  } catch (...) {
    injector.join();
    throw;
  }
  injector.join();
  ASSERT_TRUE(flood);
  EXPECT_FALSE(flood->waitForLine("done", 10ms)) << "the wait lasted as long as the flood";
}

// A device that goes away in the middle of the upload: it acknowledges the write
// request from a transfer port and closes that port at once, so the first data
// block meets a closed port and the PC's kernel hears "port unreachable". The
// device will never answer again: the client ends at once with "Timeout", as for
// a silent device, not with a socket error.
TEST_F(PutTest, ADeviceThatGoesAwayEndsWithTimeout) {
  testsupport::LanProcess vanishing({"python3", "-c",
                                     "import socket, sys\n"
                                     "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                     "s.bind((sys.argv[1], 69))\n"
                                     "print('ready', flush=True)\n"
                                     "source = s.recvfrom(1500)[1]\n"
                                     "t = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                     "t.bind((sys.argv[1], 0))\n"
                                     "t.sendto(bytes.fromhex('00040000'), source)\n"
                                     "t.close()\n"
                                     "print('closed', flush=True)\n",
                                     kDevice});
  ASSERT_TRUE(vanishing.waitForLine("ready", kPatience));
  client_.ReceiveTimeout = 1000;
  expectPutFails(image(3000), typeid(EIdTFTPException), "Timeout");
  EXPECT_EQ(recorder_.counts, (std::vector<int>{512}));
  EXPECT_TRUE(vanishing.waitForLine("closed", kPatience));
}

// Idle processing of a program without an application object. Messages posted
// to a window while the client waits for a host that never answers are
// dispatched, slice after slice; the third one's handler stops the transfer.
// A quit request posted before stays for the program's own loop.
constexpr UINT kTestMessage = WM_USER + 9;
std::atomic<int> dispatched{0};
int endsAtDispatch = -1;
WorkRecorder *recorderOfTest = nullptr;

LRESULT CALLBACK WaitingWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != kTestMessage)
    return DefWindowProcA(hWnd, msg, wParam, lParam);
  endsAtDispatch = recorderOfTest->ends;
  if (++dispatched == 3)
    throw Exception("stopped from a message handler");
  return 0;
}

TEST_F(PutTest, MessagesAreDispatchedWhileTheClientWaits) {
  TIdAntiFreeze antiFreeze(nullptr);
  antiFreeze.OnlyWhenIdle = false;
  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = WaitingWindowProc;
  windowClass.lpszClassName = "PutTestWindow";
  RegisterClassA(&windowClass);
  const HWND messageOnly = HWND_MESSAGE; // NOLINT(performance-no-int-to-ptr): a handle value
  HWND window = CreateWindowExA(0, "PutTestWindow", "", 0, 0, 0, 0, 0, messageOnly, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  recorderOfTest = &recorder_;
  dispatched = 0;

  client_.Host = kSilentHost;
  PostQuitMessage(5);
  PostMessageA(window, kTestMessage, 0, 0);
  // Each further message is posted once the one before has been dispatched, so
  // each is dispatched by a later slice of the wait.
  std::atomic<bool> done{false};
  std::thread poster([&] {
    for (int posted = 1; posted < 3 && !done; ++posted) {
      while (dispatched < posted && !done)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      PostMessageA(window, kTestMessage, 0, 0);
    }
  });
  try {
    expectPutFails(image(3000), typeid(Exception), "stopped from a message handler");
  } catch (...) {
    done = true;
    poster.join();
    throw;
  }
  done = true;
  poster.join();
  EXPECT_EQ(dispatched, 3);
  EXPECT_EQ(endsAtDispatch, 0) << "dispatched during the wait, before the end of work";
  EXPECT_TRUE(recorder_.counts.empty());
  MSG msg;
  ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 5u);
  DestroyWindow(window);
}

} // namespace
} // namespace simtest
