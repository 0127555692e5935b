// The upgrade attempt, the firmware upload and its progress display.
#include "core/attempt.h"
#include "core/device_requests.h"
#include "core/message_pump.h"
#include "core/upload_share.h"
#include "indy/id_exceptions.h"
#include "main_form.h"

#include <windows.h>

uint32_t FirmwareSize = 0;

namespace {
constexpr const char *EmptyImageMessage = "Error";
constexpr const char *FinishedViewNotes = "note2.txt";
constexpr int ProgressBarWidth = 185; // the progress bitmap's width in pixels
constexpr const char *CompleteText = "100%";
} // namespace

// One upgrade attempt: forget the device's old hardware address, measure the
// image, find the device and have it check the password during a 500 ms wait,
// then write the image to it by TFTP.
void TForm1::btUpgradeClick(TObject *) {
  if (!PasswordFits(lePW->Text.get().str())) {
    ShowMessage(PasswordTooLongMessage);
    return;
  }

  DeleteArpEntry(leIP->Text.get().str());

  // A file that cannot be opened measures 4294967295 bytes; the upload then
  // reports it when it opens the file.
  HANDLE image = CreateFileA(FirmwarePath.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  FirmwareSize = GetFileSize(image, nullptr);
  if (FirmwareSize == 0) {
    ShowMessage(EmptyImageMessage);
    CloseHandle(image);
    return;
  }
  CloseHandle(image);

  btUpgrade->Enabled = false;
  tftp1->Host = leIP->Text;
  Image2->Visible = true;

  // Both flags are clear before any reply of this attempt can be handled.
  PasswordAccepted = 0;
  SearchDevice();
  DeviceFound = 0;
  PumpMessages(SearchWaitMs);

  // Only the TFTP client's own failures end the attempt here; any other
  // exception goes to the application's exception box and leaves Upgrade off.
  try {
    if (PasswordAccepted != 0) {
      tftp1->Put(FirmwarePath, RemoteFileName);
    } else {
      if (DeviceFound == 0)
        ShowMessage(NoDeviceMessage);
      btUpgrade->Enabled = true;
    }
  } catch (EIdTFTPException &E) {
    ShowMessage(E.Message);
    btUpgrade->Enabled = true;
  }
}

// The finished view: only "OK" and the notes of note2.txt remain.
void TForm1::Finish() {
  btCancel->Visible = false;
  btUpgrade->Visible = false;
  btFinish->Visible = true;
  leIP->Visible = false;
  lePW->Visible = false;
  mm1->Lines->LoadFromFile(FinishedViewNotes);
}

// Shows n percent: the bar is revealed n % of its width from the left and
// repainted at once, then the text reads "n%".
void TForm1::Per_cent(int n) {
  Image2->Width = BarWidth(n, ProgressBarWidth);
  Image2->Repaint();
  stPer->Caption = IntToStr(n) + "%";
}

// Each data packet of the upload: the share of the image placed in packets so far.
void TForm1::tftp1Work(TObject *, TWorkMode, int AWorkCount) {
  Per_cent(PercentDone(static_cast<std::uint32_t>(AWorkCount), FirmwareSize));
}

// The end of the upload: the finished view, when the whole image went out.
void TForm1::tftp1WorkEnd(TObject *, TWorkMode) {
  if (stPer->Caption.get() == AnsiString(CompleteText))
    Finish();
}
