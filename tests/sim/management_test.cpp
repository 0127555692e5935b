// The simulator's management protocol, driven with raw datagrams from the PC namespace:
// discovery, configuration queries, password checks in both key modes, configurations
// applied, requests it must not answer, and each of its faults.
#include "raw_packets.h"
#include "sim_harness.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace simtest {
namespace {

// Port the simulated devices take management requests on and reply from.
constexpr std::uint16_t kManagementPort = 4000;
// The limited broadcast address, which reaches every simulated device on the LAN.
const std::string kBroadcast = "255.255.255.255";

// A reply matches when its protocol byte at offset 4 and its big-endian sequence at offsets 6–7
// equal the request's. Datagrams shorter than 8 bytes never match.
bool Answers(const Received &r, std::uint8_t protocol, std::uint16_t sequence) {
  return r.bytes.size() >= 8 && r.bytes[4] == protocol && BigEndian(r.bytes, 6, 2) == sequence;
}

// Datagrams up to and including the first that `last` accepts (all of them on timeout).
std::vector<Received> ReceiveUntil(UdpClient &client,
                                   const std::function<bool(const Received &)> &last) {
  std::vector<Received> all;
  while (auto r = client.receive()) {
    all.push_back(*r);
    if (last(*r))
      break;
  }
  return all;
}

std::optional<Received> ReplyTo(UdpClient &client, std::uint8_t protocol, std::uint16_t sequence) {
  auto all =
      ReceiveUntil(client, [&](const Received &r) { return Answers(r, protocol, sequence); });
  // The last datagram fails Answers only when the loop ended on a timeout.
  if (all.empty() || !Answers(all.back(), protocol, sequence))
    return std::nullopt;
  // Earlier datagrams that did not match are dropped.
  return all.back();
}

// The first datagram that arrives after `request`, followed by an APDP barrier: every
// datagram the device sends for `request` comes before its answer to the barrier.
std::vector<Received> AnswersBeforeBarrier(UdpClient &client, const Bytes &request,
                                           const std::string &ip, std::uint16_t barrierSequence) {
  // The barrier works because a device answers its requests in the order they arrive.
  client.sendTo(request, ip, kManagementPort);
  client.sendTo(DiscoveryRequest(kAPDP, barrierSequence), ip, kManagementPort);
  auto all =
      ReceiveUntil(client, [&](const Received &r) { return Answers(r, kAPDP, barrierSequence); });
  EXPECT_FALSE(all.empty() || !Answers(all.back(), kAPDP, barrierSequence))
      << "no answer to the barrier request";
  if (!all.empty())
    all.pop_back();
  return all;
}

Bytes AddressBytes(const std::string &ip) {
  Bytes out;
  std::size_t start = 0;
  for (int i = 0; i < 4; ++i) {
    std::size_t dot = ip.find('.', start);
    out.push_back(static_cast<std::uint8_t>(std::stoi(ip.substr(start, dot - start))));
    start = dot + 1;
  }
  return out;
}

// The caller keeps at + length within b.
Bytes Slice(const Bytes &b, std::size_t at, std::size_t length) {
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at),
               b.begin() + static_cast<std::ptrdiff_t>(at + length));
}

// The 13-byte key slot k of a ConfigQuery reply, unscrambled with the reply's own
// context (the host's address, then the device's).
Bytes ReplyKey(const Bytes &reply, int k, int keyMode) {
  // Key slots start at offset 120, 13 bytes each, so slot k = 2 begins at 146. The context passed
  // starts at offset 8, where the host MAC sits, with the device MAC at 14.
  Bytes key = Slice(reply, 120 + 13 * static_cast<std::size_t>(k), 13);
  Scramble(key.data(), key.size(), reply.data() + 8, keyMode);
  return key;
}

void ExpectResult(const Received &reply, std::uint8_t protocol, int keyMode, std::uint32_t result,
                  std::uint16_t detail) {
  // WDCP replies in key mode 1 carry a 32-bit result at 20 and a detail at 24. All other replies
  // carry a 16-bit result at 20 and a detail at 22.
  if (protocol == kWDCP && keyMode == 1) {
    EXPECT_EQ(BigEndian(reply.bytes, 20, 4), result);
    EXPECT_EQ(BigEndian(reply.bytes, 24, 2), detail);
  } else {
    EXPECT_EQ(BigEndian(reply.bytes, 20, 2), result);
    EXPECT_EQ(BigEndian(reply.bytes, 22, 2), detail);
  }
}

// True only when the file has at least one line and every line starts with {, ends with }, and
// names a device whose address begins 192.168.1.22.
bool LinesAreWholeJsonObjects(const std::filesystem::path &file) {
  const Bytes bytes = ReadFile(file);
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    if (line.size() < 2 || line.front() != '{' || line.back() != '}' ||
        line.find("\"device\":\"192.168.1.22") == std::string::npos) {
      ADD_FAILURE() << "not a whole log line: " << line;
      return false;
    }
  }
  return lines > 0;
}

class ManagementTest : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_TEST_NETWORK();
    // Each test gets a fresh client socket, created only after the network check.
    client_.emplace();
  }

  std::unique_ptr<Simulator> start(const DeviceSetup &setup) {
    // Every simulator a test starts shares the fixture's store directory.
    return StartSimulator(setup, store_.path());
  }

  UdpClient &client() { return *client_; }

  TempDir store_;
  std::optional<UdpClient> client_;
};

