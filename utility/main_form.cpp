// The main window: construction, the input view and closing.
#include "main_form.h"

TForm1 *Form1 = nullptr;

namespace {
// The notes of the input view, in the current directory.
constexpr const char *InputViewNotes = "note1.txt";
} // namespace

TForm1::TForm1(TComponent *Owner) : TForm(Owner) {}

// Sets up the input view when the window first becomes active: progress bar and
// "OK" hidden, the notes from note1.txt. A missing note file raises the
// file-open error after the first two steps have taken effect.
void TForm1::FormActivate(TObject *) {
  Image2->Visible = false;
  btFinish->Visible = false;
  mm1->Lines->LoadFromFile(InputViewNotes);
}

// "Cancel" and "OK" close the window, which ends the application.
void TForm1::btCancelClick(TObject *) {
  Close();
}

void TForm1::btFinishClick(TObject *) {
  Close();
}
