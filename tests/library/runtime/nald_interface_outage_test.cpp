// NALD_INTERFACE names pc0, the bridge's interface, and after NALD_Init pc0
// changes under the library: it loses its address and gets another one, its link
// goes down and comes back, or the adapter is pulled out and plugged in again (a
// new interface index). A request sent while pc0 cannot carry it is dropped: 0, as
// for a full send buffer, and a trace line that names pc0 and why. Once pc0 is
// back, the same library instance reaches the bridge again, from the address pc0
// has then, and the bridge's reply comes back. A failure of the socket itself is
// still fatal: -6, and nothing is sent on the closed socket afterwards.
#include "nald_caller.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace naldtest {
namespace {

const std::string kPassword = "admin";
const std::string kBridgeIp = "192.168.1.225";
const std::string kBridgeMac = "02:00:00:00:01:25";
const std::string kPrefix = "[NALD]NALD_INTERFACE: ";

// Waits until pc0's link carries traffic again (a veth needs a moment after "up").
const std::string kWaitForPc0 =
    "timeout 5 sh -c 'until ip link show pc0 | grep -q \"state UP\"; do sleep 0.01; done'";

struct Outage {
  const char *name;
  std::string cut;       // PC commands that take pc0 away
  std::string reason;    // why the trace says the request was dropped meanwhile
  std::string back;      // PC commands that give pc0 back
  std::string pcAddress; // pc0's address then: the source of the next request
};

void PrintTo(const Outage &c, std::ostream *out) {
  *out << c.name;
}

// Gives the test network back pc0 as scripts/testnet made it, whatever the case
// left: the cases of this program share the network.
class Pc0Restore {
public:
  Pc0Restore() = default;
  ~Pc0Restore() {
    if (RunInPc("ip link del pc0 2>/dev/null; \"$TESTNET_SCRIPT\" plug") != 0)
      ADD_FAILURE() << "pc0 could not be made again";
  }
  Pc0Restore(const Pc0Restore &) = delete;
  Pc0Restore &operator=(const Pc0Restore &) = delete;
};

class InterfaceOutage : public ::testing::TestWithParam<Outage> {
protected:
  void SetUp() override { REQUIRE_OFFICE_NETWORK(); }
};

TEST_P(InterfaceOutage, DropsRequestsMeanwhileAndReachesTheBridgeWhenTheInterfaceIsBack) {
  const Outage &c = GetParam();
  const Pc0Restore restore;
  SimulatedDevice bridge(kBridgeIp, kBridgeMac, kPassword);
  const ScopedInterfaceSetting setting("pc0");
  const TraceCapture trace;
  NotifyWindow window;
  ASSERT_EQ(NALD_Init("nald test", window.handle(), kNotifyMessage, 2), NALD_OK) << trace.text();
  const NALD_REQUEST discovery = Discovery();
  ASSERT_EQ(NALD_SendData(&discovery), NALD_OK);
  ASSERT_TRUE(PumpUntil([&] { return window.taken.size() == 1; })) << "the bridge before";

  ASSERT_EQ(RunInPc(c.cut), 0);
  EXPECT_EQ(NALD_SendData(&discovery), NALD_OK) << "dropped, not a failure of the socket";
  const std::string dropped = kPrefix + "the request is dropped on pc0: " + c.reason + "\n";
  EXPECT_EQ(trace.text(), dropped);

  ASSERT_EQ(RunInPc(c.back), 0);
  EXPECT_EQ(NALD_SendData(&discovery), NALD_OK);
  EXPECT_TRUE(PumpUntil([&] { return window.taken.size() == 2; })) << "the bridge afterwards";
  EXPECT_EQ(trace.text(), dropped) << "nothing more to say once pc0 is back";
  EXPECT_EQ(NALD_Terminate(), NALD_OK);

  // The bridge got the requests before and after: the one of the outage never
  // reached it (it used up its sequence number), and the last one came from the
  // address pc0 has now.
  ASSERT_TRUE(bridge.waitForLogCount({"\"event\":\"sent\""}, 2));
  const std::vector<std::string> received = bridge.logLines({"\"event\":\"received\""});
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(std::stoi(LogField(received[1], "sequence")),
            std::stoi(LogField(received[0], "sequence")) + 2);
  EXPECT_EQ(LogField(received[1], "from").rfind(c.pcAddress + ":", 0), 0u) << received[1];
  EXPECT_EQ(LogField(received[1], "to"), "255.255.255.255");
}

INSTANTIATE_TEST_SUITE_P(
    Pc0, InterfaceOutage,
    ::testing::Values(
        // A new lease: without an address the system would send the request with
        // the office's address as its source.
        Outage{"NewAddress", "ip addr del 192.168.1.10/24 dev pc0", "no IPv4 address",
               "ip addr add 192.168.1.11/24 dev pc0", "192.168.1.11"},
        Outage{"LinkDownAndUp", "ip link set pc0 down", "Network is unreachable",
               "ip link set pc0 up && " + kWaitForPc0, "192.168.1.10"},
        // The adapter pulled out and plugged in again: pc0 has a new index.
        Outage{"Replugged", "\"$TESTNET_SCRIPT\" unplug", "no such interface",
               "\"$TESTNET_SCRIPT\" plug", "192.168.1.10"}),
    [](const ::testing::TestParamInfo<Outage> &info) { return std::string(info.param.name); });

// From now on every sendmsg of this process fails with EPERM, as under a firewall
// that refuses the packet: a failure of the socket, not of an interface.
bool refuseEverySendmsg() {
  sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_sendmsg, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

// Runs in a child process (the refusal cannot be lifted); exits 0 when all held,
// else prints what did not and exits 1.
[[noreturn]] void failTheSocketAndSendAgain() {
  bool held = true;
  const auto check = [&](bool condition, const std::string &what) {
    if (!condition)
      std::fprintf(stderr, "not so: %s\n", what.c_str());
    held = held && condition;
  };
  const ScopedInterfaceSetting setting("pc0");
  const TraceCapture trace;
  NotifyWindow window;
  check(NALD_Init("nald test", window.handle(), kNotifyMessage, 2) == NALD_OK, "started");
  const NALD_REQUEST discovery = Discovery();
  check(NALD_SendData(&discovery) == NALD_OK, "the first request left");
  check(refuseEverySendmsg(), "sendmsg refused");
  check(NALD_SendData(&discovery) == NALD_ERR_SEND_FAILED, "the refused request fails with -6");
  const std::string failed =
      kPrefix + "the request could not leave by pc0: " + std::strerror(EPERM) + "\n";
  check(trace.text() == failed, "the trace names pc0 and the error: " + trace.text());
  check(NALD_SendData(&discovery) == NALD_ERR_SEND_FAILED, "later requests fail with -6");
  check(trace.text() == failed, "nothing is tried on the closed socket: " + trace.text());
  NALD_Terminate();
  std::_Exit(held ? 0 : 1);
}

TEST(InterfaceSocketFailure, ClosesTheSocketAndLaterRequestsFailWithoutASend) {
  REQUIRE_OFFICE_NETWORK();
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(failTheSocketAndSendAgain(), testing::ExitedWithCode(0), "");
}

} // namespace
} // namespace naldtest