TEST_F(ManagementTest, DiscoveryIsAnsweredOncePerDeviceWithTheRequestsEchoes) {
  // The names differ in length so that the name-length byte is checked for each device. The third
  // device uses key mode 1.
  const std::vector<DeviceSetup> devices{
      {"192.168.1.225", "02:00:00:00:01:25", "bridge-a", "pa", 2, {}},
      {"192.168.1.226", "02:00:00:00:01:26", "bridge-bb", "pb", 2, {}},
      {"192.168.1.227", "02:00:00:00:01:27", "bridge-ccc", "pc", 1, {}},
  };
  std::vector<std::unique_ptr<Simulator>> sims;
  for (const auto &d : devices)
    sims.push_back(start(d));

  client().sendTo(DiscoveryRequest(kAPDP, 0x1234), kBroadcast, kManagementPort);
  client().sendTo(DiscoveryRequest(kAPDP, 0x1235), kBroadcast, kManagementPort);
  // Each device answers in order, so all its answers to 0x1234 precede its answer to 0x1235.
  std::map<std::string, int> first, second;
  // The loop runs until every device has answered 0x1235. Because each device answers in order,
  // all its answers to 0x1234 have arrived by then.
  while (second.size() < devices.size()) {
    auto r = client().receive();
    ASSERT_TRUE(r) << "a device did not answer";
    if (Answers(*r, kAPDP, 0x1234))
      ++first[r->fromIp];
    else if (Answers(*r, kAPDP, 0x1235))
      ++second[r->fromIp];
    // Only answers to the first request are checked field by field.
    if (!Answers(*r, kAPDP, 0x1234))
      continue;
    SCOPED_TRACE(r->fromIp);
    auto device = std::find_if(devices.begin(), devices.end(),
                               [&](const DeviceSetup &d) { return d.ip == r->fromIp; });
    ASSERT_NE(device, devices.end());
    const Bytes &b = r->bytes;
    // A discovery reply is 184 bytes. It starts with the magic 87 65 43 21, followed by operation
    // 0x10 at offset 5.
    ASSERT_EQ(b.size(), 184u);
    EXPECT_EQ(Slice(b, 0, 4), (Bytes{0x87, 0x65, 0x43, 0x21}));
    EXPECT_EQ(b[5], 0x10);
    EXPECT_EQ(r->fromPort, kManagementPort);
    EXPECT_EQ(MacAt(b, 8), kHostMac);
    EXPECT_EQ(MacAt(b, 14), MacOf(device->mac));
    EXPECT_EQ(Slice(b, 20, 4), (Bytes{0x01, 0x03, 0x00, 0x02})); // InfoWord
    EXPECT_EQ(BigEndian(b, 24, 4), 1u);                          // ConfigValue
    EXPECT_EQ(TextAt(b, 28, 32), "TOLVANE-LINK");
    EXPECT_EQ(b[61], 6);    // Setting70
    EXPECT_EQ(b[62], 0x21); // Setting75 2, KeyLengthFlag 1
    // The name-length byte at 63 goes with the name text at 68. Address, netmask and gateway sit
    // at 64, 104 and 108, first octet first.
    EXPECT_EQ(b[63], device->name.size());
    EXPECT_EQ(TextAt(b, 68, 36), device->name);
    EXPECT_EQ(Slice(b, 64, 4), AddressBytes(device->ip));
    EXPECT_EQ(Slice(b, 104, 4), AddressBytes("255.255.255.0"));
    EXPECT_EQ(Slice(b, 108, 4), AddressBytes("192.168.1.1"));
  }
  for (const auto &d : devices)
    EXPECT_EQ(first[d.ip], 1) << d.ip;

  // A request sent to one device's own address reaches that device only. (It waits for
  // address resolution, so the barrier goes out only once it has been answered.)
  client().sendTo(DiscoveryRequest(kAPDP, 0x2000), "192.168.1.226", kManagementPort);
  auto answer = ReplyTo(client(), kAPDP, 0x2000);
  ASSERT_TRUE(answer);
  // unicast starts with the answer already received. barrier counts the answers to the broadcast
  // 0x2001.
  std::map<std::string, int> unicast{{answer->fromIp, 1}}, barrier;
  client().sendTo(DiscoveryRequest(kAPDP, 0x2001), kBroadcast, kManagementPort);
  while (barrier.size() < devices.size()) {
    auto r = client().receive();
    ASSERT_TRUE(r) << "a device did not answer";
    // Any further answer to 0x2000, from any device, is counted until every barrier answer is in.
    if (Answers(*r, kAPDP, 0x2000))
      ++unicast[r->fromIp];
    if (Answers(*r, kAPDP, 0x2001))
      ++barrier[r->fromIp];
  }
  // Exactly one answer arrived, and it came from .226.
  EXPECT_EQ(unicast, (std::map<std::string, int>{{"192.168.1.226", 1}}));

  for (auto &sim : sims)
    EXPECT_TRUE(sim->stopCleanly());
}

// Runs the configuration query once for key mode 1 and once for key mode 2.
class ConfigQueryTest : public ManagementTest, public ::testing::WithParamInterface<int> {};

