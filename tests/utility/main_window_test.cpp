// The main window as it first appears: every control with its class, place,
// size, text, visibility and tab order, the focus, the input view, and the form
// class's published fields and methods.
#include "fake_nald.h"
#include "reflasher_harness.h"
#include "scratch_dir.h"
#include "vcl/ansi_text.h"

#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QStyle>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using testing_support::ReflasherRun;
using testing_support::ScratchDir;

const QColor kPanel(113, 105, 165); // colour 10840433

// Runs the program in a directory with the settings and notes, calls `inspect`
// with the window as it first appears, then clicks Cancel.
void withWindow(const std::function<void(TForm1 &)> &inspect) {
  // Clears responses, init calls and hooks that an earlier test may have left in the fake library.
  fake_nald::Reset();
  ScratchDir dir;
  // The three keys of the Data section feed the IP edit, the firmware path and the version label
  // that the input-view tests expect.
  dir.write("FTPUPG.ini", "[Data]\r\nIP=192.168.1.225\r\nPath=firmware.bin\r\nVer=Ver. 1.3.2\r\n");
  // CRLF lines with one empty line, which the notes memo has to keep as four lines.
  dir.write("note1.txt", "First line\r\nSecond line\r\n\r\nLast line\r\n");
  ReflasherRun program;
  // The lambda runs once with the window as it first appears; closing Form1 then lets run return.
  program.run(dir.path(), [&] {
    inspect(*Form1);
    Form1->Close();
  });
  // The run is expected to show no box at all; a failure to read the settings or notes would add
  // one.
  EXPECT_TRUE(program.boxes.empty());
}

// One row per control of kControls, with -1 and nullptr as the "not checked this way" values given
// beside the fields.
struct ControlRow {
  const char *name;
  const char *className;
  int left, top, width, height; // width -1: sized to its text
  const char *text;             // nullptr: no text of its own
  bool visible;                 // in the input view
  int tabOrder;                 // -1: not a windowed control
};

// Rows in creation order; tftp1 and IdAntiFreeze1 are not controls and have no row. Image2 has
// width 0 and is hidden in the input view, as is btFinish.
const ControlRow kControls[] = {
    {"Image1", "TImage", 0, 0, 434, 292, nullptr, true, -1},
    {"Image2", "TImage", 224, 160, 0, 120, nullptr, false, -1},
    {"lbVer", "TLabel", 328, 272, -1, -1, "Ver. 1.3.2", true, -1},
    {"leIP", "TLabeledEdit", 72, 184, 121, 21, "192.168.1.225", true, 0},
    {"lePW", "TLabeledEdit", 72, 216, 121, 21, "", true, 1},
    {"btUpgrade", "TButton", 32, 248, 65, 25, "Upgrade", true, 2},
    {"btCancel", "TButton", 120, 248, 75, 25, "Cancel", true, 3},
    {"stPer", "TStaticText", 224, 264, 34, 17, "", true, 4},
    {"mm1", "TMemo", 8, 56, 345, 105, nullptr, true, 5},
    {"btFinish", "TButton", 72, 248, 75, 25, "OK", false, 6},
};

// Tries the classes that have a text of their own; a TLabeledEdit passes as a TEdit, since the
// leIP row expects its Text. Any other control gives "", so rows with nullptr skip the text check.
std::string textOf(TControl *control) {
  if (auto *edit = qobject_cast<TEdit *>(control))
    return edit->Text.get().str();
  if (auto *button = qobject_cast<TButton *>(control))
    return button->Caption.get().str();
  if (auto *label = qobject_cast<TLabel *>(control))
    return label->Caption.get().str();
  if (auto *text = qobject_cast<TStaticText *>(control))
    return text->Caption.get().str();
  return "";
}

