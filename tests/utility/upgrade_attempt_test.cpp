// The upgrade attempt up to the upload, with the fake NALD: the search and the
// password check, their trace lines, the 500 ms wait and the messages of an
// attempt that ends before any TFTP packet. Nothing here opens a socket: every
// attempt ends before the upload.
#include "fake_nald.h"
#include "reflasher_harness.h"

#include "core/device_requests.h"
#include "win32/test_seams.h"

#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testing_support::Click;
using testing_support::ReflasherRun;
using testing_support::ScratchDir;

constexpr const char *DeviceIp = "192.168.1.225";
constexpr uint8_t DeviceMac[NALD_MAC_SIZE] = {0x02, 0x00, 0x00, 0x00, 0x01, 0x25};
constexpr const char *NoDevice = "There is no HX300 connected!";
constexpr const char *Refused = "Invalid Password !";

NALD_RESPONSE Record(uint8_t protocol, uint8_t operation) {
  NALD_RESPONSE record;
  std::memset(&record, 0, sizeof record);
  record.Protocol = protocol;
  record.Operation = operation;
  return record;
}

NALD_RESPONSE DiscoveryReply(const char *ip, const char *name, uint8_t lastMacByte = 0x25) {
  NALD_RESPONSE reply = Record(APDP, 0x10);
  std::strncpy(reply.SourceIp, ip, sizeof reply.SourceIp - 1);
  std::memcpy(reply.DeviceMac, DeviceMac, NALD_MAC_SIZE);
  reply.DeviceMac[5] = lastMacByte;
  std::strncpy(reply.DevicePart.Config.DeviceName, name, 32);
  return reply;
}

NALD_RESPONSE PasswordReply(uint32_t result, uint16_t detail) {
  NALD_RESPONSE reply = Record(WDCP, 0);
  reply.WdcpPart.Result = result;
  reply.WdcpPart.ResultDetail = detail;
  return reply;
}

void Notify(WPARAM wParam) {
  const fake_nald::InitCall &init = fake_nald::Nald().initCalls.back();
  PostMessageA(init.window, init.message, wParam, 0);
}

std::vector<uint8_t> Bytes(const NALD_REQUEST &request) {
  const auto *bytes = reinterpret_cast<const uint8_t *>(&request);
  return {bytes, bytes + sizeof request};
}

// The password request the device must receive: every byte not named is zero.
NALD_REQUEST ExpectedPasswordRequest(const std::string &password, uint8_t lastMacByte = 0x25) {
  NALD_REQUEST request;
  std::memset(&request, 0, sizeof request);
  request.Protocol = WDCP;
  request.Operation = 0x10;
  std::memcpy(request.TargetMac, DeviceMac, NALD_MAC_SIZE);
  request.TargetMac[5] = lastMacByte;
  std::memcpy(request.Password, password.data(), password.size());
  return request;
}

class UpgradeAttempt : public ::testing::Test {
protected:
  ScratchDir dir;
  ReflasherRun program;
  std::string trace;
  // Runs when the fake library is asked to send; answers as the device would.
  std::function<void(const NALD_REQUEST &)> device = [](const NALD_REQUEST &) {};
  // Typed into the IP field before the click, when not empty.
  std::string ipField;

  void SetUp() override {
    fake_nald::Reset();
    fake_nald::Nald().onSend = [this](const NALD_REQUEST &request) { device(request); };
    win32::SetDebugOutputSink([this](const std::string &text) { trace += text; });
    dir.write("FTPUPG.ini", std::string("[Data]\r\nIP=") + DeviceIp +
                                "\r\nPath=firmware.bin\r\nVer=Ver. 1.3.2\r\n");
    dir.write("note1.txt", "Before\r\n");
    dir.write("note2.txt", "After\r\n");
    dir.write("firmware.bin", std::string(3000, 'x'));
  }
  void TearDown() override {
    win32::SetDebugOutputSink(nullptr);
    win32::SetTickCountStart(0);
  }

  // Types the password, clicks Upgrade and lets `afterClick` look at the window
  // once the click handler has returned; the window is closed `closeAfterMs`
  // later, so that late replies are handled by the main loop meanwhile.
  void attempt(
      const std::string &password, const std::function<void()> &afterClick = [] {},
      int closeAfterMs = 0) {
    program.run(dir.path(), [&] {
      if (!ipField.empty())
        Form1->leIP->Text = AnsiString(ipField);
      Form1->lePW->Text = AnsiString(password);
      Click(Form1->btUpgrade);
      afterClick();
      QTimer::singleShot(closeAfterMs, Form1->Widget(), [] { Form1->Close(); });
    });
  }

