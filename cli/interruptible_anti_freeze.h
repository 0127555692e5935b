// The upload's idle processing for a program without a window: the thread's
// messages are processed as TIdAntiFreeze does, then Ctrl-C and SIGTERM end the
// transfer. The exception unwinds through the TFTP client, which closes its
// socket and raises its end of work first.
#pragma once

#include "indy/id_anti_freeze.h"
#include "signals.h"

#include <QObject>

class InterruptibleAntiFreeze : public TIdAntiFreeze {
  Q_OBJECT
public:
  // Each wait slice lasts at most this long, so that a signal is seen at once.
  static constexpr int IdleSliceMs = 50;

  explicit InterruptibleAntiFreeze(TComponent *AOwner) : TIdAntiFreeze(AOwner) {
    IdleTimeOut = IdleSliceMs;
    OnlyWhenIdle = false;
  }

  void Process() override {
    TIdAntiFreeze::Process();
    ThrowIfInterrupted();
  }
};
