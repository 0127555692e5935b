// Windows Sockets for the class library: starting the sockets layer, and the
// asynchronous socket whose read notifications arrive through the message loop
// of the thread that created it.
#pragma once

#include <winsock2.h>

#include "afxwin.h"

// The start-up record of Windows Sockets. It is not provided: callers pass NULL.
typedef struct WSAData WSADATA, *LPWSADATA;

// Starts Windows Sockets for the calling module. On Linux: makes the sockets
// layer's notification machinery ready and checks that the process can open an
// IPv4 UDP socket. Returns FALSE when it cannot. lpwsaData is not filled.
BOOL AFXAPI AfxSocketInit(WSADATA *lpwsaData = nullptr);

// A socket whose read readiness calls OnReceive on the thread that created it,
// through a hidden message-only window of its own. Only read notifications
// (FD_READ) are provided.
class CAsyncSocket : public CObject {
public:
  CAsyncSocket();
  ~CAsyncSocket() override;

  SOCKET m_hSocket = INVALID_SOCKET;

  // Opens an IPv4 socket of the given type, asks for the notifications in lEvent
  // and binds it to nSocketPort (0: the system chooses) on lpszSocketAddress
  // (dotted text; NULL: any interface). FALSE on failure (see GetLastError); the
  // object is then closed.
  BOOL Create(UINT nSocketPort = 0, int nSocketType = SOCK_STREAM, long lEvent = FD_READ,
              LPCTSTR lpszSocketAddress = nullptr);
  BOOL SetSockOpt(int nOptionName, const void *lpOptionValue, int nOptionLen,
                  int nLevel = SOL_SOCKET);
  BOOL GetSockOpt(int nOptionName, void *lpOptionValue, int *lpOptionLen, int nLevel = SOL_SOCKET);
  // Sends one datagram without waiting. Returns the bytes sent, or SOCKET_ERROR
  // with the error in GetLastError (WSAEWOULDBLOCK when the send would block).
  int SendTo(const void *lpBuf, int nBufLen, const SOCKADDR *lpSockAddr, int nSockAddrLen,
             int nFlags = 0);
  // Receives one datagram without waiting and re-arms the read notification.
  // Returns its length, or SOCKET_ERROR (WSAEMSGSIZE: longer than the buffer,
  // which holds its first nBufLen bytes).
  int ReceiveFrom(void *lpBuf, int nBufLen, SOCKADDR *lpSockAddr, int *lpSockAddrLen,
                  int nFlags = 0);

  virtual void Close();
  virtual int Receive(void *lpBuf, int nBufLen, int nFlags = 0);
  virtual int Send(const void *lpBuf, int nBufLen, int nFlags = 0);
  // Called when data can be read; nErrorCode 0 or a Windows Sockets error.
  virtual void OnReceive(int nErrorCode);

  static int GetLastError();

  // Used by the hidden window.
  void DispatchNotification(WPARAM wParam, LPARAM lParam);

private:
  HWND m_hNotifyWnd = nullptr;
  AFX_MODULE_STATE *m_pModuleState = nullptr;
};