  std::vector<std::string> boxTexts() const {
    std::vector<std::string> texts;
    for (const auto &box : program.boxes)
      texts.push_back(box.text);
    return texts;
  }
  const std::vector<NALD_REQUEST> &requests() const { return fake_nald::Nald().requests; }
};

TEST_F(UpgradeAttempt, TracesEveryRecordAndDispatchesItByProtocol) {
  device = [](const NALD_REQUEST &request) {
    if (request.Protocol == APDP) {
      fake_nald::Deliver(DiscoveryReply(DeviceIp, "HX300"));
      fake_nald::Deliver(Record(ConfigQuery, 0x10));
      fake_nald::Deliver(Record(IpSettings, 0));
      fake_nald::Deliver(Record(BlockTransfer, 0x30));
      Notify(static_cast<WPARAM>(NALD_NOTIFY_RECEIVE_ERROR)); // ignored without a trace
      Notify(NALD_NOTIFY_RESPONSE);                           // takes the refusal queued meanwhile
    } else if (request.Protocol == WDCP) {
      fake_nald::Deliver(PasswordReply(1, 2));
    }
  };
  bool upgradeEnabled = false;
  attempt("admin", [&] { upgradeEnabled = Form1->btUpgrade->Enabled; });

  EXPECT_EQ(trace, "[NALD]Response prot=11 op=10\n"
                   "[APDP]Found device IP=192.168.1.225 name=\"HX300\""
                   "[NALD]Response prot=12 op=10\n"
                   "[NALD]Unknown Protocol\n"
                   "[NALD]Response prot=21 op=0\n"
                   "[NALD]Response prot=60 op=30\n"
                   "[NALD]Response prot=41 op=0\n"
                   "[WDCP]Resule        1,    2 \n"
                   // The last notification finds nothing waiting: the record taken
                   // last is traced again and nothing is dispatched.
                   "[NALD]Response prot=41 op=0\n");
  EXPECT_EQ(boxTexts(), std::vector<std::string>{Refused});
  EXPECT_TRUE(upgradeEnabled);
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_EQ(Bytes(requests()[0]), Bytes(DiscoveryRequest()));
  EXPECT_EQ(Bytes(requests()[1]), Bytes(ExpectedPasswordRequest("admin")));
  EXPECT_EQ(program.arpCalls(1), std::vector<std::string>{"-d 192.168.1.225"});
}

TEST_F(UpgradeAttempt, TraceShowsWideResultsAndDetailsInFull) {
  device = [](const NALD_REQUEST &request) {
    if (request.Protocol == APDP)
      fake_nald::Deliver(DiscoveryReply(DeviceIp, ""));
    else
      fake_nald::Deliver(PasswordReply(0xDEADBEEF, 0xFFFF));
  };
  attempt("admin");
  EXPECT_EQ(trace, "[NALD]Response prot=11 op=10\n"
                   "[APDP]Found device IP=192.168.1.225 name=\"\""
                   "[NALD]Response prot=41 op=0\n"
                   "[WDCP]Resule DEADBEEF, FFFF \n");
}

struct AddressCase {
  const char *name;
  const char *ipField;
};

// Cases print by name in test listings and failures.
void PrintTo(const AddressCase &c, std::ostream *out) {
  *out << c.name;
}

class AddressText : public UpgradeAttempt, public ::testing::WithParamInterface<AddressCase> {};

// The reply's address text must equal the IP field byte for byte.
TEST_P(AddressText, OtherThanTheReplysAddressFindsNoDevice) {
  ipField = GetParam().ipField;
  device = [](const NALD_REQUEST &request) {
    if (request.Protocol == APDP)
      fake_nald::Deliver(DiscoveryReply(DeviceIp, "HX300"));
  };
  bool upgradeEnabled = false;
  attempt("admin", [&] { upgradeEnabled = Form1->btUpgrade->Enabled; });

  EXPECT_EQ(trace, "[NALD]Response prot=11 op=10\n"
                   "[APDP]Found device IP=192.168.1.225 name=\"HX300\"");
  ASSERT_EQ(requests().size(), 1u) << "no password request";
  EXPECT_EQ(boxTexts(), std::vector<std::string>{NoDevice});
  EXPECT_TRUE(upgradeEnabled);
}

