// A socket notification that arrives while a message box is open is handled
// before the box closes: the box's loop waits on the sockets through Qt too. The
// datagram comes from the LAN namespace of the private test network.
#include "testnet.h"
#include "vcl/test_seams.h"

#include <winsock2.h>

#include <vcl.h>

#include <QMessageBox>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

constexpr UINT kSocketMessage = WM_USER + 88;
QMessageBox *openBox = nullptr;
bool handledWhileOpen = false;
int notifications = 0;

LRESULT CALLBACK SocketProc(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg != kSocketMessage)
    return DefWindowProcA(hWnd, msg, wParam, lParam);
  ++notifications;
  handledWhileOpen = openBox != nullptr && openBox->isVisible();
  char buffer[64];
  WSARecvFromReady(static_cast<SOCKET>(wParam), buffer, sizeof buffer, 0, nullptr, nullptr);
  if (openBox != nullptr)
    openBox->done(0);
  return 0;
}

TEST(ModalBox, HandlesASocketNotificationBeforeItCloses) {
  REQUIRE_TEST_NETWORK();
  TApplication application;

  WNDCLASSA windowClass{};
  windowClass.lpfnWndProc = SocketProc;
  windowClass.lpszClassName = "BoxSocketTestWindow";
  ASSERT_NE(RegisterClassA(&windowClass), 0);
  HWND window = CreateWindowExA(0, "BoxSocketTestWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                nullptr, nullptr);
  ASSERT_NE(window, nullptr);

  const testsupport::BoundUdpSocket bound = testsupport::OpenUdpSocketOnAnyPort();
  ASSERT_GE(bound.fd, 0);
  const SOCKET s = bound.fd;
  ASSERT_EQ(WSAAsyncSelect(s, window, kSocketMessage, FD_READ), 0);

  vcl::SetMessageBoxObserver([&](QMessageBox &box) {
    openBox = &box;
    // If the notification never comes, close the box so that the test ends.
    QTimer::singleShot(20000, &box, [&box] { box.done(0); });
    EXPECT_TRUE(testsupport::SendDatagramsFromLan(bound.port, 1));
  });
  ShowMessage("Invalid Password !");
  vcl::SetMessageBoxObserver(nullptr);
  openBox = nullptr;

  EXPECT_EQ(notifications, 1);
  EXPECT_TRUE(handledWhileOpen) << "the notification was handled while the box was open";
  closesocket(s);
  DestroyWindow(window);
}

} // namespace
