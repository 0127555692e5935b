/* How a C program drives libnald.so: a message-only window receives the
 * library's notification, the program broadcasts a discovery request, dispatches
 * window messages for a second and lists the devices that answered.
 *
 * The build makes it as build/bin/drive_nald (linked with libnald.so and the
 * window-message stand-in libwin32.so). Output: one line per device,
 * "192.168.1.225 00:11:22:33:44:55 HX300", then the number found. */
#define _POSIX_C_SOURCE 200809L /* nanosleep */

#include <nald.h>
#include <windows.h>

#include <stdio.h>
#include <string.h>
#include <time.h>

#define WM_NALD_NOTIFY (WM_USER + 701)

static int devicesFound;

static void printDevice(const NALD_RESPONSE *response) {
  const uint8_t *mac = response->DeviceMac;
  printf("%s %02x:%02x:%02x:%02x:%02x:%02x %.32s\n", response->SourceIp, mac[0], mac[1], mac[2],
         mac[3], mac[4], mac[5], response->DevicePart.Config.DeviceName);
  ++devicesFound;
}

/* The library sends WM_NALD_NOTIFY with wParam 1 once per record it has queued;
 * the record can be taken at once. wParam -7 (posted) reports a failed receive. */
static LRESULT CALLBACK NotifyWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NALD_NOTIFY) {
    if ((INT_PTR)wParam == NALD_NOTIFY_RESPONSE) {
      NALD_RESPONSE response;
      if (NALD_GetData(&response) == NALD_OK && response.Protocol == APDP)
        printDevice(&response);
    } else if ((INT_PTR)wParam == NALD_NOTIFY_RECEIVE_ERROR) {
      fprintf(stderr, "a receive failed\n");
    }
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

/* Dispatches window messages for `milliseconds`: the library's socket is served
 * by the same message loop. */
static void pumpMessages(DWORD milliseconds) {
  const DWORD start = GetTickCount();
  MSG msg;
  while (GetTickCount() - start < milliseconds) {
    while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    const struct timespec pause = {0, 5 * 1000 * 1000};
    nanosleep(&pause, NULL);
  }
}

int main(void) {
  WNDCLASSA windowClass;
  memset(&windowClass, 0, sizeof windowClass);
  windowClass.lpfnWndProc = NotifyWindowProc;
  windowClass.lpszClassName = "DriveNald";
  if (RegisterClassA(&windowClass) == 0)
    return 1;
  HWND window = CreateWindowExA(0, "DriveNald", "", 0, 0, 0, 0, 0, HWND_MESSAGE, NULL, NULL, NULL);
  if (window == NULL)
    return 1;

  /* Key mode 2, as the upgrade utility uses it. */
  int32_t result = NALD_Init("drive_nald", window, WM_NALD_NOTIFY, 2);
  if (result != NALD_OK) {
    fprintf(stderr, "NALD_Init failed: %d\n", (int)result);
    return 1;
  }

  NALD_REQUEST discovery;
  memset(&discovery, 0, sizeof discovery);
  discovery.Protocol = APDP;
  discovery.Operation = 0;
  result = NALD_SendData(&discovery);
  if (result != NALD_OK)
    fprintf(stderr, "NALD_SendData failed: %d\n", (int)result);
  else
    pumpMessages(1000);

  NALD_Terminate();
  DestroyWindow(window);
  printf("%d device(s) found\n", devicesFound);
  return 0;
}
