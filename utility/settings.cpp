// The settings file, FTPUPG.ini, read when the window is shown.
#include "main_form.h"

AnsiString SettingsPath() {
  return GetCurrentDir() + "/FTPUPG.ini";
}

// Reads the device's expected address, the firmware image's path and the
// version text. Missing values take the defaults; nothing is written.
void TForm1::FormShow(TObject *) {
  const TIniFile settings(SettingsPath());
  leIP->Text = settings.ReadString("Data", "IP", "192.168.1.225");
  FirmwarePath = settings.ReadString("Data", "Path", " ");
  lbVer->Caption = settings.ReadString("Data", "Ver", "Ver. 1.3.2");
}
