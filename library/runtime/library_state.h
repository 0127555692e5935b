// The library's process-wide state. There is one of it for the library's time in
// the process; nothing is held per caller.
#pragma once

#include "interface_choice.h"
#include "interface_table.h"
#include "response_queue.h"
#include "wire/family_table.h"
#include "wire/key_mode.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

class CNaldSocket;

namespace nald {

struct LibraryState {
  LibraryState();
  ~LibraryState();
  LibraryState(const LibraryState &) = delete;
  LibraryState &operator=(const LibraryState &) = delete;

  // Where WM_NALD_Notify goes, and the key mode; as the last NALD_Init gave them.
  HWND notifyWindow = nullptr;
  UINT notifyMessage = 0;
  KeyMode keyMode = 0;
  // Records waiting for NALD_GetData.
  ResponseQueue responseQueue;
  // The local interfaces; its first row gives the host's hardware address.
  InterfaceTable interfaceTable;
  // The names of the interfaces that NALD_INTERFACE chose at the last NALD_Init;
  // empty: each request is one broadcast by the system's route.
  std::vector<std::string> broadcastInterfaces;
  // The sequence counters and kept request packets of the protocol families.
  FamilyTable families;
  // The socket; the library counts as started while there is one.
  std::unique_ptr<CNaldSocket> socket;
};

} // namespace nald
