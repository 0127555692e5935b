// The asynchronous socket: a datagram or stream socket whose read readiness
// reaches OnReceive through a hidden message-only window of its own, on the
// thread that created it.
#include <afxsock.h>

#include "mfc/test_seams.h"
#include "win32/wsa_error.h"

#include <atomic>
#include <cerrno>
#include <mutex>

namespace {

// The hidden window's notification message.
constexpr UINT WM_SOCKET_NOTIFY = 0x0373;
constexpr const char *kNotifyWindowClass = "AfxSocketNotifyWindow";

// Nonzero while tests force a SendTo error through mfc::SetSendToError; it is atomic so that
// setting it on one thread and reading it in SendTo on another does not race.
std::atomic<int> forcedSendToError{0};

LRESULT CALLBACK SocketNotifyWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_SOCKET_NOTIFY)
    return DefWindowProcA(hWnd, message, wParam, lParam);
  // The window's user data holds its socket (set by Create, cleared by Close).
  auto *socket = reinterpret_cast<CAsyncSocket *>( // NOLINT(performance-no-int-to-ptr)
      GetWindowLongPtrA(hWnd, GWLP_USERDATA));
  // Close clears the user data before it destroys the window, so a notification handled after
  // Close finds no socket and is dropped.
  if (socket != nullptr)
    socket->DispatchNotification(wParam, lParam);
  return 0;
}

// Registers the notify window class once per process and keeps the result, so a failed
// registration makes every later Create fail as well; a class that is already registered counts as
// success.
bool registerNotifyWindowClass() {
  static std::once_flag once;
  static bool registered = false;
  std::call_once(once, [] {
    WNDCLASSA wc{};
    wc.lpfnWndProc = SocketNotifyWindowProc;
    wc.lpszClassName = kNotifyWindowClass;
    registered = RegisterClassA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  });
  return registered;
}

// Turns the current errno into the thread's Windows Sockets error and returns SOCKET_ERROR, so
// callers can return its result directly; it must run before anything else can change errno.
int failWithErrno() {
  WSASetLastError(win32::WsaErrorFromErrno(errno));
  return SOCKET_ERROR;
}

} // namespace

namespace mfc {

void SetSendToError(int wsaError) {
  forcedSendToError = wsaError;
}

} // namespace mfc

CAsyncSocket::CAsyncSocket() = default;

// Calls this class's own Close, because the derived parts of the object are already gone here.
CAsyncSocket::~CAsyncSocket() {
  if (m_hSocket != INVALID_SOCKET)
    CAsyncSocket::Close();
}

