// The library's lifecycle through its exports: calls before the start and after
// the end, a second start, records discarded at the end, what survives a restart,
// and a failed or blocked send.
#include "nald_caller.h"

#include "mfc/test_seams.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace naldtest {
namespace {

const std::string kPassword = "admin";
const std::string kDeviceIp = "192.168.1.225";
const std::string kDeviceMac = "00:11:22:33:44:01";

// Prints "<protocol> <sequence> <host address>" for every request it receives.
const char *const kCapture = R"(
s = listen(); ready()
while True:
    r = wait_request(s)
    say('%02x %d %s' % (r.protocol, int.from_bytes(r.sequence, 'big'), r.host_mac.hex(':')))
)";

class NaldLifecycle : public ::testing::Test {
protected:
  void SetUp() override { REQUIRE_TEST_NETWORK(); }
  void TearDown() override {
    mfc::SetSendToError(0);
    EXPECT_EQ(NALD_Terminate(), NALD_OK);
  }

  static void start(NotifyWindow &window, std::int32_t keyMode = 2) {
    ASSERT_EQ(NALD_Init("nald test", window.handle(), kNotifyMessage, keyMode), NALD_OK);
  }

  // The sequence number of the next captured request of `protocol`.
  static int capturedSequence(ScriptedDevice &capture, const char *protocol) {
    auto line = capture.waitFor(protocol);
    return line ? std::stoi(line->substr(3)) : -1;
  }
};

TEST_F(NaldLifecycle, SendAndGetBeforeTheStartAndAfterTheEndDoNothing) {
  ScriptedDevice capture(kCapture);
  const NALD_REQUEST discovery = Discovery();
  NALD_RESPONSE memory;
  std::memset(&memory, 0x5A, sizeof memory);
  const NALD_RESPONSE before = memory;

  EXPECT_EQ(NALD_Terminate(), NALD_OK) << "an end without a start";
  EXPECT_EQ(NALD_SendData(&discovery), NALD_ERR_SOCKET);
  EXPECT_EQ(NALD_GetData(&memory), NALD_ERR_NO_RESPONSE);

  NotifyWindow window;
  start(window);
  EXPECT_EQ(NALD_Terminate(), NALD_OK);
  EXPECT_EQ(NALD_Terminate(), NALD_OK) << "a second end";
  EXPECT_EQ(NALD_SendData(&discovery), NALD_ERR_SOCKET);
  EXPECT_EQ(NALD_GetData(&memory), NALD_ERR_NO_RESPONSE);
  EXPECT_EQ(std::memcmp(&memory, &before, sizeof before), 0) << "the caller's memory is untouched";

  // Nothing was sent: the first request the LAN sees is the one sent now.
  start(window);
  const NALD_REQUEST probe = Request(IpSettings, 0);
  ASSERT_EQ(NALD_SendData(&probe), NALD_OK);
  EXPECT_TRUE(capture.waitForLine("21 "));
  EXPECT_EQ(capture.linesContaining("11 "), 0u);
}

TEST_F(NaldLifecycle, ASecondStartReturnsMinusEightAndChangesNothing) {
  SimulatedDevice device(kDeviceIp, kDeviceMac, kPassword);
  NotifyWindow first(kNotifyMessage);
  NotifyWindow second(kNotifyMessage + 1);
  start(first, 2);
  EXPECT_EQ(NALD_Init(nullptr, second.handle(), kNotifyMessage + 1, 1), NALD_ERR_SOCKET);

  // The device checks the password in key mode 2: the key mode of the first start
  // still scrambles it, and the first window hears of the reply.
  const NALD_REQUEST check = WdcpPasswordCheck(Mac(kDeviceMac), kPassword);
  ASSERT_EQ(NALD_SendData(&check), NALD_OK);
  ASSERT_TRUE(PumpUntil([&] { return first.taken.size() == 1; }));
  EXPECT_EQ(first.taken[0].WdcpPart.Result, 0u);
  EXPECT_TRUE(second.notifications.empty());
}

TEST_F(NaldLifecycle, RecordsNotTakenBeforeTheEndAreGoneAfterANewStart) {
  SimulatedDevice device(kDeviceIp, kDeviceMac, kPassword);
  NotifyWindow window;
  window.takeInHandler = false;
  start(window);
  const NALD_REQUEST discovery = Discovery();
  ASSERT_EQ(NALD_SendData(&discovery), NALD_OK);
  ASSERT_TRUE(PumpUntil([&] { return window.notifications.size() == 1; }));
  ASSERT_EQ(NALD_Terminate(), NALD_OK);
  start(window);
  NALD_RESPONSE record;
  EXPECT_EQ(NALD_GetData(&record), NALD_ERR_NO_RESPONSE);
}

