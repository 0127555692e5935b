// What only a library that has never started shows, in one process from its
// load: the refusals of NALD_Init (-3, -4, -5) while the interface table is still
// empty, the adapter method of Windows 95, the first row that stays the source
// address, and replies of families that never sent a request. The steps run in
// this order in one test.
#include "nald_caller.h"

#include "win32/ip_helper_seams.h"
#include "win32/memory_seams.h"
#include "win32/version_seams.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>

namespace naldtest {
namespace {

win32::NetworkInterface madeUp(DWORD index, const char *description, DWORD type,
                               std::vector<BYTE> mac) {
  win32::NetworkInterface i;
  i.index = index;
  i.name = "made" + std::to_string(index);
  i.description = description;
  i.type = type;
  i.physicalAddress = std::move(mac);
  i.addresses = {{inet_addr("192.168.1.10"), inet_addr("255.255.255.0")}};
  return i;
}

// Wraps the rows in a fake network whose other fields keep their defaults, which is why the
// failing table case sets ifTableError afterwards.
win32::FakeNetwork network(std::vector<win32::NetworkInterface> interfaces) {
  win32::FakeNetwork fake;
  fake.interfaces = std::move(interfaces);
  return fake;
}

const win32::ReportedVersion kWindows95{1, 4, 0, 950};
const win32::ReportedVersion kWindowsXp{2, 5, 1, 2600};

// The blocks share the library's process state and must run in this order: the refusals need a
// library that has never started, and the later blocks rely on the row remembered by the Windows
// 95 start.
TEST(NaldFirstStart, RefusalsTheFirstRowAndRepliesOfFamiliesNeverRequested) {
  REQUIRE_TEST_NETWORK();
  NotifyWindow window;
  // Every start uses the same window, message and key mode 2, so each case differs only in the
  // seams set before it.
  auto init = [&] { return NALD_Init("first start", window.handle(), kNotifyMessage, 2); };
  const NALD_REQUEST discovery = Discovery();

  {
    SCOPED_TRACE("refusals before any interface was found");
    struct Refusal {
      const char *what;
      win32::ReportedVersion version;
      std::optional<win32::FakeNetwork> network;
      bool allocationsFail;
      int result;
    };
    win32::FakeNetwork failingInterfaceTable = network({madeUp(2, "made2", 6, {2, 2, 2, 2, 2, 2})});
    failingInterfaceTable.ifTableError = ERROR_NOT_SUPPORTED;
    const Refusal refusals[] = {
        {"Windows Vista", {2, 6, 0, 6000}, std::nullopt, false, NALD_ERR_UNSUPPORTED_VERSION},
        {"Windows NT 3.51", {2, 3, 51, 1057}, std::nullopt, false, NALD_ERR_UNSUPPORTED_VERSION},
        {"Win32s", {0, 3, 10, 0}, std::nullopt, false, NALD_ERR_UNSUPPORTED_VERSION},
        {"XP with only the loopback interface", kWindowsXp,
         network({madeUp(1, "MS TCP Loopback interface", 24, {})}), false, NALD_ERR_NO_INTERFACE},
        {"Windows 95 with only a dial-up adapter", kWindows95,
         network({madeUp(3, "PPP Adapter.", 6, {0x44, 0x45, 0x53, 0x54, 0, 0})}), false,
         NALD_ERR_NO_INTERFACE},
        {"Windows 95 with no adapter at all", kWindows95,
         network({madeUp(1, "MS TCP Loopback interface", 24, {})}), false, NALD_ERR_ADAPTER_INFO},
        {"XP whose interface table is unavailable", kWindowsXp, failingInterfaceTable, false,
         NALD_ERR_ADAPTER_INFO},
        {"XP without memory for the tables", kWindowsXp, std::nullopt, true, NALD_ERR_ADAPTER_INFO},
    };
    // Each case sets all three seams, so nothing leaks into the next one; the send after each
    // refusal must return NALD_ERR_SOCKET, showing that a refused start leaves no socket behind.
    for (const Refusal &r : refusals) {
      win32::SetReportedVersion(r.version);
      win32::SetFakeNetwork(r.network);
      win32::SetGlobalAllocFailing(r.allocationsFail);
      EXPECT_EQ(init(), r.result) << r.what;
      EXPECT_EQ(NALD_SendData(&discovery), NALD_ERR_SOCKET) << r.what << ": not started";
    }
    // The last case leaves allocations failing, and every block below needs a successful start.
    win32::SetGlobalAllocFailing(false);
  }

  // Prints the host address of every discovery request.
  ScriptedDevice capture(R"(
s = listen(); ready()
while True:
    say('host ' + wait_request(s, APDP).host_mac.hex(':'))
)");

  {
    SCOPED_TRACE("Windows 95: the first Ethernet adapter that is no dial-up adapter");
    win32::SetReportedVersion(kWindows95);
    // The expected host address aa:bb:cc:00:00:04 belongs to the row with index 4, listed first,
    // ahead of a "PPP Adapter." row and a row of another type.
    win32::SetFakeNetwork(network({madeUp(4, "made4", 6, {0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x04}),
                                   madeUp(2, "PPP Adapter.", 6, {0x44, 0x45, 0x53, 0x54, 0, 2}),
                                   madeUp(3, "made3", 9, {0xAA, 0xBB, 0xCC, 0x00, 0x00, 0x03})}));
    ASSERT_EQ(init(), NALD_OK);
    ASSERT_EQ(NALD_SendData(&discovery), NALD_OK);
    EXPECT_TRUE(capture.waitForLine("host aa:bb:cc:00:00:04"));
    ASSERT_EQ(NALD_Terminate(), NALD_OK);
  }

  {
    SCOPED_TRACE("the first row stays the source address after a new start");
    // Clearing both seams brings back the real version and network, where pc0 would be found; the
    // capture still expects the Windows 95 row's address, because the row found at the earlier
    // start is kept.
    win32::SetReportedVersion(std::nullopt);
    win32::SetFakeNetwork(std::nullopt); // pc0, 02:00:00:00:00:01, is found now
    ASSERT_EQ(init(), NALD_OK);
    ASSERT_EQ(NALD_SendData(&discovery), NALD_OK);
    EXPECT_TRUE(capture.waitForLine("host aa:bb:cc:00:00:04"));
    ASSERT_EQ(NALD_Terminate(), NALD_OK);
    // This loopback-only table refused the XP start above with NALD_ERR_NO_INTERFACE; here the
    // start succeeds because rows found at an earlier start still count.
    win32::SetFakeNetwork(network({madeUp(1, "MS TCP Loopback interface", 24, {})}));
    EXPECT_EQ(init(), NALD_OK) << "rows found before count";
    ASSERT_EQ(NALD_Terminate(), NALD_OK);
    // Brings back the real network for the last block.
    win32::SetFakeNetwork(std::nullopt);
  }

  {
    SCOPED_TRACE("replies of families that never sent a request");
    ScriptedDevice device(R"(
s = listen(); ready()
r = wait_request(s, APDP)
out = sender('192.168.1.228')
host = r.host_mac
for protocol in (IP_SETTINGS, BLOCK_TRANSFER, WDCP):
    out.sendto(reply(r, protocol=protocol, operation=0, first_mac=host, length=792), r.source)
out.sendto(apdp_reply(r, bytes.fromhex('0a00000000e4')), r.source)
)");
    ASSERT_EQ(init(), NALD_OK);
    ASSERT_EQ(NALD_SendData(&discovery), NALD_OK);
    // Waits for the first record, then pumps 100 ms more so that any late record would be counted;
    // only the APDP record and a single notification of value 1 may arrive.
    ASSERT_TRUE(PumpUntil([&] { return !window.taken.empty(); }));
    PumpFor(100ms);
    ASSERT_EQ(window.taken.size(), 1u);
    EXPECT_EQ(window.taken[0].Protocol, APDP);
    EXPECT_EQ(window.notifications, std::vector<INT_PTR>{1});
    ASSERT_EQ(NALD_Terminate(), NALD_OK);
  }
}

} // namespace
} // namespace naldtest
