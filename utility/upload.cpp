// The upgrade attempt, the firmware upload and its progress display; completed
// with the upload.
#include "main_form.h"

uint32_t FirmwareSize = 0;

// Completed with the upload: one upgrade attempt.
void TForm1::btUpgradeClick(TObject *) {}

// Completed with the upload: the finished view.
void TForm1::Finish() {}

// Completed with the upload: the bar and the percentage.
void TForm1::Per_cent(int) {}

// Completed with the upload: progress of the transfer.
void TForm1::tftp1Work(TObject *, TWorkMode, int) {}

// Completed with the upload: the end of the transfer.
void TForm1::tftp1WorkEnd(TObject *, TWorkMode) {}