TEST(MainWindow, HasTheDesignedControlsInTheInputView) {
  withWindow([](TForm1 &form) {
    // The twelve components in creation order.
    std::vector<std::string> created;
    // Twelve components: the ten controls of kControls plus tftp1 and IdAntiFreeze1.
    for (int i = 0; i < form.ComponentCount; ++i)
      created.push_back(form.Components(i)->Name.get().str());
    EXPECT_EQ(created, (std::vector<std::string>{"Image1", "Image2", "lbVer", "leIP", "lePW",
                                                 "btUpgrade", "btCancel", "stPer", "mm1",
                                                 "btFinish", "tftp1", "IdAntiFreeze1"}));

    for (const ControlRow &row : kControls) {
      SCOPED_TRACE(row.name);
      auto *control = qobject_cast<TControl *>(form.FindComponent(row.name));
      ASSERT_NE(control, nullptr);
      EXPECT_EQ(control->ClassName(), row.className);
      EXPECT_EQ(control->Parent.get(), &form);
      int width = row.width, height = row.height;
      // A -1 size is measured from the widget's own font for the row's text, lbVer's "Ver. 1.3.2"
      // for one; the width check keeps a zero measurement from passing unnoticed.
      if (width < 0) {
        const QFontMetrics metrics(control->Widget()->font());
        width = metrics.horizontalAdvance(QString::fromLatin1(row.text));
        height = metrics.height();
        EXPECT_GT(width, 0);
      }
      // Checks both the control's properties and the Qt widget's geometry, so both have to hold
      // the same place.
      EXPECT_EQ(QRect(control->Left, control->Top, control->Width, control->Height),
                QRect(row.left, row.top, width, height));
      EXPECT_EQ(control->Widget()->geometry(), QRect(row.left, row.top, width, height))
          << "the widget shows the control's place";
      if (row.text != nullptr) {
        EXPECT_EQ(textOf(control), row.text);
      }
      EXPECT_EQ(control->Visible.get(), row.visible);
      // isVisible is also false while the form is hidden, so this holds only because the form is
      // shown here.
      EXPECT_EQ(control->Widget()->isVisible(), row.visible);
      auto *windowed = qobject_cast<TWinControl *>(control);
      // Non-windowed controls have no TabOrder and compare as -1, the table's value for them.
      EXPECT_EQ(windowed != nullptr ? windowed->TabOrder.get() : -1, row.tabOrder);
    }
  });
}

TEST(MainWindow, IsTheDesignedWindow) {
  withWindow([](TForm1 &form) {
    EXPECT_EQ(form.Caption.get(), "Tolvane HX300 Utility");
    EXPECT_EQ(form.Widget()->windowTitle(), QStringLiteral("Tolvane HX300 Utility"));
    // Outer 442 by 319 against client 434 by 292: the frame takes 8 pixels across and 27 down.
    EXPECT_EQ(QRect(form.Left, form.Top, form.Width, form.Height), QRect(309, 148, 442, 319));
    EXPECT_EQ(QSize(form.ClientWidth, form.ClientHeight), QSize(434, 292));
    EXPECT_EQ(form.Widget()->size(), QSize(434, 292));
    EXPECT_EQ(form.Color.get(), clBtnFace);
    EXPECT_EQ(form.Font->Name.get(), "MS Sans Serif");
    EXPECT_EQ(form.Font->Height.get(), -11);
    EXPECT_EQ(form.Font->Color.get(), clWindowText);
    // Font.Height -11 becomes a Qt pixel size of 11.
    EXPECT_EQ(form.Widget()->font().pixelSize(), 11);
    EXPECT_EQ(form.Image1->Align.get(), alClient);
    // leIP has tab order 0 in the table.
    EXPECT_EQ(form.ActiveControl.get(), form.leIP) << "the first control in tab order";
    EXPECT_TRUE(form.Widget()->isVisible());
  });
}

