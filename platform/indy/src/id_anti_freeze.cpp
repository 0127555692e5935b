#include "indy/id_anti_freeze.h"

#include "vcl/forms.h"
#include "vcl/registry.h"

#include <windows.h>

#include <algorithm>
#include <vector>

namespace {

const bool registered = vcl::RegisterClass<TIdAntiFreeze>();

// Every anti-freeze alive, the newest last: that one is in charge.
std::vector<TIdAntiFreeze *> &instances() {
  static std::vector<TIdAntiFreeze *> list;
  return list;
}

} // namespace

TIdAntiFreeze::TIdAntiFreeze(TComponent *AOwner) : TComponent(AOwner) {
  instances().push_back(this);
}

TIdAntiFreeze::~TIdAntiFreeze() {
  std::erase(instances(), this);
}

TIdAntiFreeze *TIdAntiFreeze::ActiveInstance() {
  const auto &list = instances();
  if (list.empty() || !list.back()->GetActive())
    return nullptr;
  return list.back();
}

void TIdAntiFreeze::DoProcess(bool AIdle) {
  TIdAntiFreeze *antiFreeze = ActiveInstance();
  if (antiFreeze != nullptr && (AIdle || !antiFreeze->GetOnlyWhenIdle()))
    antiFreeze->Process();
}

void TIdAntiFreeze::Process() {
  if (Application != nullptr) {
    Application->ProcessMessages();
    return;
  }
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The queue hands out the quit request only once nothing else waits, so
      // everything else has been dispatched; leave it for the program's loop.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}
