// The asynchronous socket and the start of Windows Sockets, inside the private
// test network (PC 192.168.1.10 on pc0; the LAN namespace at 192.168.1.225...).
#include <afxsock.h>

#include "mfc/test_seams.h"
#include "testnet.h"
#include "win32/event_source.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Dispatches window messages until `done` holds or `limit` has passed.
void pumpUntil(const std::function<bool()> &done, std::chrono::milliseconds limit) {
  // Using steady_clock means changes to the wall clock cannot stretch or shorten the wait.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  MSG msg;
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    // WaitForMessage gives up after 20 ms, so done and the deadline are checked at least that
    // often. Each pass removes and dispatches at most one message.
    if (win32::WaitForMessage(20) && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageA(&msg);
  }
}

void pumpFor(std::chrono::milliseconds period) {
  // The condition never holds, so messages are dispatched for the whole period.
  pumpUntil([] { return false; }, period);
}

u_short localPort(const CAsyncSocket &socket) {
  SOCKADDR_IN local{};
  socklen_t length = sizeof local;
  // If getsockname fails, the zeroed address makes the port read as 0.
  getsockname(socket.m_hSocket, reinterpret_cast<SOCKADDR *>(&local), &length);
  return ntohs(local.sin_port);
}

// A socket that receives in its handler and records what it got.
class RecordingSocket : public CAsyncSocket {
public:
  // One entry per OnReceive call holds the ReceiveFrom result and its error when it failed. It
  // also holds the bytes and sender when any arrived, and the module state current inside the
  // handler.
  struct Received {
    int result;
    int error;
    std::string data;
    std::string source;
    AFX_MODULE_STATE *moduleState;
  };
  std::vector<Received> received;
  int bufferSize = 1513;

  void OnReceive(int nErrorCode) override {
    EXPECT_EQ(nErrorCode, 0);
    std::vector<char> buffer(static_cast<size_t>(bufferSize));
    SOCKADDR_IN from{};
    int fromLength = sizeof from;
    const int n =
        ReceiveFrom(buffer.data(), bufferSize, reinterpret_cast<SOCKADDR *>(&from), &fromLength);
    // GetLastError is read straight after ReceiveFrom, before other calls could replace the code.
    received.push_back(Received{n, n == SOCKET_ERROR ? GetLastError() : 0,
                                n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : "",
                                n > 0 ? inet_ntoa(from.sin_addr) : "", AfxGetModuleState()});
  }
};

TEST(AsyncSocket, CreatesABoundDatagramSocketWhoseBroadcastOptionReadsBack) {
  REQUIRE_TEST_NETWORK();
  CAsyncSocket socket;
  // Port 0 lets the system pick the port.
  ASSERT_TRUE(socket.Create(0, SOCK_DGRAM, FD_READ, nullptr));
  EXPECT_NE(localPort(socket), 0) << "the system chose a port";
  int value = 0;
  int length = sizeof value;
  ASSERT_TRUE(socket.GetSockOpt(SO_BROADCAST, &value, &length, SOL_SOCKET));
  EXPECT_EQ(value, 0);
  const int on = 1;
  ASSERT_TRUE(socket.SetSockOpt(SO_BROADCAST, &on, sizeof on, SOL_SOCKET));
  value = 0;
  ASSERT_TRUE(socket.GetSockOpt(SO_BROADCAST, &value, &length, SOL_SOCKET));
  EXPECT_EQ(value, 1);
  // The option reads back as an int, so length reports its four bytes.
  EXPECT_EQ(length, 4);
  // An unknown option number must fail and leave a nonzero error.
  EXPECT_FALSE(socket.GetSockOpt(12345, &value, &length, SOL_SOCKET));
  EXPECT_NE(CAsyncSocket::GetLastError(), 0);
}