INSTANTIATE_TEST_SUITE_P(Differs, AddressText,
                         ::testing::Values(AddressCase{"BlankBefore", " 192.168.1.225"},
                                           AddressCase{"BlankAfter", "192.168.1.225 "},
                                           AddressCase{"LeadingZero", "192.168.1.025"},
                                           AddressCase{"OtherDevice", "192.168.1.226"},
                                           AddressCase{"UpperCaseHex", "0XC0.168.1.225"}),
                         [](const auto &info) { return std::string(info.param.name); });

struct PasswordCase {
  const char *name;
  std::string password;
};

// Cases print by name in test listings and failures.
void PrintTo(const PasswordCase &c, std::ostream *out) {
  *out << c.name;
}

class PasswordField : public UpgradeAttempt, public ::testing::WithParamInterface<PasswordCase> {};

// Up to 12 characters travel as they are, zero-filled; the device does not answer
// here, so the attempt ends quietly before any upload.
TEST_P(PasswordField, TravelsInTheTwelveByteField) {
  device = [](const NALD_REQUEST &request) {
    if (request.Protocol == APDP)
      fake_nald::Deliver(DiscoveryReply(DeviceIp, "HX300"));
  };
  attempt(GetParam().password);
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_EQ(Bytes(requests()[1]), Bytes(ExpectedPasswordRequest(GetParam().password)));
  EXPECT_TRUE(program.boxes.empty()) << "no answer to the password: no message";
}