TEST(MainWindow, LabelsEditsAndNotesHaveTheirLook) {
  withWindow([](TForm1 &form) {
    for (TLabeledEdit *edit : {form.leIP, form.lePW}) {
      TBoundLabel *label = edit->EditLabel;
      SCOPED_TRACE(label->Caption.get().str());
      // The label ends 3 pixels before the edit: leIP's Left of 72 puts the label's right edge at
      // 69.
      EXPECT_EQ(label->Left + label->Width + 3, edit->Left.get()) << "3 pixels to the left";
      // The label is centred on the edit; the integer division rounds an odd difference of heights
      // down.
      EXPECT_EQ(label->Top.get(), edit->Top + (edit->Height - label->Height) / 2);
      EXPECT_TRUE(label->Widget()->isVisible());
      EXPECT_EQ(label->Widget()->palette().color(QPalette::Window), kPanel);
      EXPECT_EQ(label->Widget()->palette().color(QPalette::WindowText), QColor(Qt::white));
      EXPECT_EQ(label->Widget()->font().pixelSize(), 11);
    }
    EXPECT_EQ(form.leIP->EditLabel->Caption.get(), "IP Address :");
    EXPECT_EQ(form.lePW->EditLabel->Caption.get(), "Password :");

    EXPECT_EQ(form.leIP->PasswordChar.get(), '\0');
    EXPECT_EQ(form.lePW->PasswordChar.get(), '*');
    auto *password = qobject_cast<QLineEdit *>(form.lePW->Widget());
    // PasswordChar '*' has to become Qt's password echo mode and also the style's password
    // character, as the next check asks.
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(
        password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, password),
        '*');
    EXPECT_EQ(form.leIP->MaxLength.get(), 0) << "no length limit";

    EXPECT_TRUE(form.lbVer->Font->Style.get().testFlag(fsBold));
    EXPECT_EQ(form.lbVer->Widget()->palette().color(QPalette::Window), kPanel);
    EXPECT_EQ(form.lbVer->Widget()->palette().color(QPalette::WindowText), QColor(Qt::white));

    auto *percentage = qobject_cast<QLabel *>(form.stPer->Widget());
    EXPECT_TRUE(percentage->alignment().testFlag(Qt::AlignRight));
    // AutoSize false keeps the 34 by 17 size from the table rather than a size measured from the
    // text.
    EXPECT_FALSE(form.stPer->AutoSize.get());
    EXPECT_EQ(percentage->palette().color(QPalette::Window), kPanel);

    auto *notes = qobject_cast<QPlainTextEdit *>(form.mm1->Widget());
    EXPECT_TRUE(form.mm1->ReadOnly.get());
    EXPECT_TRUE(notes->isReadOnly());
    EXPECT_EQ(form.mm1->BorderStyle.get(), bsNone);
    EXPECT_EQ(notes->frameShape(), QFrame::NoFrame);
    EXPECT_EQ(notes->palette().color(QPalette::Base), kPanel);
    EXPECT_EQ(notes->palette().color(QPalette::Text), QColor(Qt::white));
    EXPECT_EQ(form.mm1->Font->Name.get(), "Arial");
    EXPECT_EQ(notes->font().pixelSize(), 12);

    // The windowed controls lie above the pictures and the label.
    const QObjectList stack = form.Widget()->children();
    for (TControl *graphic :
         std::initializer_list<TControl *>{form.Image1, form.Image2, form.lbVer})
      for (TControl *windowed :
           std::initializer_list<TControl *>{form.leIP, form.mm1, form.btFinish, form.stPer})
        EXPECT_LT(stack.indexOf(graphic->Widget()), stack.indexOf(windowed->Widget()))
            << graphic->Name.get().str() << " under " << windowed->Name.get().str();
  });
}

TEST(MainWindow, InputViewShowsTheSettingsAndTheNotes) {
  withWindow([](TForm1 &form) {
    EXPECT_EQ(form.leIP->Text.get(), "192.168.1.225");
    EXPECT_EQ(form.lePW->Text.get(), "");
    EXPECT_EQ(form.lbVer->Caption.get(), "Ver. 1.3.2");
    // The firmware path is read from the Path key of the settings.
    EXPECT_EQ(TForm1TestAccess::FirmwarePath(form), "firmware.bin");
    std::vector<std::string> lines;
    for (int i = 0; i < form.mm1->Lines->Count; ++i)
      lines.push_back(form.mm1->Lines->Strings(i).str());
    // The final CRLF does not add an empty fifth line, while the empty line in the middle is kept.
    EXPECT_EQ(lines, (std::vector<std::string>{"First line", "Second line", "", "Last line"}));
    EXPECT_TRUE(form.btUpgrade->Enabled.get());
    EXPECT_TRUE(form.btCancel->Enabled.get());
    EXPECT_EQ(form.stPer->Caption.get(), "");
    EXPECT_EQ(form.Image2->Width.get(), 0);
  });
}