TEST(AsyncSocket, ABroadcastReachesTheLan) {
  REQUIRE_TEST_NETWORK();
  // The listener runs in the LAN namespace and binds port 4000. After one datagram it prints the
  // payload and the sender's address. Waiting for "ready" means the send cannot arrive before the
  // bind.
  testsupport::LanProcess listener({"python3", "-c",
                                    "import socket\n"
                                    "s=socket.socket(socket.AF_INET,socket.SOCK_DGRAM)\n"
                                    "s.bind(('',4000))\nprint('ready',flush=True)\n"
                                    "d,a=s.recvfrom(2000)\nprint(d.decode(),a[0],flush=True)\n"});
  ASSERT_TRUE(listener.waitForLine("ready", 5s));
  CAsyncSocket socket;
  ASSERT_TRUE(socket.Create(0, SOCK_DGRAM, FD_READ, nullptr));
  const int on = 1;
  ASSERT_TRUE(socket.SetSockOpt(SO_BROADCAST, &on, sizeof on));
  SOCKADDR_IN to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(4000);
  to.sin_addr.s_addr = INADDR_BROADCAST;
  ASSERT_EQ(socket.SendTo("hello", 5, reinterpret_cast<SOCKADDR *>(&to), sizeof to), 5);
  // The sender printed must be the PC itself, showing that the broadcast left through pc0.
  EXPECT_TRUE(listener.waitForLine("hello 192.168.1.10", 5s));
}

TEST(AsyncSocket, DatagramsReachTheHandlerThroughTheMessageLoopInTheCreatorsModule) {
  REQUIRE_TEST_NETWORK();
  AFX_MODULE_STATE creator(TRUE);
  RecordingSocket socket;
  {
    // The socket keeps the state current at Create. This scope ends before any datagram arrives,
    // so the handler must switch back to creator itself.
    AFX_MAINTAIN_STATE2 state(&creator);
    ASSERT_TRUE(socket.Create(0, SOCK_DGRAM, FD_READ, nullptr));
  }
  ASSERT_TRUE(testsupport::SendDatagramsFromLan(localPort(socket), 2));
  pumpUntil([&] { return socket.received.size() == 2; }, 3s);
  ASSERT_EQ(socket.received.size(), 2u) << "each receive re-arms the notification";
  EXPECT_EQ(socket.received[0].data, "datagram0");
  EXPECT_EQ(socket.received[1].data, "datagram1");
  EXPECT_EQ(socket.received[0].source, "192.168.1.225");
  // The handler ran with creator current, although the loop pumping messages had the program's
  // state.
  EXPECT_EQ(socket.received[0].moduleState, &creator);
  EXPECT_EQ(AfxGetModuleState(), AfxGetAppModuleState()) << "and the caller's state is back";
  pumpFor(100ms);
  // Another pump shows that no notification is left over once everything has been read.
  EXPECT_EQ(socket.received.size(), 2u) << "nothing more to read, nothing more announced";
}

TEST(AsyncSocket, ADatagramLongerThanTheBufferFailsTheReceive) {
  REQUIRE_TEST_NETWORK();
  RecordingSocket socket;
  ASSERT_TRUE(socket.Create(0, SOCK_DGRAM, FD_READ, nullptr));
  // The 1600 bytes exceed bufferSize (1513), so ReceiveFrom cannot take the datagram whole.
  ASSERT_TRUE(testsupport::SendDatagramsFromLan(localPort(socket), 1, 1600));
  pumpUntil([&] { return !socket.received.empty(); }, 3s);
  ASSERT_EQ(socket.received.size(), 1u);
  EXPECT_EQ(socket.received[0].result, SOCKET_ERROR);
  EXPECT_EQ(socket.received[0].error, WSAEMSGSIZE);
  // A normal datagram after the failure shows that the socket still receives.
  ASSERT_TRUE(testsupport::SendDatagramsFromLan(localPort(socket), 1));
  pumpUntil([&] { return socket.received.size() == 2; }, 3s);
  ASSERT_EQ(socket.received.size(), 2u) << "the failed receive re-armed the notification";
  EXPECT_EQ(socket.received[1].data, "datagram0");
}