INSTANTIATE_TEST_SUITE_P(Lengths, PasswordField,
                         ::testing::Values(PasswordCase{"Empty", ""}, PasswordCase{"One", "a"},
                                           PasswordCase{"Twelve", "abcdefghijkl"},
                                           PasswordCase{"HighBytes", "\xE4\xF6\xFC"
                                                                     "secret"}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(UpgradeAttempt, PasswordLongerThanTwelveIsRefusedBeforeAnythingIsSent) {
  bool upgradeEnabled = false, barVisible = true;
  attempt("abcdefghijklm", [&] {
    upgradeEnabled = Form1->btUpgrade->Enabled;
    barVisible = Form1->Image2->Visible;
  });
  EXPECT_EQ(boxTexts(), std::vector<std::string>{PasswordTooLongMessage});
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(program.arpCalls(0).empty());
  EXPECT_TRUE(upgradeEnabled);
  EXPECT_FALSE(barVisible);
}

TEST_F(UpgradeAttempt, PasswordLengthenedDuringTheWaitIsCutToTheField) {
  device = [](const NALD_REQUEST &request) {
    if (request.Protocol == APDP) {
      Form1->lePW->Text = AnsiString("abcdefghijklmnopqrstuvwxyz");
      fake_nald::Deliver(DiscoveryReply(DeviceIp, "HX300"));
    }
  };
  attempt("short");
  ASSERT_EQ(requests().size(), 2u);
  EXPECT_EQ(Bytes(requests()[1]), Bytes(ExpectedPasswordRequest("abcdefghijkl")));
}

TEST_F(UpgradeAttempt, EmptyImageShowsErrorAndStartsNoSearch) {
  dir.write("firmware.bin", "");
  bool upgradeEnabled = false, barVisible = true;
  attempt("admin", [&] {
    upgradeEnabled = Form1->btUpgrade->Enabled;
    barVisible = Form1->Image2->Visible;
  });
  EXPECT_EQ(boxTexts(), std::vector<std::string>{"Error"});
  EXPECT_TRUE(requests().empty());
  EXPECT_TRUE(upgradeEnabled);
  EXPECT_FALSE(barVisible);
  EXPECT_EQ(program.arpCalls(1), std::vector<std::string>{"-d 192.168.1.225"})
      << "the address is forgotten before the image is measured";
}

TEST_F(UpgradeAttempt, TwoDevicesAtTheTypedAddressEachGetAPasswordRequest) {
  device = [](const NALD_REQUEST &request) {
    if (request.Protocol == APDP) {
      fake_nald::Deliver(DiscoveryReply(DeviceIp, "first", 0x25));
      fake_nald::Deliver(DiscoveryReply(DeviceIp, "second", 0x26));
    } else {
      fake_nald::Deliver(PasswordReply(1, 2));
    }
  };
  attempt("admin");
  ASSERT_EQ(requests().size(), 3u);
  EXPECT_EQ(Bytes(requests()[1]), Bytes(ExpectedPasswordRequest("admin", 0x25)));
  EXPECT_EQ(Bytes(requests()[2]), Bytes(ExpectedPasswordRequest("admin", 0x26)));
  EXPECT_EQ(boxTexts(), (std::vector<std::string>{Refused, Refused}))
      << "one message per refusing reply";
}

TEST_F(UpgradeAttempt, RefusalAfterTheWaitIsStillShown) {
  device = [](const NALD_REQUEST &request) {
    if (request.Protocol == APDP)
      fake_nald::Deliver(DiscoveryReply(DeviceIp, "HX300"));
    else
      QTimer::singleShot(800, [] { fake_nald::Deliver(PasswordReply(1, 2)); });
  };
  std::vector<std::string> boxesAfterWait;
  bool upgradeEnabled = false;
  attempt(
      "admin",
      [&] {
        boxesAfterWait = boxTexts();
        upgradeEnabled = Form1->btUpgrade->Enabled;
      },
      1500);
  EXPECT_TRUE(boxesAfterWait.empty()) << "a device that answered the search: no message";
  EXPECT_TRUE(upgradeEnabled);
  EXPECT_EQ(boxTexts(), std::vector<std::string>{Refused});
}

// A box opened during the wait holds it; once the box is closed after the 500 ms,
// the wait ends without taking another message.
TEST_F(UpgradeAttempt, BoxOpenPastTheWaitHoldsItUntilClosed) {
  device = [](const NALD_REQUEST &request) {
    if (request.Protocol == APDP)
      fake_nald::Deliver(DiscoveryReply(DeviceIp, "HX300"));
    else
      fake_nald::Deliver(PasswordReply(1, 2));
  };
  program.onBox = [](QMessageBox &box) {
    QTimer::singleShot(900, &box, [&box] {
      // A reply that arrives as the box closes: the expired wait must leave it to
      // the main loop.
      fake_nald::Deliver(DiscoveryReply("192.168.1.99", "late"));
      box.done(0);
    });
  };
  std::string traceWhenClickReturned;
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration waited{};
  attempt(
      "admin",
      [&] {
        waited = std::chrono::steady_clock::now() - start;
        traceWhenClickReturned = trace;
      },
      300);
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_EQ(boxTexts(), std::vector<std::string>{Refused});
  EXPECT_EQ(traceWhenClickReturned.find("late"), std::string::npos);
  EXPECT_NE(trace.find("name=\"late\""), std::string::npos) << "handled by the main loop";
}

// With the tick counter 100 ms before it wraps, the wait still lasts 500 ms: a
// reply 200 ms after the click is taken within it.
TEST_F(UpgradeAttempt, WaitKeepsItsLengthAcrossTheTickCounterWrap) {
  device = [](const NALD_REQUEST &request) {
    if (request.Protocol == APDP)
      QTimer::singleShot(200, [] { fake_nald::Deliver(DiscoveryReply(DeviceIp, "HX300")); });
  };
  const auto start = std::chrono::steady_clock::now();
  std::chrono::steady_clock::duration waited{};
  program.run(dir.path(), [&] {
    Form1->lePW->Text = AnsiString("admin");
    win32::SetTickCountStart(0xFFFFFFFFu - 99u);
    Click(Form1->btUpgrade);
    waited = std::chrono::steady_clock::now() - start;
    Form1->Close();
  });
  EXPECT_GE(waited, std::chrono::milliseconds(500));
  EXPECT_LT(waited, std::chrono::seconds(30)) << "the wait ends";
  EXPECT_TRUE(program.boxes.empty()) << "the device answered within the wait";
  EXPECT_EQ(requests().size(), 2u);
}

TEST_F(UpgradeAttempt, ClosingTheWindowDuringTheWaitEndsTheProgramAfterIt) {
  device = [](const NALD_REQUEST &request) {
    if (request.Protocol == APDP)
      QTimer::singleShot(100, [] { Form1->Close(); });
  };
  // The run would hit the harness's watchdog if the quit request were lost.
  program.run(dir.path(), [&] {
    Form1->lePW->Text = AnsiString("admin");
    Click(Form1->btUpgrade);
  });
  EXPECT_EQ(boxTexts(), std::vector<std::string>{NoDevice});
  EXPECT_EQ(std::count(program.log.begin(), program.log.end(), "watchdog"), 0);
}

} // namespace
