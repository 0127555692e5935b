// A form for the form-reader target, of the class that the utility's description
// (utility/resources/main_form.dfm) is of: TForm1, with a few of its published fields
// (one of each kind of component) and every handler that the description binds, each
// doing nothing. Descriptions derived from the utility's are then read to their end.
#pragma once

#include <QObject>

#include <vcl.h>

#include "indy/id_anti_freeze.h"
#include "indy/id_trivial_ftp.h"

class TForm1 : public TForm {
  Q_OBJECT
  Q_PROPERTY(TImage *Image1 MEMBER Image1)
  Q_PROPERTY(TLabeledEdit *leIP MEMBER leIP)
  Q_PROPERTY(TButton *btUpgrade MEMBER btUpgrade)
  Q_PROPERTY(TMemo *mm1 MEMBER mm1)
  Q_PROPERTY(TIdTrivialFTP *tftp1 MEMBER tftp1)

public:
  // Made without a description: the target reads one into it.
  explicit TForm1(TComponent *Owner) : TForm(Owner, 0) {}

  TImage *Image1 = nullptr;
  TLabeledEdit *leIP = nullptr;
  TButton *btUpgrade = nullptr;
  TMemo *mm1 = nullptr;
  TIdTrivialFTP *tftp1 = nullptr;

  Q_INVOKABLE void FormActivate(TObject *) {}
  Q_INVOKABLE void FormCreate(TObject *) {}
  Q_INVOKABLE void FormDestroy(TObject *) {}
  Q_INVOKABLE void FormShow(TObject *) {}
  Q_INVOKABLE void btUpgradeClick(TObject *) {}
  Q_INVOKABLE void btCancelClick(TObject *) {}
  Q_INVOKABLE void btFinishClick(TObject *) {}
  Q_INVOKABLE void tftp1Work(TObject *, TWorkMode, int) {}
  Q_INVOKABLE void tftp1WorkEnd(TObject *, TWorkMode) {}
};