TEST(AsyncSocket, SendErrorsAreWindowsSocketsCodes) {
  REQUIRE_TEST_NETWORK();
  CAsyncSocket socket;
  ASSERT_TRUE(socket.Create(0, SOCK_DGRAM, FD_READ, nullptr));
  const int on = 1;
  ASSERT_TRUE(socket.SetSockOpt(SO_BROADCAST, &on, sizeof on));
  SOCKADDR_IN to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(4000);
  to.sin_addr.s_addr = INADDR_BROADCAST;
  const auto *address = reinterpret_cast<SOCKADDR *>(&to);

  // Forces SendTo to report WSAEWOULDBLOCK until the error is set back to 0 below.
  mfc::SetSendToError(WSAEWOULDBLOCK);
  EXPECT_EQ(socket.SendTo("x", 1, address, sizeof to), SOCKET_ERROR);
  EXPECT_EQ(CAsyncSocket::GetLastError(), WSAEWOULDBLOCK);
  mfc::SetSendToError(0);

  // Without a route the broadcast cannot leave the PC.
  ASSERT_EQ(std::system("ip route del default"), 0);
  // The system's error for the unroutable send must come back as WSAENETUNREACH.
  EXPECT_EQ(socket.SendTo("x", 1, address, sizeof to), SOCKET_ERROR);
  EXPECT_EQ(CAsyncSocket::GetLastError(), WSAENETUNREACH);
  // Puts the default route back so later tests reach the LAN. The last send shows that it works
  // again.
  ASSERT_EQ(std::system("ip route add default via 192.168.1.1 dev pc0 onlink"), 0);
  EXPECT_EQ(socket.SendTo("x", 1, address, sizeof to), 1);
}

TEST(AsyncSocket, CloseEndsNotificationsAndDropsTheOnesAlreadyQueued) {
  REQUIRE_TEST_NETWORK();
  auto first = std::make_unique<RecordingSocket>();
  ASSERT_TRUE(first->Create(0, SOCK_DGRAM, FD_READ, nullptr));
  // Kept to show that the next socket gets the same descriptor number.
  const SOCKET descriptor = first->m_hSocket;
  ASSERT_TRUE(testsupport::SendDatagramsFromLan(localPort(*first), 1));
  // WaitForMessage only waits and dispatches nothing, so the notification is still queued when
  // Close runs.
  ASSERT_TRUE(win32::WaitForMessage(3000)) << "the notification is queued, not yet dispatched";
  first->Close();
  EXPECT_EQ(first->m_hSocket, INVALID_SOCKET);

  RecordingSocket second; // most likely on the same descriptor
  ASSERT_TRUE(second.Create(0, SOCK_DGRAM, FD_READ, nullptr));
  EXPECT_EQ(second.m_hSocket, descriptor);
  // Pumping dispatches the stale notification, and neither handler may run.
  pumpFor(200ms);
  EXPECT_TRUE(first->received.empty());
  EXPECT_TRUE(second.received.empty()) << "the old notification does not reach the new socket";
  // first stays alive through the pump, so a notification that reached it would show in its
  // received list.
  first.reset();
}

TEST(AsyncSocket, CreateFailsCleanlyOnAnAddressInUse) {
  REQUIRE_TEST_NETWORK();
  CAsyncSocket holder;
  ASSERT_TRUE(holder.Create(0, SOCK_DGRAM, FD_READ, nullptr));
  CAsyncSocket second;
  // The port is already bound by holder, so Create fails and second must be left without a
  // descriptor.
  EXPECT_FALSE(second.Create(localPort(holder), SOCK_DGRAM, FD_READ, nullptr));
  EXPECT_EQ(second.m_hSocket, INVALID_SOCKET);
  EXPECT_NE(CAsyncSocket::GetLastError(), 0);
}

// Takes every descriptor that the open-file limit leaves, then starts sockets.
[[noreturn]] void startSocketsWithoutFreeDescriptors() {
  // Lowers both the soft and hard open-file limit so the loop below runs out of descriptors
  // quickly.
  const rlimit limit{64, 64};
  setrlimit(RLIMIT_NOFILE, &limit);
  // dup fails once no descriptor under the limit is free.
  while (dup(0) >= 0) {
  }
  // _Exit ends the child at once without destructors. Exit code 3 marks that AfxSocketInit failed.
  std::_Exit(AfxSocketInit() ? 0 : 3);
}

TEST(SocketInit, SucceedsWhenTheProcessCanOpenASocketAndFailsWhenItCannot) {
  REQUIRE_TEST_NETWORK();
  EXPECT_TRUE(AfxSocketInit());
  // EXPECT_EXIT runs the function in a child, so the lowered limit and the taken descriptors never
  // touch this process.
  EXPECT_EXIT(startSocketsWithoutFreeDescriptors(), testing::ExitedWithCode(3), "");
}

} // namespace