TEST_P(ConfigQueryTest, ReportsTheWholeConfigurationWithScrambledKeys) {
  const int keyMode = GetParam();
  DeviceSetup setup;
  setup.keyMode = keyMode;
  setup.name = "bridge-under-test";
  // These options are passed straight to the simulator's command line.
  setup.extra = {"--key-length",   "5",
                 "--key",          "1:0102030405",
                 "--key",          "3:a0a1a2a3a4a5a6a7a8a9aaabac",
                 "--second-text",  "ssid-of-test",
                 "--setting",      "Value78=300",
                 "--setting",      "Value84=0x1234",
                 "--config-value", "0x01020304",
                 "--info-word",    "cafe0001",
                 "--netmask",      "255.255.0.0",
                 "--gateway",      "192.168.1.254"};
  auto sim = start(setup);

  client().sendTo(DiscoveryRequest(kConfigQuery, 7), kBroadcast, kManagementPort);
  auto r = ReplyTo(client(), kConfigQuery, 7);
  ASSERT_TRUE(r);
  const Bytes &b = r->bytes;
  ASSERT_EQ(b.size(), 184u);
  EXPECT_EQ(b[5], 0x10);
  EXPECT_EQ(MacAt(b, 8), kHostMac);
  EXPECT_EQ(MacAt(b, 14), MacOf(setup.mac));
  EXPECT_EQ(Slice(b, 20, 4), (Bytes{0xCA, 0xFE, 0x00, 0x01}));
  EXPECT_EQ(BigEndian(b, 24, 4), 0x01020304u);
  // The ConfigQuery layout differs from discovery: the name is at 28, the second text at 61, and
  // the keys start at 120.
  EXPECT_EQ(TextAt(b, 28, 33), setup.name);
  EXPECT_EQ(TextAt(b, 61, 33), "ssid-of-test");
  EXPECT_EQ(b[94], 6);                      // Setting70
  EXPECT_EQ(b[99], 2);                      // Setting75
  EXPECT_EQ(BigEndian(b, 102, 2), 300u);    // Value78
  // Value80 and Value82 were not set, so they show their defaults, 2346 and 100.
  EXPECT_EQ(BigEndian(b, 104, 2), 2346u);   // Value80
  EXPECT_EQ(BigEndian(b, 106, 2), 100u);    // Value82
  EXPECT_EQ(BigEndian(b, 108, 2), 0x1234u); // Value84
  EXPECT_EQ(b[118], 0);                     // KeyLengthFlag: 5-byte keys
  // Slot 1 holds its five given bytes, padded with zeros to 13. Slot 2 was not given and keeps
  // 0x20–0x2c. Slot 3 keeps all 13 given bytes even with a key length of 5.
  EXPECT_EQ(ReplyKey(b, 0, keyMode), (Bytes{1, 2, 3, 4, 5, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ReplyKey(b, 1, keyMode),
            (Bytes{0x20, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x2b, 0x2c}));
  EXPECT_EQ(ReplyKey(b, 2, keyMode),
            (Bytes{0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xab, 0xac}));
  // Address, netmask and gateway at 172, 176 and 180 fill the record up to its 184th byte.
  EXPECT_EQ(Slice(b, 172, 4), AddressBytes(setup.ip));
  EXPECT_EQ(Slice(b, 176, 4), AddressBytes("255.255.0.0"));
  EXPECT_EQ(Slice(b, 180, 4), AddressBytes("192.168.1.254"));
  EXPECT_TRUE(sim->stopCleanly());
}

INSTANTIATE_TEST_SUITE_P(KeyModes, ConfigQueryTest, ::testing::Values(1, 2));

TEST_F(ManagementTest, ThePasswordIsUnscrambledAndCheckedInBothKeyModes) {
  struct Case {
    int deviceMode;
    std::string devicePassword;
    std::string sent;
    int sentMode;
    bool accepted;
  };
  const std::vector<Case> cases{
      {2, "secret", "secret", 2, true},
      {2, "secret", "Secret", 2, false},
      {2, "secret", "", 2, false},
      {2, "secret", "secret", 1, false},            // scrambled with the other key mode's text
      {2, "abcdefghijkl", "abcdefghijkl", 2, true}, // 12 bytes, no terminator
      {2, "", "", 2, true},
      {1, "secret", "secret", 1, true},
      {1, "secret", "secreT", 1, false},
  };
  // Each case uses a new sequence, so a late reply from an earlier simulator cannot match.
  std::uint16_t sequence = 100;
  for (const auto &c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.deviceMode) + " password '" + c.devicePassword +
                 "' sent '" + c.sent + "' in mode " + std::to_string(c.sentMode));
    DeviceSetup setup;
    setup.keyMode = c.deviceMode;
    setup.password = c.devicePassword;
    // Each case starts a fresh simulator with its own key mode and password.
    auto sim = start(setup);
    const Mac device = MacOf(setup.mac);
    ++sequence;
    client().sendTo(PasswordRequest(kWDCP, 0x10, sequence, device, c.sent, c.sentMode), kBroadcast,
                    kManagementPort);
    auto r = ReplyTo(client(), kWDCP, sequence);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bytes.size(), 28u);
    EXPECT_EQ(r->bytes[5], 0x00);
    EXPECT_EQ(MacAt(r->bytes, 8), kHostMac);
    EXPECT_EQ(MacAt(r->bytes, 14), device);
    // A refusal carries result 1 and detail 2, the default refusal values.
    if (c.accepted)
      ExpectResult(*r, kWDCP, c.deviceMode, 0, 0);
    else
      ExpectResult(*r, kWDCP, c.deviceMode, 1, 2);
    // The simulator's "password" log event must agree with the reply.
    auto decision = sim->waitForEvent("password");
    ASSERT_TRUE(decision);
    EXPECT_EQ(JsonField(*decision, "accepted"), c.accepted ? "true" : "false");
    EXPECT_TRUE(sim->stopCleanly());
  }
}

