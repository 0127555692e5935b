// Read notifications of a socket, delivered through the message queue, with a
// datagram that comes from the LAN namespace of the private test network.
#include <winsock2.h>

#include "testnet.h"
#include "win32/event_source.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Message number the socket notifications are posted with. WM_USER + 77 lies in the range that
// Windows leaves to an application's own messages.
constexpr UINT kSocketMessage = WM_USER + 77;
// Every wParam that arrived with kSocketMessage, in arrival order. The test counts notifications
// by its size, and it is global because the window procedure has nowhere else to put them.
std::vector<WPARAM> notifications;

// Records each socket message and checks that it announces read readiness. Every other message
// goes to the default procedure.
LRESULT CALLBACK SocketWindowProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == kSocketMessage) {
    EXPECT_EQ(WSAGETSELECTEVENT(lParam), FD_READ);
    // wParam carries the socket handle, so the test compares entries against s.
    notifications.push_back(wParam);
    return 0;
  }
  return DefWindowProcA(hWnd, msg, wParam, lParam);
}

// Dispatches messages for about ms milliseconds, so that notifications posted in that time reach
// SocketWindowProc.
void pumpFor(int ms) {
  DWORD start = GetTickCount();
  MSG msg;
  // Unsigned subtraction keeps the elapsed time right even if the tick count wraps during the
  // loop.
  while (GetTickCount() - start < static_cast<DWORD>(ms)) {
    // A message is removed and dispatched only when win32::WaitForMessage(20) returns true.
    // Otherwise the loop just checks the clock again.
    if (win32::WaitForMessage(20) && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
      DispatchMessageA(&msg);
  }
}

TEST(SocketNotification, ADatagramFromTheLanReachesTheWindowOncePerReadiness) {
  REQUIRE_TEST_NETWORK();
  WNDCLASSA wc{};
  wc.lpfnWndProc = SocketWindowProc;
  wc.lpszClassName = "SocketTestWindow";
  ASSERT_NE(RegisterClassA(&wc), 0);
  // HWND_MESSAGE makes a message-only window. It is never shown, but posted messages still reach
  // its procedure.
  HWND hwnd = CreateWindowExA(0, "SocketTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              nullptr, nullptr);
  ASSERT_NE(hwnd, nullptr);

  const testsupport::BoundUdpSocket bound = testsupport::OpenUdpSocketOnAnyPort();
  ASSERT_GE(bound.fd, 0);
  const SOCKET s = bound.fd;
  // From here on, read readiness on s is posted to hwnd as kSocketMessage with FD_READ.
  ASSERT_EQ(WSAAsyncSelect(s, hwnd, kSocketMessage, FD_READ), 0);

  ASSERT_TRUE(testsupport::SendDatagramsFromLan(bound.port, 2));
  pumpFor(300);
  // Two datagrams are waiting, yet only one notification arrives. WSAAsyncSelect posts another
  // FD_READ only after a receive.
  ASSERT_EQ(notifications, std::vector<WPARAM>{static_cast<WPARAM>(s)})
      << "two datagrams waiting, but one notification until the next receive";

  char buf[64];
  sockaddr_in from{};
  int fromLen = sizeof from;
  int n = WSARecvFromReady(s, buf, sizeof buf, 0, &from, &fromLen);
  // The first datagram is the nine bytes "datagram0", and its sender must be the LAN address given
  // in TESTNET_DEVICE_IP.
  ASSERT_EQ(n, 9);
  EXPECT_EQ(std::string(buf, 9), "datagram0");
  EXPECT_EQ(std::string(inet_ntoa(from.sin_addr)), std::string(getenv("TESTNET_DEVICE_IP")));

  pumpFor(200);
  ASSERT_EQ(notifications.size(), 2u) << "the receive re-armed; the second datagram is announced";
  ASSERT_EQ(WSARecvFromReady(s, buf, sizeof buf, 0, nullptr, nullptr), 9);
  pumpFor(200);
  EXPECT_EQ(notifications.size(), 2u) << "nothing left to read, nothing announced";

  // A datagram longer than the buffer: the receive fails with WSAEMSGSIZE and the
  // buffer holds the datagram's first bytes.
  ASSERT_TRUE(testsupport::SendDatagramsFromLan(bound.port, 1));
  pumpFor(200);
  // Receiving the second datagram re-armed FD_READ, so this new datagram brings the third
  // notification.
  ASSERT_EQ(notifications.size(), 3u);
  char small[4];
  EXPECT_EQ(WSARecvFromReady(s, small, sizeof small, 0, nullptr, nullptr), SOCKET_ERROR);
  EXPECT_EQ(WSAGetLastError(), WSAEMSGSIZE);
  // All four bytes of the small buffer are filled even though the receive reports an error.
  EXPECT_EQ(std::string(small, 4), "data");

  // After WSAAsyncSelect(…, 0) and closesocket nothing more is announced.
  ASSERT_EQ(closesocket(s), 0);
  pumpFor(100);
  // The count stays at three: closing the socket posts nothing more.
  EXPECT_EQ(notifications.size(), 3u);
  DestroyWindow(hwnd);
}

} // namespace
