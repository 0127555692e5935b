// The library with devices on the LAN, through its four exports and a
// message-only window, as a caller drives it: discovery, the password check, the
// replies that must yield nothing, a failed receive and a flood of replies.
#include "nald_caller.h"

#include "child_process.h"
#include "wire/scrambling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <set>
#include <string>

namespace naldtest {
namespace {

// The same password is given to each simulator and to the password-check requests; it is 5 bytes
// long.
const std::string kPassword = "admin";

struct DeviceAddress {
  std::string ip;
  std::string mac;
};
// Tests match each record to one of these addresses by its SourceIp, then check that the record's
// MAC matches that address's MAC.
const DeviceAddress kDevices[] = {{"192.168.1.225", "00:11:22:33:44:01"},
                                  {"192.168.1.226", "00:11:22:33:44:02"},
                                  {"192.168.1.227", "00:11:22:33:44:03"}};

class NaldWithDevices : public ::testing::Test {
protected:
  // The network check runs before each test. TearDown always calls NALD_Terminate, so each test
  // starts from a fresh NALD_Init, including a test that ended and restarted the library itself.
  void SetUp() override { REQUIRE_TEST_NETWORK(); }
  void TearDown() override { EXPECT_EQ(NALD_Terminate(), NALD_OK); }

  void start(NotifyWindow &window) {
    // The window and the message number passed here must be the ones NotifyWindow records. The
    // final 2 matches the key mode that the password test uses to rescramble the expected bytes.
    ASSERT_EQ(NALD_Init("nald test", window.handle(), kNotifyMessage, 2), NALD_OK);
  }

  // As with any ASSERT inside a helper, a failure returns only from this helper, not from the
  // test.
  static void send(const NALD_REQUEST &request) { ASSERT_EQ(NALD_SendData(&request), NALD_OK); }