TEST_F(ManagementTest, IpSettingsAndBlockTransferAnswerWithResults) {
  DeviceSetup setup;
  // Refused requests must carry these hex values as result 0x1234 and detail 0x56.
  setup.extra = {"--refusal-result", "0x1234", "--refusal-detail", "0x0056"};
  auto sim = start(setup);
  const Mac device = MacOf(setup.mac);
  struct Case {
    std::uint8_t protocol;
    std::uint8_t operation;
    std::string password;
    std::size_t replySize;
    std::uint8_t replyOperation;
    std::uint16_t result, detail;
  };
  // IpSettings replies are 24 bytes either way. A BlockTransfer read (0x00) answers with 0x30 and
  // a write (0x10) with 0x00. A refused read answers 0x00, still in 792 bytes.
  const std::vector<Case> cases{
      {kIpSettings, 0x00, "secret", 24, 0x00, 0, 0},
      {kIpSettings, 0x10, "wrong", 24, 0x00, 0x1234, 0x56},
      {kBlockTransfer, 0x00, "secret", 792, 0x30, 0, 0},
      {kBlockTransfer, 0x10, "secret", 792, 0x00, 0, 0},
      {kBlockTransfer, 0x00, "wrong", 792, 0x00, 0x1234, 0x56},
  };
  std::uint16_t sequence = 500;
  for (const auto &c : cases) {
    SCOPED_TRACE("protocol " + std::to_string(c.protocol) + " operation " +
                 std::to_string(c.operation) + " password " + c.password);
    ++sequence;
    client().sendTo(PasswordRequest(c.protocol, c.operation, sequence, device, c.password, 2),
                    kBroadcast, kManagementPort);
    auto r = ReplyTo(client(), c.protocol, sequence);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->bytes.size(), c.replySize);
    EXPECT_EQ(r->bytes[5], c.replyOperation);
    EXPECT_EQ(MacAt(r->bytes, 8), kHostMac);
    EXPECT_EQ(MacAt(r->bytes, 14), device);
    // Key mode 2 throughout, so result and detail are 16-bit fields at 20 and 22.
    ExpectResult(*r, c.protocol, 2, c.result, c.detail);
  }
  EXPECT_TRUE(sim->stopCleanly());
}

TEST_F(ManagementTest, ABlockWrittenByBlockTransferIsReadBack) {
  DeviceSetup setup;
  auto sim = start(setup);
  const Mac device = MacOf(setup.mac);
  Bytes write = PasswordRequest(kBlockTransfer, 0x10, 1, device, "secret", 2);
  Bytes block = TestImage(768);
  // The block occupies 768 bytes starting at offset 32 of the request.
  std::copy(block.begin(), block.end(), write.begin() + 32);
  client().sendTo(write, kBroadcast, kManagementPort);
  auto written = ReplyTo(client(), kBlockTransfer, 1);
  ASSERT_TRUE(written);
  EXPECT_EQ(written->bytes[5], 0x00);
  ExpectResult(*written, kBlockTransfer, 2, 0, 0);

  client().sendTo(PasswordRequest(kBlockTransfer, 0x00, 2, device, "secret", 2), kBroadcast,
                  kManagementPort);
  auto read = ReplyTo(client(), kBlockTransfer, 2);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->bytes[5], 0x30);
  // A read returns the block at offset 24, so 24 + 768 gives the 792-byte reply.
  EXPECT_EQ(Slice(read->bytes, 24, 768), block);
  EXPECT_TRUE(sim->stopCleanly());
}

TEST_F(ManagementTest, IpSettingsChangeTheReportedAddresses) {
  DeviceSetup setup;
  auto sim = start(setup);
  Bytes request = PasswordRequest(kIpSettings, 0x10, 9, MacOf(setup.mac), "secret", 2);
  const Bytes address = AddressBytes("10.1.2.3"), netmask = AddressBytes("255.0.0.0"),
              gateway = AddressBytes("10.0.0.1");
  // The new address, netmask and gateway go at offsets 32, 36 and 40, first octet first.
  std::copy(address.begin(), address.end(), request.begin() + 32);
  std::copy(netmask.begin(), netmask.end(), request.begin() + 36);
  std::copy(gateway.begin(), gateway.end(), request.begin() + 40);
  client().sendTo(request, kBroadcast, kManagementPort);
  auto r = ReplyTo(client(), kIpSettings, 9);
  ASSERT_TRUE(r);
  ExpectResult(*r, kIpSettings, 2, 0, 0);

  client().sendTo(DiscoveryRequest(kAPDP, 10), kBroadcast, kManagementPort);
  auto d = ReplyTo(client(), kAPDP, 10);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->fromIp, setup.ip); // the socket stays where it is
  // The reported addresses change even though replies still come from the original address.
  EXPECT_EQ(Slice(d->bytes, 64, 4), address);
  EXPECT_EQ(Slice(d->bytes, 104, 4), netmask);
  EXPECT_EQ(Slice(d->bytes, 108, 4), gateway);
  EXPECT_TRUE(sim->stopCleanly());
}

