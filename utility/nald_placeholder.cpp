// Stands in for libnald.so while the library is not part of the build: the
// library cannot be started, so the utility ends as it does when NALD_Init fails.
#include "nald.h"

int32_t NALD_Init(const char *, HWND, UINT, int32_t) {
  return NALD_ERR_SOCKET;
}
int32_t NALD_SendData(const NALD_REQUEST *) {
  return NALD_ERR_SOCKET;
}
int32_t NALD_GetData(NALD_RESPONSE *) {
  return NALD_ERR_NO_RESPONSE;
}
int32_t NALD_Terminate(void) {
  return NALD_OK;
}