  // Copies SourceIp into a std::string so it can be compared with == against the IP strings.
  static std::string sourceOf(const NALD_RESPONSE &record) { return record.SourceIp; }
};

TEST_F(NaldWithDevices, DiscoveryAnsweredByThreeDevicesGivesThreeRecordsThatWaitUntilTaken) {
  SimulatedDevice a(kDevices[0].ip, kDevices[0].mac, kPassword);
  SimulatedDevice b(kDevices[1].ip, kDevices[1].mac, kPassword);
  SimulatedDevice c(kDevices[2].ip, kDevices[2].mac, kPassword);
  NotifyWindow window;
  // With takeInHandler off, records stay in the library's queue; the handler only collects
  // notification codes.
  window.takeInHandler = false;
  start(window);
  send(Discovery());
  ASSERT_TRUE(PumpUntil([&] { return window.notifications.size() == 3; }));
  // After the third notification, pumping for 200 ms more gives any fourth announcement time to
  // arrive; the check below would then catch it.
  PumpFor(200ms);
  EXPECT_EQ(window.notifications, (std::vector<INT_PTR>{1, 1, 1})) << "each announced once";

  const std::vector<NALD_RESPONSE> records = TakeAll();
  ASSERT_EQ(records.size(), 3u) << "the records waited in the queue";
  std::set<std::string> seen;
  for (const NALD_RESPONSE &record : records) {
    EXPECT_EQ(record.Protocol, APDP);
    // The request went out with operation 0, and each reply record is expected to carry operation
    // 0x10.
    EXPECT_EQ(record.Operation, 0x10);
    EXPECT_STREQ(record.DevicePart.Config.DeviceName, "HX300");
    const auto device =
        std::find_if(std::begin(kDevices), std::end(kDevices),
                     [&](const DeviceAddress &d) { return d.ip == record.SourceIp; });
    ASSERT_NE(device, std::end(kDevices)) << record.SourceIp;
    EXPECT_EQ(MacText(record.DeviceMac), device->mac);
    EXPECT_STREQ(record.DevicePart.AddressText[0], device->ip.c_str());
    seen.insert(record.SourceIp);
  }
  EXPECT_EQ(seen.size(), 3u);

  NALD_RESPONSE untouched;
  // Filling the record with 0xA5 makes any write by NALD_GetData on an empty queue visible in the
  // memcmp below.
  std::memset(&untouched, 0xA5, sizeof untouched);
  const NALD_RESPONSE before = untouched;
  EXPECT_EQ(NALD_GetData(&untouched), NALD_ERR_NO_RESPONSE);
  EXPECT_EQ(std::memcmp(&untouched, &before, sizeof before), 0)
      << "the caller's memory is untouched";
}

TEST_F(NaldWithDevices, RecordsComeInTheOrderTheRepliesArrived) {
  // The script replies four times, in a fixed order, with .225 twice. Each reply's MAC ends in the
  // sender's last address byte; for example, .227 gives 0a:00:00:00:00:e3. The duplicate reply
  // from .225 must still give its own record.
  ScriptedDevice devices(R"(
s = listen(); ready()
r = wait_request(s, APDP); reach('192.168.1.227', r.source[0])
for ip in ('192.168.1.227', '192.168.1.225', '192.168.1.226', '192.168.1.225'):
    mac = bytes.fromhex('0a00000000') + bytes([int(ip.split('.')[3])])
    sender(ip).sendto(apdp_reply(r, mac, name=ip.encode()), r.source)
)");
  NotifyWindow window;
  window.takeInHandler = false;
  start(window);
  send(Discovery());
  ASSERT_TRUE(PumpUntil([&] { return window.notifications.size() == 4; }));
  std::vector<std::string> order;
  // TakeAll returns records in queue order, so this vector must match the order in which the
  // script sent the replies.
  for (const NALD_RESPONSE &record : TakeAll())
    order.push_back(record.SourceIp);
  EXPECT_EQ(order, (std::vector<std::string>{"192.168.1.227", "192.168.1.225", "192.168.1.226",
                                             "192.168.1.225"}));
}

TEST_F(NaldWithDevices, ThePasswordReachesTheDeviceScrambledAndIsAcceptedOrRefused) {
  SimulatedDevice device(kDevices[0].ip, kDevices[0].mac, kPassword);
  NotifyWindow window;
  start(window);
  const auto mac = Mac(kDevices[0].mac);

  send(WdcpPasswordCheck(mac, kPassword));
  ASSERT_TRUE(PumpUntil([&] { return window.taken.size() == 1; }));
  const NALD_RESPONSE &accepted = window.taken[0];
  EXPECT_EQ(accepted.Protocol, WDCP);
  EXPECT_EQ(accepted.WdcpPart.Result, 0u) << "accepted";
  EXPECT_EQ(sourceOf(accepted), kDevices[0].ip);
  EXPECT_EQ(MacText(accepted.DeviceMac), kDevices[0].mac);

  // What travelled: bytes 8 to 19 of the request, scrambled with the addresses at
  // 20 to 31 (the device's, then the host's) and the key text of key mode 2.
  const auto received = device.waitForLog({"\"event\":\"received\"", "\"protocol\":\"WDCP\""});
  ASSERT_TRUE(received);
  // The +9 skips the 9 characters of "bytes":", and 64 hex digits are the first 32 bytes of the
  // datagram.
  const std::string hexBytes = received->substr(received->find("\"bytes\":\"") + 9, 64);
  std::vector<std::uint8_t> packet;
  // Each pair of hex digits becomes one byte.
  for (std::size_t i = 0; i + 1 < hexBytes.size(); i += 2)
    packet.push_back(static_cast<std::uint8_t>(std::stoul(hexBytes.substr(i, 2), nullptr, 16)));
  ASSERT_EQ(packet.size(), 32u);
  std::array<std::uint8_t, 12> expected{};
  std::memcpy(expected.data(), kPassword.data(), kPassword.size());
  // The expected bytes are rebuilt locally: the password is zero-padded to 12 bytes and scrambled
  // with mode 2 and the 12 address bytes at offsets 20 to 31. The result must equal bytes 8 to 19
  // of the packet that was sent.
  nald::Scramble(expected, nald::ScrambleContext(&packet[20], 12), 2);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), packet.begin() + 8));
  // This check makes sure the password did not travel as plain text.
  EXPECT_NE(std::memcmp(&packet[8], kPassword.data(), kPassword.size()), 0);
  EXPECT_EQ(MacText(&packet[20]), kDevices[0].mac);
  EXPECT_EQ(MacText(&packet[26]), "02:00:00:00:00:01") << "the host's address: pc0's";

  // With the wrong password, the reply must carry Result 1 and ResultDetail 2.
  send(WdcpPasswordCheck(mac, "wrong"));
  ASSERT_TRUE(PumpUntil([&] { return window.taken.size() == 2; }));
  EXPECT_EQ(window.taken[1].WdcpPart.Result, 1u) << "refused";
  EXPECT_EQ(window.taken[1].WdcpPart.ResultDetail, 2u);
}