// A WDCP request that carries a configuration, in the layout of the key mode.
Bytes WdcpConfiguration(int keyMode, const Mac &device, const std::string &password,
                        std::uint16_t sequence, const std::vector<Bytes> &keys) {
  // Starts from a password request, so the header, both MACs and the password are already in
  // place. The configuration fields are then written over it.
  Bytes p = PasswordRequest(kWDCP, 0x10, sequence, device, password, keyMode);
  auto putText = [&](std::size_t at, const std::string &text) {
    std::copy(text.begin(), text.end(), p.begin() + static_cast<std::ptrdiff_t>(at));
  };
  std::size_t firstKey = 0;
  if (keyMode == 1) {
    // Key mode 1 layout: a 32-bit ConfigValue at 32, name at 36, second text at 69, keys from 128,
    // and addresses at 180.
    PutBigEndian(p, 32, 4, 0x0A0B0C0D); // ConfigValue
    putText(36, "bridge-2");
    putText(69, "second-two");
    p[102] = 11, p[105] = 7, p[106] = 8, p[107] = 5;  // Setting70, 73, 74, 75
    PutBigEndian(p, 110, 2, 300);                     // Value78
    PutBigEndian(p, 112, 2, 0x0456);                  // Value80
    PutBigEndian(p, 114, 2, 0x0789);                  // Value82
    PutBigEndian(p, 116, 2, 0x0ABC);                  // Value84
    p[122] = 12, p[123] = 10, p[125] = 9, p[126] = 1; // Setting90, 91, 93, KeyLengthFlag
    firstKey = 128;
    const Bytes addresses{10, 0, 0, 5, 255, 0, 0, 0, 10, 0, 0, 1};
    std::copy(addresses.begin(), addresses.end(), p.begin() + 180);
    // The addresses are scrambled with the same request context at offset 20 as the keys.
    Scramble(p.data() + 180, 12, p.data() + 20, keyMode);
  } else {
    // Key mode 2 layout: a 16-bit ConfigValue, second text at 36, name at 132, keys from 80. It
    // has no Value82, Value84 or addresses.
    PutBigEndian(p, 32, 2, 0x0C0D); // ConfigValue, 16 bits
    p[34] = 5, p[35] = 11;          // Setting75, Setting70
    putText(36, "second-two");
    p[68] = 7, p[69] = 8; // Setting73, Setting74
    PutBigEndian(p, 72, 2, 300);
    PutBigEndian(p, 74, 2, 0x0456);
    p[76] = 1, p[77] = 9, p[78] = 10, p[79] = 12; // KeyLengthFlag, Setting93, 91, 90
    putText(132, "bridge-2");
    firstKey = 80;
  }
  // Each of the four 13-byte slots is scrambled on its own. keys must hold four entries of at most
  // 13 bytes.
  for (std::size_t k = 0; k < 4; ++k) {
    std::uint8_t *slot = p.data() + firstKey + 13 * k;
    std::copy(keys[k].begin(), keys[k].end(), slot);
    Scramble(slot, 13, p.data() + 20, keyMode);
  }
  return p;
}

class WdcpConfigurationTest : public ManagementTest, public ::testing::WithParamInterface<int> {};

