/* The part of Windows Sockets that sits on the window messages: read notifications
 * of a socket posted to a window (WSAAsyncSelect), and closing a socket. Sockets are
 * the system's descriptors; the BSD calls themselves come from the C library. */
#ifndef WIN32_STANDIN_WINSOCK2_H
#define WIN32_STANDIN_WINSOCK2_H

#include "windows.h"

/* The socket address records and the IPv4 text and byte-order conversions
 * (inet_addr, inet_ntoa, htons, htonl, ntohs, ntohl) are the C library's, which
 * behave as the platform's. */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

typedef struct sockaddr SOCKADDR, *LPSOCKADDR;
typedef struct sockaddr_in SOCKADDR_IN, *LPSOCKADDR_IN;

typedef int SOCKET;
#define INVALID_SOCKET (-1)
#define SOCKET_ERROR (-1)

#define FD_READ 0x01
#define FD_WRITE 0x02

#define WSAEACCES 10013L
#define WSAEINVAL 10022L
#define WSAEMFILE 10024L
#define WSAEWOULDBLOCK 10035L
#define WSAENOTSOCK 10038L
#define WSAEMSGSIZE 10040L
#define WSAENETUNREACH 10051L
#define WSAENOBUFS 10055L
#define WSAECONNRESET 10054L
#define WSAEHOSTUNREACH 10065L

#define WSAMAKESELECTREPLY(event, error) ((LONG)MAKELONG(event, error))
#define WSAGETSELECTEVENT(lParam) LOWORD(lParam)
#define WSAGETSELECTERROR(lParam) HIWORD(lParam)

/* Posts wMsg to hWnd (wParam: the socket, lParam: WSAMAKESELECTREPLY(FD_READ, 0))
 * once when the socket becomes readable. The notification is re-armed by the next
 * receive on the socket (WSARecvFromReady); lEvent 0 cancels. */
WIN32_EXTERN_C int WINAPI WSAAsyncSelect(SOCKET s, HWND hWnd, UINT wMsg, long lEvent);
/* recvfrom() that also re-arms the socket's read notification, as a receive does on
 * the platform. */
WIN32_EXTERN_C int WINAPI WSARecvFromReady(SOCKET s, char *buf, int len, int flags, void *from,
                                           int *fromlen);
WIN32_EXTERN_C int WINAPI closesocket(SOCKET s);
/* The calling thread's last Windows Sockets error (the thread's last error). */
WIN32_EXTERN_C int WINAPI WSAGetLastError(void);
WIN32_EXTERN_C void WINAPI WSASetLastError(int iError);

#endif