TEST_F(NaldWithDevices, TheCallerMaySendFromInsideTheNotificationAsTheUtilityDoes) {
  SimulatedDevice device(kDevices[1].ip, kDevices[1].mac, kPassword);
  NotifyWindow window;
  // The hook runs after the record has been taken, so taken.back() is the new record. It sends a
  // check only for the discovery reply, so the WDCP reply does not start another send.
  window.onResponse = [&] {
    const NALD_RESPONSE &record = window.taken.back();
    if (record.Protocol == APDP && sourceOf(record) == kDevices[1].ip) {
      std::array<std::uint8_t, 6> mac;
      std::memcpy(mac.data(), record.DeviceMac, mac.size());
      const NALD_REQUEST check = WdcpPasswordCheck(mac, kPassword);
      EXPECT_EQ(NALD_SendData(&check), NALD_OK);
    }
  };
  start(window);
  send(Discovery());
  // Two taken records are expected: the discovery reply, then the reply to the check sent from
  // inside the handler.
  ASSERT_TRUE(PumpUntil([&] { return window.taken.size() == 2; }));
  EXPECT_EQ(window.taken[1].Protocol, WDCP);
  EXPECT_EQ(window.taken[1].WdcpPart.Result, 0u);
}

TEST_F(NaldWithDevices, TheCallerMayEndTheLibraryFromInsideTheNotification) {
  SimulatedDevice device(kDevices[0].ip, kDevices[0].mac, kPassword);
  NotifyWindow window;
  // Ending the library inside the notification must succeed. After that, NALD_SendData must fail
  // with NALD_ERR_SOCKET until the test calls start again.
  window.onResponse = [] { EXPECT_EQ(NALD_Terminate(), NALD_OK); };
  start(window);
  send(Discovery());
  ASSERT_TRUE(PumpUntil([&] { return window.taken.size() == 1; }));
  const NALD_REQUEST discovery = Discovery();
  EXPECT_EQ(NALD_SendData(&discovery), NALD_ERR_SOCKET) << "ended";
  start(window);
  send(Discovery());
  EXPECT_TRUE(PumpUntil([&] { return window.taken.size() == 2; })) << "and starts again";
}

// A late reply: the device answers both of two discovery requests 300 ms late, so
// both replies come after the second request replaced the first as the kept one.
TEST_F(NaldWithDevices, AReplyToAnEarlierRequestOfItsFamilyYieldsNothing) {
  // The simulator delays only its APDP replies by 300 ms, so its WDCP replies still come at once.
  SimulatedDevice device(kDevices[0].ip, kDevices[0].mac, kPassword,
                         {"--delay", "300", "--delay-only", "APDP"});
  NotifyWindow window;
  start(window);
  send(Discovery());
  send(Discovery());
  // Both replies are on their way before the WDCP request goes out, so they are
  // handled before its reply.
  ASSERT_TRUE(device.waitForLogCount({"\"event\":\"sent\"", "\"protocol\":\"APDP\""}, 2));
  // The WDCP request acts as a marker: once its reply is taken, both late discovery replies have
  // been handled, and only one of them gave a record.
  send(WdcpPasswordCheck(Mac(kDevices[0].mac), kPassword));
  ASSERT_TRUE(
      PumpUntil([&] { return !window.taken.empty() && window.taken.back().Protocol == WDCP; }));
  ASSERT_EQ(window.taken.size(), 2u) << "one discovery record (the second request's), one WDCP";
  EXPECT_EQ(window.taken[0].Protocol, APDP);
  EXPECT_EQ(window.notifications, (std::vector<INT_PTR>{1, 1}));
}