TEST_P(WdcpConfigurationTest, AnAcceptedConfigurationIsAppliedAndReported) {
  const int keyMode = GetParam();
  DeviceSetup setup;
  setup.keyMode = keyMode;
  auto sim = start(setup);
  const Mac device = MacOf(setup.mac);
  std::vector<Bytes> keys;
  for (std::uint8_t k = 0; k < 4; ++k) {
    Bytes key(13);
    for (std::uint8_t i = 0; i < 13; ++i)
      key[i] = static_cast<std::uint8_t>(0xF0 - 16 * k + i);
    keys.push_back(key);
  }

  // A refused configuration changes nothing.
  client().sendTo(WdcpConfiguration(keyMode, device, "wrong", 1, keys), kBroadcast,
                  kManagementPort);
  auto refused = ReplyTo(client(), kWDCP, 1);
  ASSERT_TRUE(refused);
  ExpectResult(*refused, kWDCP, keyMode, 1, 2);
  client().sendTo(DiscoveryRequest(kConfigQuery, 2), kBroadcast, kManagementPort);
  auto before = ReplyTo(client(), kConfigQuery, 2);
  ASSERT_TRUE(before);
  // The refused configuration left the default name, HX300.
  EXPECT_EQ(TextAt(before->bytes, 28, 33), "HX300");

  client().sendTo(WdcpConfiguration(keyMode, device, "secret", 3, keys), kBroadcast,
                  kManagementPort);
  auto accepted = ReplyTo(client(), kWDCP, 3);
  ASSERT_TRUE(accepted);
  ExpectResult(*accepted, kWDCP, keyMode, 0, 0);
  // The simulator logs "config-applied" before the query checks the result.
  EXPECT_TRUE(sim->waitForEvent("config-applied"));

  client().sendTo(DiscoveryRequest(kConfigQuery, 4), kBroadcast, kManagementPort);
  auto r = ReplyTo(client(), kConfigQuery, 4);
  ASSERT_TRUE(r);
  const Bytes &b = r->bytes;
  // Key mode 1 carries all 32 bits. Key mode 2 carries only the low 16, 0x0C0D.
  EXPECT_EQ(BigEndian(b, 24, 4), keyMode == 1 ? 0x0A0B0C0Du : 0x0C0Du);
  EXPECT_EQ(TextAt(b, 28, 33), "bridge-2");
  EXPECT_EQ(TextAt(b, 61, 33), "second-two");
  // The settings written into the request come back: Setting70 11 at 94, Setting73 7 at 97,
  // Setting74 8 at 98 and Setting75 5 at 99.
  EXPECT_EQ(b[94], 11);
  EXPECT_EQ(b[97], 7);
  EXPECT_EQ(b[98], 8);
  EXPECT_EQ(b[99], 5);
  EXPECT_EQ(BigEndian(b, 102, 2), 300u);
  EXPECT_EQ(BigEndian(b, 104, 2), 0x0456u);
  // Key mode 2 does not carry Value82 and Value84: they keep their values.
  EXPECT_EQ(BigEndian(b, 106, 2), keyMode == 1 ? 0x0789u : 100u);
  EXPECT_EQ(BigEndian(b, 108, 2), keyMode == 1 ? 0x0ABCu : 1u);
  // Setting90 12, Setting91 10, Setting93 9 and KeyLengthFlag 1 come back at 114, 115, 117 and
  // 118.
  EXPECT_EQ(b[114], 12);
  EXPECT_EQ(b[115], 10);
  EXPECT_EQ(b[117], 9);
  EXPECT_EQ(b[118], 1);
  for (int k = 0; k < 4; ++k)
    EXPECT_EQ(ReplyKey(b, k, keyMode), keys[static_cast<std::size_t>(k)]) << "key " << k + 1;
  if (keyMode == 1) {
    // Only key mode 1 carries addresses. In key mode 2 the device keeps its own address.
    EXPECT_EQ(Slice(b, 172, 12), (Bytes{10, 0, 0, 5, 255, 0, 0, 0, 10, 0, 0, 1}));
  } else {
    EXPECT_EQ(Slice(b, 172, 4), AddressBytes(setup.ip));
  }

  client().sendTo(DiscoveryRequest(kAPDP, 5), kBroadcast, kManagementPort);
  auto d = ReplyTo(client(), kAPDP, 5);
  ASSERT_TRUE(d);
  // Discovery now reports the eight-byte name "bridge-2".
  EXPECT_EQ(d->bytes[63], 8);
  EXPECT_EQ(TextAt(d->bytes, 68, 36), "bridge-2");
  EXPECT_TRUE(sim->stopCleanly());
}

INSTANTIATE_TEST_SUITE_P(KeyModes, WdcpConfigurationTest, ::testing::Values(1, 2));

TEST_F(ManagementTest, APasswordCheckWithoutConfigurationChangesNothing) {
  DeviceSetup setup;
  auto sim = start(setup);
  // What the utility sends: operation 0x10, the password, ConfigValue 0, nothing else.
  client().sendTo(PasswordRequest(kWDCP, 0x10, 1, MacOf(setup.mac), "secret", 2), kBroadcast,
                  kManagementPort);
  auto r = ReplyTo(client(), kWDCP, 1);
  ASSERT_TRUE(r);
  ExpectResult(*r, kWDCP, 2, 0, 0);
  // This request is logged as "password-check". ConfigValue 1, the name HX300 and the first byte
  // 0x10 of key slot 1 all keep their defaults.
  EXPECT_TRUE(sim->waitForEvent("password-check"));
  client().sendTo(DiscoveryRequest(kConfigQuery, 2), kBroadcast, kManagementPort);
  auto q = ReplyTo(client(), kConfigQuery, 2);
  ASSERT_TRUE(q);
  EXPECT_EQ(TextAt(q->bytes, 28, 33), "HX300");
  EXPECT_EQ(BigEndian(q->bytes, 24, 4), 1u);
  EXPECT_EQ(ReplyKey(q->bytes, 0, 2)[0], 0x10);
  EXPECT_TRUE(sim->stopCleanly());
}

