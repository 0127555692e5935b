/* The IP helper: the local network adapters, interfaces and their IPv4 addresses.
 * On Linux the tables are built from the kernel's list of interfaces, sorted by
 * interface index. The loopback interface is described as "MS TCP Loopback
 * interface" and point-to-point links as "PPP Adapter.", as the platform does;
 * other interfaces carry their name as description. */
#ifndef WIN32_STANDIN_IPHLPAPI_H
#define WIN32_STANDIN_IPHLPAPI_H

#include "iprtrmib.h"
#include "iptypes.h"
#include "windef.h"
#include "winerror.h"

/* The adapters (the loopback interface is none), in index order, each with its
 * IPv4 addresses (an adapter without one lists 0.0.0.0). With AdapterInfo NULL or
 * *SizePointer too small: sets *SizePointer to the size needed and returns
 * ERROR_BUFFER_OVERFLOW. No adapter at all: ERROR_NO_DATA. */
WIN32_EXTERN_C DWORD WINAPI GetAdaptersInfo(PIP_ADAPTER_INFO AdapterInfo, PULONG SizePointer);

/* The interface table; with bOrder sorted by interface index. With pIfTable NULL
 * or *pdwSize too small: sets *pdwSize to the size needed and returns
 * ERROR_INSUFFICIENT_BUFFER. */
WIN32_EXTERN_C DWORD WINAPI GetIfTable(PMIB_IFTABLE pIfTable, PULONG pdwSize, BOOL bOrder);

/* The table of IPv4 addresses and the interfaces they belong to; with bOrder
 * sorted by address. Sizes as GetIfTable. */
WIN32_EXTERN_C DWORD WINAPI GetIpAddrTable(PMIB_IPADDRTABLE pIpAddrTable, PULONG pdwSize,
                                           BOOL bOrder);

#endif