TEST(MainWindow, NonVisualComponentsHaveTheirSettingsAndEvents) {
  withWindow([](TForm1 &form) {
    EXPECT_EQ(form.tftp1->Port.get(), 69);
    EXPECT_EQ(form.tftp1->ReceiveTimeout.get(), 4000);
    EXPECT_EQ(form.tftp1->RequestedBlockSize.get(), 1024);
    EXPECT_EQ(form.tftp1->TransferMode.get(), tfOctet);
    const QMetaObject &meta = TForm1::staticMetaObject;
    EXPECT_EQ(
        form.tftp1->OnWork,
        TWorkEvent::FromMetaMethod(&form, meta.indexOfMethod("tftp1Work(TObject*,TWorkMode,int)")));
    EXPECT_EQ(form.tftp1->OnWorkEnd,
              TWorkEndEvent::FromMetaMethod(
                  &form, meta.indexOfMethod("tftp1WorkEnd(TObject*,TWorkMode)")));
    EXPECT_FALSE(form.IdAntiFreeze1->OnlyWhenIdle.get());
    EXPECT_TRUE(form.IdAntiFreeze1->Active.get());
    EXPECT_TRUE(form.IdAntiFreeze1->ApplicationHasPriority.get());
    EXPECT_EQ(form.IdAntiFreeze1->IdleTimeOut.get(), 250);
  });
}

TEST(MainWindow, PublishesItsFieldsAndMethodsInTheirOrder) {
  const QMetaObject &meta = TForm1::staticMetaObject;
  std::vector<std::string> fields;
  // Starting at propertyOffset leaves out inherited properties; the order is that of the class's
  // declaration, which differs from creation order, for example Image2 after btCancel and lbVer
  // near the end.
  for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
    fields.push_back(meta.property(i).name());
  EXPECT_EQ(fields, (std::vector<std::string>{"Image1", "leIP", "lePW", "btUpgrade", "btCancel",
                                              "Image2", "stPer", "mm1", "btFinish", "tftp1",
                                              "lbVer", "IdAntiFreeze1"}));
  std::vector<std::string> methods;
  // methodOffset likewise skips inherited methods.
  for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
    methods.push_back(meta.method(i).name().toStdString());
  EXPECT_EQ(methods, (std::vector<std::string>{"btUpgradeClick", "FormActivate", "btCancelClick",
                                               "Finish", "btFinishClick", "FormShow", "Per_cent",
                                               "tftp1Work", "tftp1WorkEnd", "FormCreate",
                                               "OnWM_NALD_Notify", "SearchDevice", "FormDestroy",
                                               "OnAPDPResponse", "OnWDCPResponse"}));
}

TEST(StoredPictures, HaveTheirDesignedKindsAndSizes) {
  withWindow([](TForm1 &form) {
    EXPECT_EQ(form.Image1->Picture->GraphicClassName(), "TJPEGImage");
    EXPECT_EQ(QSize(form.Image1->Picture->Width, form.Image1->Picture->Height), QSize(434, 292));
    EXPECT_EQ(form.Image2->Picture->GraphicClassName(), "TBitmap");
    EXPECT_EQ(QSize(form.Image2->Picture->Width, form.Image2->Picture->Height), QSize(185, 120));
    const QList<QSize> iconSizes = form.Icon->Icon().availableSizes();
    EXPECT_TRUE(iconSizes.contains(QSize(32, 32)));
    EXPECT_TRUE(iconSizes.contains(QSize(16, 16)));
  });
  // The progress bar is a 24-bit bitmap: the bit count of its header.
  QFile bitmap(QStringLiteral(":/forms/progress.bmp"));
  ASSERT_TRUE(bitmap.open(QIODevice::ReadOnly));
  // Thirty bytes reach the 2-byte bit count at offset 28 of a BMP file; only its low byte is
  // checked, which 24 fits in.
  const QByteArray header = bitmap.read(30);
  ASSERT_EQ(header.size(), 30);
  EXPECT_EQ(header.left(2), QByteArray("BM"));
  EXPECT_EQ(static_cast<unsigned char>(header[28]), 24);
}

} // namespace