TEST_F(ManagementTest, RequestsItMustNotAnswerGetNoReply) {
  DeviceSetup setup;
  auto sim = start(setup);
  const Mac device = MacOf(setup.mac);
  // Each broken request is a valid one with one change: a different first magic byte, unknown
  // protocol 0x33, WDCP cut to 100 bytes, or APDP carrying reply operation 0x10.
  Bytes noMagic = DiscoveryRequest(kAPDP, 3);
  noMagic[0] = 0x21;
  Bytes unknownProtocol = DiscoveryRequest(0x33, 4);
  Bytes shortWdcp = PasswordRequest(kWDCP, 0x10, 5, device, "secret", 2);
  shortWdcp.resize(100);
  Bytes apdpReply = DiscoveryRequest(kAPDP, 6);
  apdpReply[5] = 0x10;
  const std::vector<std::pair<std::string, Bytes>> cases{
      {"WDCP for another device",
       PasswordRequest(kWDCP, 0x10, 1, MacOf("02:00:00:00:09:99"), "secret", 2)},
      {"BareCommand with the right password",
       PasswordRequest(kBareCommand, 0x00, 2, device, "secret", 2)},
      {"no magic", noMagic},
      {"unknown protocol", unknownProtocol},
      {"WDCP shorter than 192 bytes", shortWdcp},
      {"APDP with operation 0x10", apdpReply},
      {"three bytes", Bytes{0x87, 0x65, 0x43}},
  };
  // Each case gets its own barrier sequence: 1001, 1002 and so on.
  std::uint16_t barrier = 1000;
  for (const auto &[name, request] : cases) {
    SCOPED_TRACE(name);
    auto extra = AnswersBeforeBarrier(client(), request, kBroadcast, ++barrier);
    // Nothing may arrive before the barrier's answer.
    EXPECT_TRUE(extra.empty()) << extra.size() << " unexpected replies";
  }
  sim->readPendingLines();
  int ignored = 0, notAnswered = 0;
  for (const auto &line : sim->lines()) {
    ignored += line.find("\"event\":\"ignored\"") != std::string::npos;
    notAnswered += line.find("\"event\":\"no-reply\"") != std::string::npos;
  }
  // Of the seven cases, six are logged as "ignored" and one as "no-reply".
  EXPECT_EQ(ignored, 6);
  EXPECT_EQ(notAnswered, 1);
  EXPECT_TRUE(sim->stopCleanly());
}

