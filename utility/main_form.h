// Reflasher's main window, TForm1, and the values that the whole utility shares.
//
// The window's controls, their settings and the binding of their events to the
// published methods below come from the form description
// utility/resources/main_form.dfm, read when the form is made.
#pragma once

#include <QObject>

#include <vcl.h>

#include "indy/id_anti_freeze.h"
#include "indy/id_trivial_ftp.h"
#include "nald.h"

#include <cstdint>

// The library's notification message: the first user message number plus 701.
constexpr UINT WM_NALD_Notify = WM_USER + 701;

class TForm1 : public TForm {
  Q_OBJECT
  // Published fields, filled from the form description by name.
  Q_PROPERTY(TImage *Image1 MEMBER Image1)
  Q_PROPERTY(TLabeledEdit *leIP MEMBER leIP)
  Q_PROPERTY(TLabeledEdit *lePW MEMBER lePW)
  Q_PROPERTY(TButton *btUpgrade MEMBER btUpgrade)
  Q_PROPERTY(TButton *btCancel MEMBER btCancel)
  Q_PROPERTY(TImage *Image2 MEMBER Image2)
  Q_PROPERTY(TStaticText *stPer MEMBER stPer)
  Q_PROPERTY(TMemo *mm1 MEMBER mm1)
  Q_PROPERTY(TButton *btFinish MEMBER btFinish)
  Q_PROPERTY(TIdTrivialFTP *tftp1 MEMBER tftp1)
  Q_PROPERTY(TLabel *lbVer MEMBER lbVer)
  Q_PROPERTY(TIdAntiFreeze *IdAntiFreeze1 MEMBER IdAntiFreeze1)

public:                                   // published
  TImage *Image1 = nullptr;               // background picture filling the window
  TLabeledEdit *leIP = nullptr;           // IP address of the device
  TLabeledEdit *lePW = nullptr;           // administrator password of the device
  TButton *btUpgrade = nullptr;           // starts an upgrade attempt
  TButton *btCancel = nullptr;            // closes the window
  TImage *Image2 = nullptr;               // progress bar
  TStaticText *stPer = nullptr;           // progress percentage
  TMemo *mm1 = nullptr;                   // notes, filled from the note files
  TButton *btFinish = nullptr;            // "OK" of the finished view
  TIdTrivialFTP *tftp1 = nullptr;         // TFTP client
  TLabel *lbVer = nullptr;                // version text
  TIdAntiFreeze *IdAntiFreeze1 = nullptr; // keeps the window answering during network waits

  Q_INVOKABLE void btUpgradeClick(TObject *Sender);
  Q_INVOKABLE void FormActivate(TObject *Sender);
  Q_INVOKABLE void btCancelClick(TObject *Sender);
  Q_INVOKABLE void Finish();
  Q_INVOKABLE void btFinishClick(TObject *Sender);
  Q_INVOKABLE void FormShow(TObject *Sender);
  Q_INVOKABLE void Per_cent(int n);
  Q_INVOKABLE void tftp1Work(TObject *Sender, TWorkMode AWorkMode, int AWorkCount);
  Q_INVOKABLE void tftp1WorkEnd(TObject *Sender, TWorkMode AWorkMode);
  Q_INVOKABLE void FormCreate(TObject *Sender);
  Q_INVOKABLE void OnWM_NALD_Notify(TMessage &Message);
  Q_INVOKABLE int SearchDevice();
  Q_INVOKABLE void FormDestroy(TObject *Sender);
  Q_INVOKABLE void OnAPDPResponse(NALD_RESPONSE *Response);
  Q_INVOKABLE void OnWDCPResponse(NALD_RESPONSE *Response);

private:
  AnsiString FirmwarePath; // the firmware image, from the settings file

  friend struct TForm1TestAccess;

public:
  Q_INVOKABLE explicit TForm1(TComponent *Owner);

protected:
  void WndProc(TMessage &Message) override;
};

extern TForm1 *Form1;

// The settings file: FTPUPG.ini in the current directory, named from the whole
// directory name.
AnsiString SettingsPath();

// Values of the whole utility; all start at zero.
extern NALD_RESPONSE ResponseBuffer; // the record taken last from the library
extern int32_t DeviceFound;          // a discovery reply came from the typed address
extern int32_t PasswordAccepted;     // the device accepted the password
extern uint32_t FirmwareSize;        // size of the firmware image of the current attempt
