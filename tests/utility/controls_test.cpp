// The controls of the class-library stand-in: pictures drawn unstretched from the
// left and repainted at once, lines loaded from files, labelled edits, and the
// single-byte texts of the edit boxes.
#include "scratch_dir.h"
#include "vcl/ansi_text.h"

#include <vcl.h>

#include <QEvent>
#include <QLineEdit>
#include <QMetaEnum>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using testing_support::ScratchDir;

// Each test gets a fresh application and a form whose client area is 300 by 200; controls created
// with the form as owner are not deleted by the tests.
class Controls : public ::testing::Test {
protected:
  TApplication application;
  TForm *form = new TForm(&application, 0); // owned by the application

  void SetUp() override {
    form->ClientWidth = 300;
    form->ClientHeight = 200;
  }
};

// Copies each of Count lines in index order as std::string, so a list compares directly with an
// expected vector.
std::vector<std::string> linesOf(TStrings &lines) {
  std::vector<std::string> out;
  for (int i = 0; i < lines.Count; ++i)
    out.push_back(lines.Strings(i).str());
  return out;
}

// A picture whose every column has its own colour.
QImage stripes(int width, int height) {
  // Red is (10·x) mod 256, which repeats only every 128 columns, so columns 0 to 127 all differ: x
  // = 3 gives red 30, green 225; blue varies by row as 20·y mod 256.
  QImage image(width, height, QImage::Format_RGB32);
  for (int x = 0; x < width; ++x)
    for (int y = 0; y < height; ++y)
      image.setPixel(x, y, qRgb(10 * x % 256, 255 - 10 * x % 256, y * 20 % 256));
  return image;
}

TEST_F(Controls, AnImageShowsItsPictureUnstretchedFromTheLeftUpToItsWidth) {
  ScratchDir dir;
  const QImage picture = stripes(20, 10);
  ASSERT_TRUE(picture.save(QString::fromStdString((dir.path() / "bar.bmp").string()), "BMP"));

  auto *image = new TImage(form);
  image->Parent = form;
  // A 5-pixel-wide control on a 20-pixel picture.
  image->SetBounds(30, 40, 5, 10);
  image->Picture->LoadFromFile((dir.path() / "bar.bmp").string());
  EXPECT_EQ(image->Picture->GraphicClassName(), "TBitmap");
  EXPECT_EQ(image->Picture->Width.get(), 20);

  // Width 0 is empty, 5 and 12 crop the picture, 20 matches it, and 25 is wider; only the first
  // min(width, 20) columns are compared, in the top and bottom rows of the 10-row picture, so any
  // stretching would shift colours and fail.
  for (int width : {0, 5, 12, 20, 25}) {
    image->Width = width;
    const QImage shown = image->Widget()->grab().toImage();
    ASSERT_EQ(shown.width(), width) << "the control's width is the visible length";
    for (int x = 0; x < std::min(width, 20); ++x)
      for (int y : {0, 9})
        ASSERT_EQ(shown.pixel(x, y), picture.pixel(x, y)) << "width " << width << ", x " << x;
  }
}

