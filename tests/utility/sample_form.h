// A form class for the tests of the form-description reader: published fields
// and handlers of several event types.
#pragma once

#include <QObject>

#include <vcl.h>

#include "indy/id_trivial_ftp.h"

#include <string>
#include <vector>

class TSampleForm : public TForm {
  Q_OBJECT
  Q_PROPERTY(TButton *btGo MEMBER btGo)
  Q_PROPERTY(TLabel *lbTitle MEMBER lbTitle)

public:
  // Made without a description; the tests read one into it.
  explicit TSampleForm(TComponent *Owner) : TForm(Owner, 0) {}

  TButton *btGo = nullptr;
  TLabel *lbTitle = nullptr;

  Q_INVOKABLE void btGoClick(TObject *Sender) { calls.push_back("btGoClick " + name(Sender)); }
  Q_INVOKABLE void SampleCreate(TObject *Sender) {
    calls.push_back("SampleCreate " + name(Sender));
  }
  Q_INVOKABLE void TakesNothing() { calls.push_back("TakesNothing"); }
  // Reads the form's own fields and controls: they must still be whole.
  Q_INVOKABLE void SampleDestroy(TObject *) {
    destroyed.push_back(std::to_string(calls.size()) + " " + btGo->Caption.get().str());
  }
  Q_INVOKABLE void ftpWork(TObject *, TWorkMode mode, int count) {
    calls.push_back("ftpWork " + std::to_string(mode) + " " + std::to_string(count));
  }

  std::vector<std::string> calls;
  static inline std::vector<std::string> destroyed;

private:
  static std::string name(TObject *sender) {
    auto *component = qobject_cast<TComponent *>(sender);
    return component != nullptr ? component->Name.get().str() : "?";
  }
};

// A form whose class has no stored description.
class TUndescribedForm : public TForm {
  Q_OBJECT
public:
  explicit TUndescribedForm(TComponent *Owner) : TForm(Owner) {}
};
