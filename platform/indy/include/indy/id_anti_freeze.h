// TIdAntiFreeze: keeps the application answering while the network components
// wait. There is one per process: the one created last is in charge (an older
// one takes over again when it is freed). While one is Active, a network wait is
// cut into slices of at most IdleTimeOut ms, and the application's pending
// messages are processed after each slice that ended without data and, unless
// OnlyWhenIdle, after each datagram too.
//
// Processing stops a transfer only by an exception: a message handler (or a work
// handler of the component) that throws ends the transfer, and the exception
// reaches the caller of the transfer after its end-of-work event. That is how a
// program without a window stops an upload from inside this processing.
#pragma once

#include <QObject>

#include "vcl/classes.h"

class TIdAntiFreeze : public TComponent {
  Q_OBJECT
  Q_PROPERTY(bool Active READ GetActive WRITE SetActive)
  Q_PROPERTY(
      bool ApplicationHasPriority READ GetApplicationHasPriority WRITE SetApplicationHasPriority)
  Q_PROPERTY(int IdleTimeOut READ GetIdleTimeOut WRITE SetIdleTimeOut)
  Q_PROPERTY(bool OnlyWhenIdle READ GetOnlyWhenIdle WRITE SetOnlyWhenIdle)

  bool GetActive() const { return active_; }
  void SetActive(bool Value) { active_ = Value; }
  bool GetApplicationHasPriority() const { return applicationHasPriority_; }
  void SetApplicationHasPriority(bool Value) { applicationHasPriority_ = Value; }
  int GetIdleTimeOut() const { return idleTimeOut_; }
  void SetIdleTimeOut(int Value) { idleTimeOut_ = Value; }
  bool GetOnlyWhenIdle() const { return onlyWhenIdle_; }
  void SetOnlyWhenIdle(bool Value) { onlyWhenIdle_ = Value; }

public:
  // Becomes the process's anti-freeze.
  Q_INVOKABLE explicit TIdAntiFreeze(TComponent *AOwner);
  ~TIdAntiFreeze() override;

  // Active True, ApplicationHasPriority True (kept for forms; processing is the
  // same either way), IdleTimeOut 250 ms, OnlyWhenIdle True.
  vcl::Property<bool, &TIdAntiFreeze::GetActive, &TIdAntiFreeze::SetActive> Active{this};
  vcl::Property<bool, &TIdAntiFreeze::GetApplicationHasPriority,
                &TIdAntiFreeze::SetApplicationHasPriority>
      ApplicationHasPriority{this};
  vcl::Property<int, &TIdAntiFreeze::GetIdleTimeOut, &TIdAntiFreeze::SetIdleTimeOut> IdleTimeOut{
      this};
  vcl::Property<bool, &TIdAntiFreeze::GetOnlyWhenIdle, &TIdAntiFreeze::SetOnlyWhenIdle>
      OnlyWhenIdle{this};

  // The process's anti-freeze when there is one and it is Active, else null.
  static TIdAntiFreeze *ActiveInstance();
  // Called by a network wait: after a slice that ended without data (AIdle
  // true) or after data arrived (AIdle false). Processes the pending messages
  // when an Active anti-freeze exists and either AIdle or not OnlyWhenIdle.
  static void DoProcess(bool AIdle);

  // Processes every pending message of the application: the application
  // object's ProcessMessages when there is one; otherwise (a program without a
  // window) the thread's queue is emptied with PeekMessageA, TranslateMessage and
  // DispatchMessageA, and a quit request (WM_QUIT) found there is put back for
  // the program's own message loop.
  virtual void Process();

private:
  bool active_ = true;
  bool applicationHasPriority_ = true;
  int idleTimeOut_ = 250;
  bool onlyWhenIdle_ = true;
};
