// TIdAntiFreeze: keeps the application answering while the network components
// wait. Its settings exist so that a form can hold one.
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
  Q_INVOKABLE explicit TIdAntiFreeze(TComponent *AOwner) : TComponent(AOwner) {}

  // Active True, ApplicationHasPriority True, IdleTimeOut 250 ms, OnlyWhenIdle True.
  vcl::Property<bool, &TIdAntiFreeze::GetActive, &TIdAntiFreeze::SetActive> Active{this};
  vcl::Property<bool, &TIdAntiFreeze::GetApplicationHasPriority,
                &TIdAntiFreeze::SetApplicationHasPriority>
      ApplicationHasPriority{this};
  vcl::Property<int, &TIdAntiFreeze::GetIdleTimeOut, &TIdAntiFreeze::SetIdleTimeOut> IdleTimeOut{
      this};
  vcl::Property<bool, &TIdAntiFreeze::GetOnlyWhenIdle, &TIdAntiFreeze::SetOnlyWhenIdle>
      OnlyWhenIdle{this};

private:
  bool active_ = true;
  bool applicationHasPriority_ = true;
  int idleTimeOut_ = 250;
  bool onlyWhenIdle_ = true;
};