// Repaint paints at once whenever what the image shows changed since its last
// repaint (its size, its picture, or it was hidden), and not otherwise: the bar
// of an upload is repainted for every block and changes only a hundred times.
TEST_F(Controls, RepaintPaintsAtOnceWhatChanged) {
  ScratchDir dir;
  // The pictures differ in width, so loading the second one changes what the image shows.
  ASSERT_TRUE(stripes(80, 20).save(QString::fromStdString((dir.path() / "a.bmp").string()), "BMP"));
  ASSERT_TRUE(stripes(90, 20).save(QString::fromStdString((dir.path() / "b.bmp").string()), "BMP"));
  auto *image = new TImage(form);
  image->Parent = form;
  image->SetBounds(0, 0, 50, 20);
  image->Picture->LoadFromFile((dir.path() / "a.bmp").string());
  form->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form->Widget()));

  // Counts paint events reaching the image's widget; returning false lets each paint go on.
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override {
      paints += event->type() == QEvent::Paint ? 1 : 0;
      return false;
    }
  } counter;
  image->Widget()->installEventFilter(&counter);

  struct Step {
    const char *name;
    std::function<void()> change;
    int paints; // during Repaint
  };
  // Steps run in order on shared state: "the same width set again" expects no paint only because
  // "wider" has already been repainted at 51.
  const std::vector<Step> steps{
      {"first repaint", [] {}, 1},
      {"nothing changed", [] {}, 0},
      {"wider", [&] { image->Width = 51; }, 1},
      {"the same width set again", [&] { image->Width = 51; }, 0},
      {"another picture", [&] { image->Picture->LoadFromFile((dir.path() / "b.bmp").string()); },
       1},
      {"hidden and shown", [&] { image->Hide(), image->Show(); }, 1},
      {"nothing changed after all that", [] {}, 0},
  };
  for (const Step &step : steps) {
    step.change();
    // The count is reset after the change, so only paints caused by Repaint itself are counted.
    counter.paints = 0;
    image->Repaint();
    EXPECT_EQ(counter.paints, step.paints) << step.name;
  }
}

TEST_F(Controls, PicturesOfAnUnknownKindOrMissingAreRefused) {
  ScratchDir dir;
  // Six bytes of GIF header are not a kind of picture the loader accepts, so EInvalidGraphic is
  // expected rather than an open error.
  dir.write("bar.gif", "GIF89a");
  TPicture picture;
  EXPECT_THROW(picture.LoadFromFile((dir.path() / "bar.gif").string()), EInvalidGraphic);
  try {
    picture.LoadFromFile("missing.jpg");
    FAIL();
  } catch (const EFOpenError &e) {
    EXPECT_EQ(e.Message.str(), "Cannot open file missing.jpg");
  }
}

// One case: its name, the file's bytes, and the lines the memo must hold after loading them.
struct LineBreaks {
  const char *what;
  std::string text;
  std::vector<std::string> lines;
};

// Cases print by name in test listings and failures.
void PrintTo(const LineBreaks &c, std::ostream *out) {
  *out << c.what;
}

class MemoLines : public Controls, public ::testing::WithParamInterface<LineBreaks> {};

TEST_P(MemoLines, AreTheFilesLinesWhateverItsLineBreaks) {
  ScratchDir dir;
  dir.write("notes.txt", GetParam().text);
  auto *memo = new TMemo(form);
  memo->Parent = form;
  memo->Lines->LoadFromFile((dir.path() / "notes.txt").string());
  EXPECT_EQ(linesOf(*memo->Lines), GetParam().lines);
}

// A lone CR or LF ends a line, CR LF counts as one break, LF followed by CR counts as two (hence
// the empty middle line), a final break adds no empty last line, an empty file gives no lines, and
// bytes above 127 pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    CrLfOrBoth, MemoLines,
    ::testing::Values(LineBreaks{"CrLf", "one\r\ntwo\r\n", {"one", "two"}},
                      LineBreaks{"Lf", "one\ntwo", {"one", "two"}},
                      LineBreaks{"Cr", "one\rtwo\r", {"one", "two"}},
                      LineBreaks{"LfCr", "one\n\rtwo", {"one", "", "two"}},
                      LineBreaks{"EmptyLines", "one\r\n\r\n\r\ntwo", {"one", "", "", "two"}},
                      LineBreaks{"Empty", "", {}},
                      LineBreaks{"HighBytes", "caf\xe9 \x80 100%", {"caf\xe9 \x80 100%"}}),
    [](const ::testing::TestParamInfo<LineBreaks> &info) { return info.param.what; });

