// A NALD for the utility's tests: it records every call, answers NALD_Init with a
// chosen result and hands out canned response records.
#pragma once

#include "nald.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace fake_nald {

struct InitCall {
  std::string identification;
  HWND window;
  UINT message;
  int32_t keyMode;
};

struct State {
  int32_t initResult = NALD_OK;
  std::function<void()> duringInit; // runs inside NALD_Init, before it returns
  std::vector<InitCall> initCalls;
  std::vector<NALD_REQUEST> requests;  // every NALD_SendData, in order
  std::deque<NALD_RESPONSE> responses; // NALD_GetData hands these out, oldest first
  // Runs inside NALD_SendData after the request is recorded, as a device would
  // see it; a test answers with Deliver().
  std::function<void(const NALD_REQUEST &)> onSend;
  int getDataCalls = 0;
  int terminateCalls = 0;
  std::vector<std::string> *log = nullptr; // when set, each call appends its name
};

State &Nald();
// Back to a NALD that starts and has nothing waiting.
void Reset();

// Queues `response` and posts the notification of a waiting record to the window
// given to NALD_Init, as the library does when a reply arrives.
void Deliver(const NALD_RESPONSE &response);

} // namespace fake_nald