// Replies that the device makes faulty: each is dropped without a trace. A reply
// of another family, requested after the faulty reply was sent, shows that it was
// handled.
struct FaultCase {
  const char *name;
  std::vector<std::string> faults;
  bool faultyIsDiscovery; // else the faulty reply is WDCP's and the sentinel APDP
};

// Cases print by name in test listings and failures.
void PrintTo(const FaultCase &c, std::ostream *out) {
  *out << c.name;
}

class FaultyReplies : public NaldWithDevices, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultyReplies, YieldNoRecordAndNoNotification) {
  const FaultCase &c = GetParam();
  SimulatedDevice device(kDevices[0].ip, kDevices[0].mac, kPassword, c.faults);
  NotifyWindow window;
  start(window);
  const NALD_REQUEST discovery = Discovery();
  const NALD_REQUEST check = WdcpPasswordCheck(Mac(kDevices[0].mac), kPassword);
  // The two references choose which request gets the faulty reply; the other request, of the other
  // protocol, is the sentinel.
  const NALD_REQUEST &faulty = c.faultyIsDiscovery ? discovery : check;
  const NALD_REQUEST &sentinel = c.faultyIsDiscovery ? check : discovery;
  const std::string faultyProtocol = c.faultyIsDiscovery ? "APDP" : "WDCP";

  send(faulty);
  // The test waits until the simulator has sent the faulty reply before sending the sentinel, so
  // the faulty reply arrives first. A record from the sentinel therefore shows that the faulty
  // reply was already handled.
  ASSERT_TRUE(device.waitForLog({"\"event\":\"sent\"", "\"protocol\":\"" + faultyProtocol + "\""}));
  send(sentinel);
  ASSERT_TRUE(PumpUntil([&] { return !window.taken.empty(); }));
  // Pumping for 100 ms more leaves room for any late record that the faulty reply might wrongly
  // produce.
  PumpFor(100ms);
  ASSERT_EQ(window.taken.size(), 1u);
  EXPECT_EQ(window.taken[0].Protocol, sentinel.Protocol) << "only the sentinel's reply";
  EXPECT_EQ(window.notifications, std::vector<INT_PTR>{1});
}

// The name function uses each case's name as the test-name suffix, so every name must be a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(
    Device, FaultyReplies,
    ::testing::Values(FaultCase{"WithoutMagic", {"--no-magic", "APDP"}, true},
                      FaultCase{"WdcpFromAnotherDevice", {"--wrong-mac", "WDCP"}, false},
                      FaultCase{"WithAnotherSequenceNumber", {"--wrong-sequence", "APDP"}, true}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return info.param.name; });

TEST_F(NaldWithDevices, RepliesWithProtocolA0OrWithoutMagicYieldNothingThoughA0RequestsAreSent) {
  // The script waits for the bare command, reports it, then waits for a discovery. It sends four
  // replies: a reply to the bare command, a discovery reply marked as a bare command, a discovery
  // reply whose first four bytes are replaced, and one valid discovery reply. Only the last must
  // give a record.
  ScriptedDevice device(R"(
s = listen(); ready()
bare = wait_request(s, BARE_COMMAND)
say('bare command received')
discovery = wait_request(s, APDP)
out = sender('192.168.1.228')
out.sendto(reply(bare, operation=0, first_mac=bare.host_mac, length=32), bare.source)
out.sendto(reply(discovery, protocol=BARE_COMMAND, operation=0, length=32), discovery.source)
out.sendto(b'\x21\x43\x65\x87' + apdp_reply(discovery, bytes(6))[4:], discovery.source)
out.sendto(apdp_reply(discovery, bytes.fromhex('0a00000000e4')), discovery.source)
)");
  NotifyWindow window;
  start(window);
  NALD_REQUEST bare = Request(BareCommand, 0);
  // The bare command targets the same MAC that the script uses in its valid reply.
  std::memcpy(bare.TargetMac, Mac("0a:00:00:00:00:e4").data(), 6);
  send(bare);
  ASSERT_TRUE(device.waitForLine("bare command received")) << "0xA0 requests are sent";
  send(Discovery());
  ASSERT_TRUE(PumpUntil([&] { return !window.taken.empty(); }));
  PumpFor(100ms);
  ASSERT_EQ(window.taken.size(), 1u);
  EXPECT_EQ(window.taken[0].Protocol, APDP);
  EXPECT_EQ(window.notifications, std::vector<INT_PTR>{1});
}