TEST_F(Controls, AMemoKeepsItsLinesWhenTheFileCannotBeOpened) {
  ScratchDir dir;
  auto *memo = new TMemo(form);
  memo->Parent = form;
  memo->Text = "kept";
  // The second name is the scratch directory itself, which exists but cannot be read as a file;
  // both must throw and leave the memo's single line "kept".
  for (const std::string &name : {std::string("missing.txt"), dir.path().string()}) {
    try {
      memo->Lines->LoadFromFile(name);
      FAIL() << name << " was read";
    } catch (const EFOpenError &e) {
      EXPECT_EQ(e.Message.str(), "Cannot open file " + name);
    }
    EXPECT_EQ(linesOf(*memo->Lines), std::vector<std::string>{"kept"});
  }
}

TEST_F(Controls, EditBoxesKeepEverySingleByteCharacterAndHaveNoLengthLimit) {
  auto *edit = new TEdit(form);
  edit->Parent = form;
  std::string bytes;
  // Every byte value from 1 to 255.
  for (int c = 1; c < 256; ++c)
    bytes.push_back(static_cast<char>(c));
  edit->Text = AnsiString(bytes);
  EXPECT_EQ(edit->Text.get().str(), bytes);

  const std::string longText(40000, 'x');
  edit->Text = AnsiString(longText);
  EXPECT_EQ(edit->Text.get().Length(), 40000);
  // Typed text has no limit either.
  auto *line = qobject_cast<QLineEdit *>(edit->Widget());
  line->setText(QString());
  // Inserting into the QLineEdit stands for typing and goes round the Text setter; QLineEdit's
  // default maximum length is 32767, so 40000 characters survive only when the widget's limit is
  // higher.
  line->insert(QString(40000, QLatin1Char('y')));
  EXPECT_EQ(edit->Text.get().Length(), 40000);
}

TEST_F(Controls, APasswordCharacterShowsEveryCharacterAsItself) {
  auto *edit = new TEdit(form);
  edit->Parent = form;
  edit->PasswordChar = '*';
  edit->Text = "secret";
  auto *line = qobject_cast<QLineEdit *>(edit->Widget());
  EXPECT_EQ(line->echoMode(), QLineEdit::Password);
  // Only the display is masked, one '*' per character; Text still returns the real characters.
  EXPECT_EQ(line->displayText(), QStringLiteral("******"));
  EXPECT_EQ(edit->Text.get(), "secret");
}

struct LabelPlace {
  TLabelPosition position;
  int left, top; // of the label; the edit is at 100, 50, 121 by 21
};

// Cases print by name in test listings and failures.
void PrintTo(const LabelPlace &c, std::ostream *out) {
  *out << QMetaEnum::fromType<Vcl::TLabelPosition>().valueToKey(c.position);
}

class LabeledEditLabel : public Controls, public ::testing::WithParamInterface<LabelPlace> {};

TEST_P(LabeledEditLabel, SitsBesideTheEditAtTheSpacing) {
  auto *edit = new TLabeledEdit(form);
  edit->Parent = form;
  edit->SetBounds(100, 50, 121, 21);
  edit->EditLabel->Caption = "Label :";
  edit->LabelSpacing = 3;
  edit->LabelPosition = GetParam().position;
  TBoundLabel *label = edit->EditLabel;
  const int w = label->Width, h = label->Height;
  ASSERT_GT(w, 0);
  // -1 means computed from the label's size: left of the edit at 100 - 3 - w, so a 40-pixel label
  // sits at 57; above the edit at 50 - 3 - h.
  const int expectedLeft = GetParam().left == -1 ? 100 - 3 - w : GetParam().left;
  const int expectedTop = GetParam().top == -1 ? 50 - 3 - h : GetParam().top;
  EXPECT_EQ(label->Left.get(), expectedLeft);
  // -2 means centred on the edit's height: a 15-pixel label gets top 50 + (21 - 15) / 2 = 53.
  EXPECT_EQ(label->Top.get(), expectedTop == -2 ? 50 + (21 - h) / 2 : expectedTop);
  EXPECT_EQ(label->Widget()->geometry(), QRect(label->Left, label->Top, w, h));

  // The label goes where the edit goes.
  edit->Left = 110;
  // Moving the edit 10 pixels right moves the label by the same 10.
  EXPECT_EQ(label->Left.get(), expectedLeft + 10);
  edit->Visible = false;
  EXPECT_FALSE(label->Visible.get());
  edit->Visible = true;
  EXPECT_TRUE(label->Visible.get());
}