// After an end and a new start the sequence numbers go on where they stood, and a
// reply to a request sent before the end is still held against it.
TEST_F(NaldLifecycle, SequenceNumbersAndKeptPacketsSurviveARestart) {
  ScriptedDevice device(R"(
s = listen(); ready()
before = wait_request(s, APDP)
say('before %d' % int.from_bytes(before.sequence, 'big'))
after = wait_request(s, IP_SETTINGS)
sender('192.168.1.227').sendto(apdp_reply(before, bytes.fromhex('0a00000000e3')), after.source)
again = wait_request(s, APDP)
say('again %d' % int.from_bytes(again.sequence, 'big'))
)");
  NotifyWindow window;
  start(window);
  const NALD_REQUEST discovery = Discovery();
  ASSERT_EQ(NALD_SendData(&discovery), NALD_OK);
  auto before = device.waitFor("before ");
  ASSERT_TRUE(before);
  ASSERT_EQ(NALD_Terminate(), NALD_OK);

  start(window);
  const NALD_REQUEST other = Request(IpSettings, 0); // tells the device the new port
  ASSERT_EQ(NALD_SendData(&other), NALD_OK);
  ASSERT_TRUE(PumpUntil([&] { return window.taken.size() == 1; }))
      << "the reply to the request sent before the end is accepted";
  EXPECT_EQ(window.taken[0].Protocol, APDP);

  ASSERT_EQ(NALD_SendData(&discovery), NALD_OK);
  auto again = device.waitFor("again ");
  ASSERT_TRUE(again);
  EXPECT_EQ(std::stoi(again->substr(6)), std::stoi(before->substr(7)) + 1);
}

TEST_F(NaldLifecycle, AFailedSendClosesTheSocketUntilTheNextStart) {
  SimulatedDevice device(kDeviceIp, kDeviceMac, kPassword);
  ScriptedDevice capture(kCapture);
  NotifyWindow window;
  window.takeInHandler = false;
  start(window);
  const NALD_REQUEST discovery = Discovery();
  ASSERT_EQ(NALD_SendData(&discovery), NALD_OK);
  ASSERT_TRUE(PumpUntil([&] { return window.notifications.size() == 1; }));
  const int first = capturedSequence(capture, "11 ");

  // Without a route the broadcast cannot leave the PC: the send fails.
  ASSERT_EQ(RunInPc("ip route del default"), 0);
  EXPECT_EQ(NALD_SendData(&discovery), NALD_ERR_SEND_FAILED);
  ASSERT_EQ(RunInPc("ip route add default via 192.168.1.1 dev pc0 onlink"), 0);
  EXPECT_EQ(NALD_SendData(&discovery), NALD_ERR_SEND_FAILED) << "closed, even with the route back";
  EXPECT_EQ(NALD_Init("again", window.handle(), kNotifyMessage, 2), NALD_ERR_SOCKET)
      << "the socket object still exists";
  NALD_RESPONSE record;
  EXPECT_EQ(NALD_GetData(&record), NALD_OK) << "what was queued before is still handed out";

  ASSERT_EQ(NALD_Terminate(), NALD_OK);
  start(window);
  ASSERT_EQ(NALD_SendData(&discovery), NALD_OK);
  EXPECT_EQ(capturedSequence(capture, "11 "), first + 3)
      << "the two failed sends used up their sequence numbers";
}

TEST_F(NaldLifecycle, ASendThatWouldBlockReturnsZeroAndTheDeviceNeverGetsIt) {
  ScriptedDevice capture(kCapture);
  NotifyWindow window;
  start(window);
  const NALD_REQUEST discovery = Discovery();
  ASSERT_EQ(NALD_SendData(&discovery), NALD_OK);
  const int first = capturedSequence(capture, "11 ");

  mfc::SetSendToError(WSAEWOULDBLOCK);
  EXPECT_EQ(NALD_SendData(&discovery), NALD_OK);
  mfc::SetSendToError(0);
  EXPECT_EQ(NALD_SendData(&discovery), NALD_OK) << "the socket stays open";
  EXPECT_EQ(capturedSequence(capture, "11 "), first + 2) << "the blocked request never left";
}

TEST_F(NaldLifecycle, AnUnhandledProtocolIdSendsNothing) {
  ScriptedDevice capture(kCapture);
  NotifyWindow window;
  start(window);
  const NALD_REQUEST discovery = Discovery();
  ASSERT_EQ(NALD_SendData(&discovery), NALD_OK);
  const int first = capturedSequence(capture, "11 ");
  for (std::uint8_t protocol : {0x00, 0x13, 0x40, 0xFF}) {
    const NALD_REQUEST unknown = Request(protocol, 0);
    EXPECT_EQ(NALD_SendData(&unknown), NALD_ERR_PROTOCOL) << int(protocol);
  }
  EXPECT_EQ(NALD_SendData(nullptr), NALD_ERR_PROTOCOL) << "no request at all";
  ASSERT_EQ(NALD_SendData(&discovery), NALD_OK);
  EXPECT_EQ(capturedSequence(capture, "11 "), first + 1);
  EXPECT_EQ(NALD_GetData(nullptr), NALD_ERR_NO_RESPONSE) << "no memory to fill";
}

} // namespace
} // namespace naldtest