TEST_F(NaldWithDevices, AFailedReceivePostsMinusSevenAndQueuesNothing) {
  // The first reply carries 1600 extra zero bytes and must give NALD_NOTIFY_RECEIVE_ERROR with no
  // record. The second, normal reply must then give notification 1 and one taken record.
  ScriptedDevice device(R"(
s = listen(); ready()
r = wait_request(s, APDP); reach('192.168.1.229', r.source[0])
out = sender('192.168.1.229')
out.sendto(apdp_reply(r, bytes.fromhex('0a00000000e5')) + bytes(1600), r.source)
out.sendto(apdp_reply(r, bytes.fromhex('0a00000000e5')), r.source)
)");
  NotifyWindow window;
  start(window);
  send(Discovery());
  ASSERT_TRUE(PumpUntil([&] { return window.notifications.size() == 2; }));
  EXPECT_EQ(window.notifications, (std::vector<INT_PTR>{NALD_NOTIFY_RECEIVE_ERROR, 1}))
      << "the datagram longer than the buffer is not interpreted";
  EXPECT_EQ(window.taken.size(), 1u);
}

TEST_F(NaldWithDevices, FiveThousandRepliesToOneDiscoveryAreAllTakenInOrder) {
  constexpr int kReplies = 5000;
  constexpr int kBatch = 100; // the device waits for the test between batches, so
                              // that no reply is lost in the kernel's socket buffer
  ScriptedDevice device(R"(
s = listen(); c = control('192.168.1.226'); out = sender('192.168.1.226'); ready()
r = wait_request(s, APDP); reach('192.168.1.226', r.source[0])
for i in range(5000):
    out.sendto(apdp_reply(r, bytes.fromhex('0a00000000e2'), info_word=i.to_bytes(4, 'big')), r.source)
    if i % 100 == 99 and i != 4999:
        c.recvfrom(16)
)");
  NotifyWindow window;
  window.takeInHandler = false;
  start(window);
  send(Discovery());
  // The loop waits for notifications in steps of 100, up to 5000, which is 50 steps. After every
  // step but the last, it sends "more"; that is 49 datagrams, one for each pause the script makes
  // after replies 99, 199 and so on up to 4899.
  for (int announced = kBatch; announced <= kReplies; announced += kBatch) {
    ASSERT_TRUE(
        PumpUntil([&] { return window.notifications.size() == std::size_t(announced); }, 10s))
        << window.notifications.size() << " of " << announced;
    if (announced < kReplies)
      SendControl("192.168.1.226", "more");
  }
  const std::vector<NALD_RESPONSE> records = TakeAll();
  ASSERT_EQ(records.size(), std::size_t(kReplies)) << "none lost beyond the first 1000";
  for (int i = 0; i < kReplies; ++i) {
    const std::uint8_t *word = records[std::size_t(i)].DevicePart.InfoWord;
    // Reads the big-endian index the script put in InfoWord; for example, bytes {0x00, 0x00, 0x13,
    // 0x87} give 4999.
    const int number = (word[0] << 24) | (word[1] << 16) | (word[2] << 8) | word[3];
    ASSERT_EQ(number, i) << "oldest first";
  }
}

// Runs the drive_nald example against a single simulator and expects its exact standard output:
// the device's address, MAC and name, then the device count.
TEST(DriveNaldExample, FindsTheSimulatedDevice) {
  REQUIRE_TEST_NETWORK();
  SimulatedDevice device(kDevices[0].ip, kDevices[0].mac, kPassword);
  const testsupport::ProgramResult run =
      testsupport::RunProgram({testsupport::BuiltProgram("drive_nald")});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, "192.168.1.225 00:11:22:33:44:01 HX300\n1 device(s) found\n");
}

} // namespace
} // namespace naldtest