// -1: computed from the label's size (left of, or above, the edit); -2: centred.
INSTANTIATE_TEST_SUITE_P(Positions, LabeledEditLabel,
                         ::testing::Values(LabelPlace{lpLeft, -1, -2}, LabelPlace{lpAbove, 100, -1},
                                           LabelPlace{lpBelow, 100, 50 + 21 + 3},
                                           LabelPlace{lpRight, 100 + 121 + 3, -2}));

TEST_F(Controls, AnAutoSizedLabelIsTheSizeOfItsText) {
  auto *label = new TLabel(form);
  label->Parent = form;
  label->Left = 10;
  label->Caption = "Ver. 1.3.2";
  const QFontMetrics metrics(label->Font->ToQFont());
  // The auto-sized width is the caption's advance and the height the font's line height.
  EXPECT_EQ(label->Width.get(), metrics.horizontalAdvance(QStringLiteral("Ver. 1.3.2")));
  EXPECT_EQ(label->Height.get(), metrics.height());
  // Bolding widens the text, so the label must resize to the new advance while Left stays at 10.
  label->Font->Style = fsBold;
  EXPECT_EQ(label->Width.get(),
            QFontMetrics(label->Font->ToQFont()).horizontalAdvance(QStringLiteral("Ver. 1.3.2")));
  EXPECT_EQ(label->Left.get(), 10);
}

TEST_F(Controls, WindowedControlsLieAbovePicturesAndLabels) {
  auto *button = new TButton(form);
  button->Parent = form;
  auto *image = new TImage(form);
  image->Parent = form;
  auto *label = new TLabel(form);
  label->Parent = form;
  auto *edit = new TEdit(form);
  edit->Parent = form;
  // Qt paints a widget's children in the order of children(): the last on top.
  const QObjectList stack = form->Widget()->children();
  auto place = [&](TControl *control) { return stack.indexOf(control->Widget()); };
  // The label is created after the image and must lie above it, while the button and edit, created
  // earlier or later, must lie above both.
  EXPECT_LT(place(image), place(label)) << "pictures and labels keep their creation order";
  EXPECT_LT(place(label), place(button));
  EXPECT_LT(place(button), place(edit)) << "windowed controls keep their creation order";
}

TEST_F(Controls, TabOrderIsThePositionAmongTheParentsWindowedControls) {
  auto *first = new TEdit(form);
  first->Parent = form;
  auto *second = new TButton(form);
  second->Parent = form;
  auto *third = new TMemo(form);
  third->Parent = form;
  // TabOrder starts as the control's creation index among the form's windowed controls: 0, 1, 2
  // here.
  EXPECT_EQ(first->TabOrder.get(), 0);
  EXPECT_EQ(third->TabOrder.get(), 2);
  // Moving the third control to 0 shifts the two before it one place later each.
  third->TabOrder = 0;
  EXPECT_EQ(third->TabOrder.get(), 0);
  EXPECT_EQ(first->TabOrder.get(), 1);
  EXPECT_EQ(second->TabOrder.get(), 2);
  // Tab moves the focus in that order.
  std::vector<QWidget *> chain;
  const std::vector<QWidget *> controls{first->Widget(), second->Widget(), third->Widget()};
  QWidget *widget = third->Widget();
  // Walks Qt's focus chain once around from the third control, keeping only the three controls, so
  // other widgets such as the form itself are ignored.
  do {
    if (std::find(controls.begin(), controls.end(), widget) != controls.end())
      chain.push_back(widget);
    widget = widget->nextInFocusChain();
  } while (widget != third->Widget());
  EXPECT_EQ(chain, (std::vector<QWidget *>{third->Widget(), first->Widget(), second->Widget()}));
}

} // namespace