// Opens the socket, creates its notify window, links the two, selects lEvent and binds;
// lpszSocketAddress may be null for any local address. Each failure closes whatever was already
// made and leaves a Windows Sockets error for GetLastError.
BOOL CAsyncSocket::Create(UINT nSocketPort, int nSocketType, long lEvent,
                          LPCTSTR lpszSocketAddress) {
  m_hSocket = ::socket(AF_INET, nSocketType | SOCK_CLOEXEC, 0);
  if (m_hSocket == INVALID_SOCKET) {
    failWithErrno();
    return FALSE;
  }
  // Recorded so that later notifications run OnReceive in this module's state, whichever module is
  // current when they arrive.
  m_pModuleState = AfxGetModuleState();
  if (!registerNotifyWindowClass()) {
    Close();
    // A failure to make the window has no socket error of its own, so it is reported as
    // WSAENOBUFS.
    WSASetLastError(WSAENOBUFS);
    return FALSE;
  }
  // HWND_MESSAGE as the parent makes a message-only window that is never shown and only receives
  // the socket's notifications.
  m_hNotifyWnd = CreateWindowExA(0, kNotifyWindowClass, "", 0, 0, 0, 0, 0,
                                 HWND_MESSAGE, // NOLINT(performance-no-int-to-ptr): a handle value
                                 nullptr, nullptr, nullptr);
  if (m_hNotifyWnd == nullptr) {
    Close();
    WSASetLastError(WSAENOBUFS);
    return FALSE;
  }
  // Set before events are selected, so that even the first notification finds its socket.
  SetWindowLongPtrA(m_hNotifyWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  if (WSAAsyncSelect(m_hSocket, m_hNotifyWnd, WM_SOCKET_NOTIFY, lEvent) == SOCKET_ERROR) {
    // Close may change the last error, so the error is saved first and set again afterwards.
    const int error = WSAGetLastError();
    Close();
    WSASetLastError(error);
    return FALSE;
  }
  SOCKADDR_IN local{};
  local.sin_family = AF_INET;
  // htons stores the port in network byte order, and port 0 lets the system choose a free port.
  local.sin_port = htons(static_cast<u_short>(nSocketPort));
  local.sin_addr.s_addr = lpszSocketAddress != nullptr ? inet_addr(lpszSocketAddress) : INADDR_ANY;
  if (::bind(m_hSocket, reinterpret_cast<const SOCKADDR *>(&local), sizeof local) != 0) {
    failWithErrno();
    // failWithErrno stores the bind error, and it is read back here so that it survives Close.
    const int error = WSAGetLastError();
    Close();
    WSASetLastError(error);
    return FALSE;
  }
  return TRUE;
}

BOOL CAsyncSocket::SetSockOpt(int nOptionName, const void *lpOptionValue, int nOptionLen,
                              int nLevel) {
  if (::setsockopt(m_hSocket, nLevel, nOptionName, lpOptionValue,
                   static_cast<socklen_t>(nOptionLen)) != 0) {
    failWithErrno();
    return FALSE;
  }
  return TRUE;
}

BOOL CAsyncSocket::GetSockOpt(int nOptionName, void *lpOptionValue, int *lpOptionLen, int nLevel) {
  // A null lpOptionLen passes a length of 0, and nothing is written back to it.
  socklen_t length = lpOptionLen != nullptr ? static_cast<socklen_t>(*lpOptionLen) : 0;
  if (::getsockopt(m_hSocket, nLevel, nOptionName, lpOptionValue, &length) != 0) {
    failWithErrno();
    return FALSE;
  }
  if (lpOptionLen != nullptr)
    *lpOptionLen = static_cast<int>(length);
  return TRUE;
}

// Returns the number of bytes sent or SOCKET_ERROR. MSG_DONTWAIT keeps a full buffer from blocking
// the caller, and MSG_NOSIGNAL stops a closed stream peer from raising SIGPIPE.
int CAsyncSocket::SendTo(const void *lpBuf, int nBufLen, const SOCKADDR *lpSockAddr,
                         int nSockAddrLen, int nFlags) {
  // A forced error takes precedence over the real send, and no bytes go out.
  if (const int forced = forcedSendToError.load(); forced != 0) {
    WSASetLastError(forced);
    return SOCKET_ERROR;
  }
  const ssize_t sent =
      ::sendto(m_hSocket, lpBuf, static_cast<size_t>(nBufLen), nFlags | MSG_DONTWAIT | MSG_NOSIGNAL,
               lpSockAddr, static_cast<socklen_t>(nSockAddrLen));
  return sent < 0 ? failWithErrno() : static_cast<int>(sent);
}

int CAsyncSocket::ReceiveFrom(void *lpBuf, int nBufLen, SOCKADDR *lpSockAddr, int *lpSockAddrLen,
                              int nFlags) {
  return WSARecvFromReady(m_hSocket, static_cast<char *>(lpBuf), nBufLen, nFlags, lpSockAddr,
                          lpSockAddrLen);
}

// Receive is ReceiveFrom without a sender address.
int CAsyncSocket::Receive(void *lpBuf, int nBufLen, int nFlags) {
  return WSARecvFromReady(m_hSocket, static_cast<char *>(lpBuf), nBufLen, nFlags, nullptr, nullptr);
}

int CAsyncSocket::Send(const void *lpBuf, int nBufLen, int nFlags) {
  const ssize_t sent =
      ::send(m_hSocket, lpBuf, static_cast<size_t>(nBufLen), nFlags | MSG_DONTWAIT | MSG_NOSIGNAL);
  return sent < 0 ? failWithErrno() : static_cast<int>(sent);
}

// Each resource is reset after it is released, so a second Close, or the destructor after Close,
// does nothing more.
void CAsyncSocket::Close() {
  if (m_hSocket != INVALID_SOCKET) {
    closesocket(m_hSocket); // also ends its notifications
    m_hSocket = INVALID_SOCKET;
  }
  if (m_hNotifyWnd != nullptr) {
    // Destroying the window drops notifications still queued for it, so none
    // reaches a later socket that gets the same descriptor.
    HWND window = m_hNotifyWnd;
    m_hNotifyWnd = nullptr;
    // Clearing the user data first means that a notification handled while the window is being
    // destroyed finds no socket.
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    DestroyWindow(window);
  }
}

// By default read readiness is ignored; the argument is the error code carried by the
// notification.
void CAsyncSocket::OnReceive(int) {}

// Reads the calling thread's last Windows Sockets error, which the failing methods here set.
int CAsyncSocket::GetLastError() {
  return WSAGetLastError();
}

// Drops notifications for any other descriptor, such as a stale one left by an earlier socket, and
// events without FD_READ, so only read readiness reaches OnReceive.
void CAsyncSocket::DispatchNotification(WPARAM wParam, LPARAM lParam) {
  if (static_cast<SOCKET>(wParam) != m_hSocket || (WSAGETSELECTEVENT(lParam) & FD_READ) == 0)
    return;
  // The handler runs in the module that created the socket.
  AFX_MAINTAIN_STATE2 state(m_pModuleState);
  OnReceive(WSAGETSELECTERROR(lParam));
}
