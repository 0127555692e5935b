/*
 * Keeps one process-wide State behind Nald(), which the NALD entry points below fill as the
 * program calls them and which tests set up, read and reset. Deliver queues a response and, once
 * NALD_Init has recorded a window, posts the notification to it, so the program's later
 * NALD_GetData calls drain the queue oldest first.
 */
#include "fake_nald.h"
#include "reflasher_harness.h"

namespace fake_nald {

State &Nald() {
  static State state;
  return state;
}

void Reset() {
  // Assigning a fresh State also drops the hooks and the log pointer set by AttachLibraryCallLog,
  // so a test sets them again after Reset.
  Nald() = State{};
}

void Deliver(const NALD_RESPONSE &response) {
  Nald().responses.push_back(response);
  // Before any NALD_Init the response is only queued; afterwards the window and message of the
  // latest NALD_Init call receive the notification.
  if (!Nald().initCalls.empty())
    PostMessageA(Nald().initCalls.back().window, Nald().initCalls.back().message,
                 NALD_NOTIFY_RESPONSE, 0);
}

namespace {
void note(const char *call) {
  if (Nald().log != nullptr)
    Nald().log->push_back(call);
}
} // namespace

} // namespace fake_nald

using fake_nald::Nald;

int32_t NALD_Init(const char *identification, HWND window, UINT message, int32_t keyMode) {
  fake_nald::note("NALD_Init");
  Nald().initCalls.push_back(
      {identification != nullptr ? identification : "", window, message, keyMode});
  if (Nald().duringInit)
    Nald().duringInit();
  return Nald().initResult;
}

int32_t NALD_SendData(const NALD_REQUEST *request) {
  fake_nald::note("NALD_SendData");
  Nald().requests.push_back(*request);
  if (Nald().onSend)
    Nald().onSend(*request);
  return NALD_OK;
}

int32_t NALD_GetData(NALD_RESPONSE *response) {
  fake_nald::note("NALD_GetData");
  ++Nald().getDataCalls;
  if (Nald().responses.empty())
    return NALD_ERR_NO_RESPONSE;
  *response = Nald().responses.front();
  Nald().responses.pop_front();
  return NALD_OK;
}

int32_t NALD_Terminate(void) {
  fake_nald::note("NALD_Terminate");
  ++Nald().terminateCalls;
  return NALD_OK;
}

void testing_support::AttachLibraryCallLog(std::vector<std::string> *log) {
  Nald().log = log;
}