TEST_F(ManagementTest, SeveralDevicesAppendWholeLinesToOneLogFile) {
  // Both devices append to one log file but keep separate stores below the store directory.
  const std::filesystem::path logFile = store_.path() / "devices.log";
  std::vector<std::unique_ptr<testsupport::LanProcess>> processes;
  for (const char *ip : {"192.168.1.228", "192.168.1.229"}) {
    DeviceSetup setup;
    setup.ip = ip;
    // ip[12] is the last digit of the address, so .228 gets a MAC ending in 28 and .229 one ending
    // in 29.
    setup.mac = std::string("02:00:00:00:01:") + (ip[12] == '8' ? "28" : "29");
    setup.extra = {"--log", logFile.string()};
    processes.push_back(
        std::make_unique<testsupport::LanProcess>(SimulatorArgv(setup, store_.path() / ip)));
  }
  // Re-reads the whole file on each call and counts the lines that contain text.
  auto countLines = [&](const std::string &text) {
    const Bytes bytes = ReadFile(logFile);
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    int n = 0;
    for (std::string line; std::getline(in, line);)
      n += line.find(text) != std::string::npos;
    return n;
  };
  // Polls every 20 ms until count is reached or kPatience passes. A final count then decides.
  auto waitForLines = [&](const std::string &text, int count) {
    auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (countLines(text) < count && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(20ms);
    return countLines(text) >= count;
  };
  for (auto &process : processes)
    ASSERT_TRUE(process->waitForLine("\"event\":\"ready\"", kPatience)) << "not on stdout";
  ASSERT_TRUE(waitForLines("\"event\":\"ready\"", 2));
  client().sendTo(DiscoveryRequest(kAPDP, 77), kBroadcast, kManagementPort);
  // One broadcast brings two replies, one from each device. Each ReplyTo takes the next matching
  // one.
  ASSERT_TRUE(ReplyTo(client(), kAPDP, 77));
  ASSERT_TRUE(ReplyTo(client(), kAPDP, 77));
  // Both sends must be logged before the processes are stopped.
  ASSERT_TRUE(waitForLines("\"event\":\"sent\"", 2));
  for (auto &process : processes) {
    int status = process->stop();
    // Each process must exit with status 0. After that, no line in the shared file may be cut or
    // interleaved.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  EXPECT_TRUE(LinesAreWholeJsonObjects(logFile));
}

// One fault scenario: the options that turn the fault on, the fault name its log line carries, and
// the requests that provoke it.
struct FaultCase {
  std::string name;
  std::vector<std::string> options;
  std::string fault; // the "fault" of the log line it produces
  // Sends requests and checks the replies.
  std::function<void(UdpClient &, const Mac &device)> exercise;
};

// Cases print by name in test listings and failures.
void PrintTo(const FaultCase &c, std::ostream *out) {
  *out << c.name;
}

// Parameterized over FaultCases(). Test names come from FaultCase::name.
class FaultTest : public ManagementTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultTest, TheFaultIsCommittedAndLogged) {
  DeviceSetup setup;
  setup.extra = GetParam().options;
  auto sim = start(setup);
  GetParam().exercise(client(), MacOf(setup.mac));
  // Waits for a "fault" event whose line contains "fault":"<fault>".
  EXPECT_TRUE(sim->waitForEvent("fault", "\"fault\":\"" + GetParam().fault + "\""));
  EXPECT_TRUE(sim->stopCleanly());
}

std::vector<FaultCase> FaultCases() {
  // A WDCP password check with the right password in key mode 2.
  auto wdcp = [](const Mac &device, std::uint16_t sequence) {
    return PasswordRequest(kWDCP, 0x10, sequence, device, "secret", 2);
  };
  return {
      {"RefusePassword",
       {"--refuse-password"},
       "refuse-password",
       [wdcp](UdpClient &c, const Mac &device) {
         c.sendTo(wdcp(device, 1), kBroadcast, kManagementPort);
         auto r = ReplyTo(c, kWDCP, 1);
         ASSERT_TRUE(r);
         // --refuse-password refuses even the correct password, with the default result 1 and
         // detail 2.
         ExpectResult(*r, kWDCP, 2, 1, 2);
       }},
      {"SilentToDiscovery",
       {"--silent", "APDP"},
       "silent",
       [wdcp](UdpClient &c, const Mac &device) {
         c.sendTo(DiscoveryRequest(kAPDP, 1), kBroadcast, kManagementPort);
         c.sendTo(wdcp(device, 2), kBroadcast, kManagementPort);
         // The silenced request goes out first. If the device answered it anyway, that answer
         // would arrive before the second request's.
         auto first = c.receive();
         ASSERT_TRUE(first);
         EXPECT_TRUE(Answers(*first, kWDCP, 2)) << "the discovery request was answered";
       }},
      {"SilentToPasswordRequest",
       {"--silent", "wdcp"},
       "silent",
       [wdcp](UdpClient &c, const Mac &device) {
         c.sendTo(wdcp(device, 1), kBroadcast, kManagementPort);
         c.sendTo(DiscoveryRequest(kAPDP, 2), kBroadcast, kManagementPort);
         auto first = c.receive();
         ASSERT_TRUE(first);
         EXPECT_TRUE(Answers(*first, kAPDP, 2)) << "the password request was answered";
       }},
      {"WrongSequence",
       {"--wrong-sequence", "APDP,ConfigQuery"},
       "wrong-sequence",
       [](UdpClient &c, const Mac &) {
         c.sendTo(DiscoveryRequest(kAPDP, 0xFFFF), kBroadcast, kManagementPort);
         auto r = c.receive();
         ASSERT_TRUE(r);
         // The reply's sequence is the request's plus one, wrapping in 16 bits. ReplyTo could
         // never match it, so the raw receive is used.
         EXPECT_EQ(BigEndian(r->bytes, 6, 2), 0u); // 0xFFFF + 1
         EXPECT_EQ(MacAt(r->bytes, 8), kHostMac);
       }},
      {"WrongHostMacInDiscovery",
       {"--wrong-mac", "APDP"},
       "wrong-mac",
       [](UdpClient &c, const Mac &device) {
         c.sendTo(DiscoveryRequest(kAPDP, 1), kBroadcast, kManagementPort);
         auto r = ReplyTo(c, kAPDP, 1);
         ASSERT_TRUE(r);
         EXPECT_NE(MacAt(r->bytes, 8), kHostMac);
         EXPECT_EQ(MacAt(r->bytes, 14), device);
       }},
      {"WrongDeviceMacInWdcp",
       {"--wrong-mac", "WDCP"},
       "wrong-mac",
       [wdcp](UdpClient &c, const Mac &device) {
         c.sendTo(wdcp(device, 1), kBroadcast, kManagementPort);
         auto r = ReplyTo(c, kWDCP, 1);
         ASSERT_TRUE(r);
         EXPECT_EQ(MacAt(r->bytes, 8), kHostMac);
         EXPECT_NE(MacAt(r->bytes, 14), device);
       }},
      {"NoMagic",
       {"--no-magic", "all"},
       "no-magic",
       [](UdpClient &c, const Mac &) {
         c.sendTo(DiscoveryRequest(kAPDP, 1), kBroadcast, kManagementPort);
         auto r = c.receive();
         ASSERT_TRUE(r);
         // The magic comes back in reversed byte order, while the protocol byte stays APDP.
         EXPECT_EQ(Slice(r->bytes, 0, 4), (Bytes{0x21, 0x43, 0x65, 0x87}));
         EXPECT_EQ(r->bytes[4], kAPDP);
       }},
      {"DelayOneProtocol",
       {"--delay", "1500", "--delay-only", "WDCP"},
       "delay",
       [wdcp](UdpClient &c, const Mac &device) {
         c.sendTo(wdcp(device, 1), kBroadcast, kManagementPort);
         c.sendTo(DiscoveryRequest(kAPDP, 2), kBroadcast, kManagementPort);
         auto first = c.receive();
         auto second = c.receive();
         ASSERT_TRUE(first && second);
         // The WDCP reply is held back 1500 ms, so the APDP reply sent after it must overtake it.
         EXPECT_TRUE(Answers(*first, kAPDP, 2)) << "the delayed reply came first";
         EXPECT_TRUE(Answers(*second, kWDCP, 1));
         ExpectResult(*second, kWDCP, 2, 0, 0);
       }},
      {"DelayEverything",
       {"--delay", "200"},
       "delay",
       [](UdpClient &c, const Mac &) {
         c.sendTo(DiscoveryRequest(kAPDP, 1), kBroadcast, kManagementPort);
         // A 200 ms delay on every reply still lets the answer arrive within ReplyTo.
         EXPECT_TRUE(ReplyTo(c, kAPDP, 1));
       }},
  };
}

// Each instance is named by FaultCase::name, so the names must be valid test-name identifiers.
INSTANTIATE_TEST_SUITE_P(Faults, FaultTest, ::testing::ValuesIn(FaultCases()),
                         [](const auto &info) { return info.param.name; });

} // namespace
} // namespace simtest
