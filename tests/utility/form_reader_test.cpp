// The form-description reader: what a description sets and binds, and how it
// fails on what it does not know.
#include "sample_form.h"
#include "vcl/ansi_text.h"
#include "vcl/form_reader.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

namespace {

class FormReader : public ::testing::Test {
protected:
  TApplication application;
  // Created on the heap with the application as owner, so the fixture never deletes it; the
  // application's destruction at the end of each test frees it.
  TSampleForm *form = new TSampleForm(&application); // owned by the application

  // Every read names the source "sample.dfm", which is why the expected error messages below begin
  // with "sample.dfm line N".
  void read(const std::string &description) {
    vcl::ReadFormDescription(*form, description, QStringLiteral("sample.dfm"),
                             QStringLiteral(":/none"));
  }
};

// Covers quoting, a continued text, a numeric colour, a nested font, a set, a named charset,
// events of the form, a button and a non-visual component, and two child controls the form
// publishes as fields.
const char *const kSample = R"(object Sample: TSampleForm
  Caption = 'It''s a '#39'test'#39 +
    ' form'
  ClientWidth = 200
  ClientHeight = 100
  Color = 10840433
  Font.Height = -13
  Font.Name = 'Arial'
  Font.Style = [fsBold, fsItalic]
  Font.Charset = ANSI_CHARSET
  OnCreate = SampleCreate
  object lbTitle: TLabel
    Left = 4
    Top = 6
    Caption = 'Title'
    Font.Color = clWhite
  end
  object btGo: TButton
    Left = 10
    Top = 20
    Width = 75
    Height = 25
    Caption = 'Go'
    TabOrder = 0
    OnClick = btGoClick
  end
  object ftp: TIdTrivialFTP
    Host = '192.168.1.225'
    OnWork = ftpWork
  end
end
)";

TEST_F(FormReader, SetsPropertiesFillsFieldsAndBindsHandlersByName) {
  read(kSample);

  EXPECT_EQ(form->Name.get(), "Sample");
  // Inside quotes a doubled quote gives one quote, each #39 outside quotes adds one more, and +
  // joins the text on the next line, giving "It's a 'test' form".
  EXPECT_EQ(form->Caption.get(), "It's a 'test' form");
  EXPECT_EQ(form->ClientWidth.get(), 200);
  EXPECT_EQ(form->Color.get(), static_cast<TColor>(10840433));
  EXPECT_EQ(form->Font->Height.get(), -13);
  EXPECT_EQ(form->Font->Name.get(), "Arial");
  // The set notation [fsBold, fsItalic] becomes the two flags combined in one TFontStyles.
  EXPECT_EQ(form->Font->Style.get(), TFontStyles(fsBold | fsItalic));
  // The charset is written by name but read as its number, 0 here.
  EXPECT_EQ(form->Font->Charset.get(), static_cast<TFontCharset>(0));

  ASSERT_NE(form->btGo, nullptr);
  ASSERT_NE(form->lbTitle, nullptr);
  EXPECT_EQ(form->btGo->Caption.get(), "Go");
  // A child read from the description gets the form as both its parent and its owner.
  EXPECT_EQ(form->btGo->Parent.get(), form);
  EXPECT_EQ(form->btGo->Owner.get(), form);
  EXPECT_EQ(form->btGo->Left.get(), 10);
  EXPECT_EQ(form->lbTitle->Font->Color.get(), clWhite);
  // The label follows the form's font where it sets nothing of its own.
  EXPECT_EQ(form->lbTitle->Font->Height.get(), -13);

  // Events are bound to the form's methods: the button's click, the form's own
  // events and a component's events of another type.
  form->btGo->Click();
  // The FTP component is reached by name; qobject_cast gives null if it is missing or of another
  // class, and the ASSERT stops the test then.
  auto *ftp = qobject_cast<TIdTrivialFTP *>(form->FindComponent("ftp"));
  ASSERT_NE(ftp, nullptr);
  EXPECT_EQ(ftp->Host.get(), "192.168.1.225");
  ASSERT_TRUE(static_cast<bool>(ftp->OnWork));
  // The handler records the mode as a number, so wmWrite shows as 1 in "ftpWork 1 1024".
  ftp->OnWork(ftp, wmWrite, 1024);
  form->OnCreate(form);
  // The records follow the order the test raised the events in, not their order in the
  // description.
  EXPECT_EQ(form->calls,
            (std::vector<std::string>{"btGoClick btGo", "ftpWork 1 1024", "SampleCreate Sample"}));
}

TEST_F(FormReader, AButtonClickedWithTheMouseRunsItsHandler) {
  read(kSample);
  // Clicks the Qt push button itself, so the Qt click has to reach the OnClick bound from the
  // description, not only TButton::Click.
  qobject_cast<QPushButton *>(form->btGo->Widget())->click();
  EXPECT_EQ(form->calls, std::vector<std::string>{"btGoClick btGo"});
}

TEST_F(FormReader, OnDestroyRunsOnceWhileTheFormAndItsControlsAreWhole) {
  // destroyed is static so it outlives the form; it is cleared first because another test may have
  // filled it.
  TSampleForm::destroyed.clear();
  read("object Sample: TSampleForm\n"
       "  OnCreate = SampleCreate\n"
       "  OnDestroy = SampleDestroy\n"
       "  object btGo: TButton\n    Caption = 'Go'\n  end\n"
       "  object lbTitle: TLabel\n  end\n"
       "end\n");
  // OnCreate is raised here and not by the read, so the test raises it before freeing the form.
  form->AfterConstruction(); // raises OnCreate
  form->Free();
  // One entry means OnDestroy ran once, and the "Go" in it shows the button still held its caption
  // when it ran.
  EXPECT_EQ(TSampleForm::destroyed, std::vector<std::string>{"1 Go"});
}

// A case's words as a test name: "an unknown class" -> "an_unknown_class".
std::string caseName(const char *what) {
  // Each byte that is not a letter or digit becomes an underscore; the cast to unsigned char keeps
  // isalnum defined for bytes above 127.
  std::string name = what;
  for (char &c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)))
      c = '_';
  return name;
}

struct BadDescription {
  const char *what;
  std::string description;
  std::string message; // a part of the exception's message
};

// Cases print by name in test listings and failures.
void PrintTo(const BadDescription &c, std::ostream *out) {
  *out << c.what;
}

std::string withChild(const std::string &child) {
  return "object Sample: TSampleForm\n"
         "  object btGo: TButton\n"
         "  end\n"
         "  object lbTitle: TLabel\n"
         "  end\n" +
         child + "end\n";
}

class FormReaderRejects : public FormReader,
                          public ::testing::WithParamInterface<BadDescription> {};

// Passes only when read throws an Exception whose message contains the expected part; an exception
// of another type escapes the catch and fails the test too.
TEST_P(FormReaderRejects, WithAClearMessage) {
  try {
    read(GetParam().description);
    FAIL() << "the description was accepted";
  } catch (const Exception &e) {
    EXPECT_NE(e.Message.str().find(GetParam().message), std::string::npos)
        << "message: " << e.Message.str();
  }
}

// A case's message only has to appear inside the full message, so cases may leave out the file and
// line; the name generator turns "a missing end" into the test name a_missing_end.
INSTANTIATE_TEST_SUITE_P(
    UnknownOrWrong, FormReaderRejects,
    ::testing::Values(
        BadDescription{"an unknown class", withChild("  object pn: TPanel\n  end\n"),
                       "sample.dfm line 6: Class TPanel not found"},
        BadDescription{"an unknown property",
                       withChild("  object bt2: TButton\n    Colour = clRed\n  end\n"),
                       "sample.dfm line 7: Error reading bt2.Colour: Property Colour does not "
                       "exist"},
        BadDescription{"an unknown nested property",
                       withChild("  object bt2: TButton\n    Font.Size = 8\n  end\n"),
                       "Error reading bt2.Font.Size: Property Size does not exist"},
        BadDescription{"a property of QObject",
                       withChild("  object bt2: TButton\n    objectName = 'x'\n  end\n"),
                       "Property objectName does not exist"},
        BadDescription{"a handler the form does not publish",
                       withChild("  object bt2: TButton\n    OnClick = bt2Click\n  end\n"),
                       "Error reading bt2.OnClick: Method TSampleForm::bt2Click is not "
                       "published"},
        BadDescription{"a handler with other arguments",
                       withChild("  object bt2: TButton\n    OnClick = TakesNothing\n  end\n"),
                       "Method TSampleForm::TakesNothing does not take the arguments (TObject*)"},
        BadDescription{"a value the enumeration lacks",
                       withChild("  object lb2: TLabel\n    Color = clChartreuse\n  end\n"),
                       "Error reading lb2.Color: Invalid property value"},
        BadDescription{"a value of the wrong kind",
                       withChild("  object bt2: TButton\n    Left = '10'\n  end\n"),
                       "Error reading bt2.Left: Invalid property value"},
        BadDescription{"a field of another class",
                       "object Sample: TSampleForm\n  object btGo: TLabel\n  end\nend\n",
                       "Field Sample.btGo is a TButton, not a TLabel"},
        BadDescription{"a published field without its component",
                       "object Sample: TSampleForm\n  object btGo: TButton\n  end\nend\n",
                       "Field Sample.lbTitle has no component in the description"},
        BadDescription{"a description of another form class", "object F: TForm1\nend\n",
                       "the description is of a TForm1, not of a TSampleForm"},
        BadDescription{"two components of one name", withChild("  object btGo: TButton\n  end\n"),
                       "A component named btGo already exists"},
        BadDescription{"a missing end", "object Sample: TSampleForm\n  Left = 1\n",
                       "\"end\" missing for object Sample"},
        BadDescription{"a text without its closing quote",
                       "object Sample: TSampleForm\n  Caption = 'open\nend\n",
                       "sample.dfm line 2: text not closed with a quote"}),
    [](const auto &info) { return caseName(info.param.what); });

// Numbers at the ends of the int range, as fuzzing the reader tried them: each is read
// without an overflow (the sanitizer build stops on one) and leaves a usable control.
struct ExtremeValue {
  const char *what;
  std::string description;
  // Runs on the form after the read, to check where each extreme value ended up.
  std::function<void(TSampleForm &)> check;
};

void PrintTo(const ExtremeValue &c, std::ostream *out) {
  *out << c.what;
}

// The lines go right after the header, so they set properties of the form itself, and the two
// children the form publishes follow, which keeps the read from failing for a missing field.
std::string withFormLines(const std::string &lines) {
  return "object Sample: TSampleForm\n" + lines +
         "  object btGo: TButton\n  end\n  object lbTitle: TLabel\n  end\nend\n";
}

// Throws instead of returning null, so a missing or mistyped component ends the case with its
// name; gtest reports the exception as a failure.
template <class T> T &component(TSampleForm &form, const char *name) {
  auto *found = qobject_cast<T *>(form.FindComponent(name));
  if (found == nullptr)
    throw std::runtime_error(std::string("no component ") + name);
  return *found;
}

class FormReaderTakesExtremes : public FormReader,
                                public ::testing::WithParamInterface<ExtremeValue> {};

// check runs only if read returned; a throw from read fails the case.
TEST_P(FormReaderTakesExtremes, WithoutOverflow) {
  read(GetParam().description);
  GetParam().check(*form);
}

// The bound that the expectations below clamp positions and extents to, in both directions.
constexpr int kMaxExtent = TControl::MaxExtent;

INSTANTIATE_TEST_SUITE_P(
    FoundByFuzzing, FormReaderTakesExtremes,
    ::testing::Values(
        ExtremeValue{"the most negative font height",
                     withFormLines("  Font.Height = -2147483648\n"),
                     [](TSampleForm &form) {
                       // The height is kept as written; the Qt pixel size is its negation (-11
                       // gives 11 in the main window), and negating INT32_MIN is expected to
                       // saturate at INT32_MAX.
                       EXPECT_EQ(form.Font->Height.get(), INT32_MIN);
                       EXPECT_EQ(form.Font->ToQFont().pixelSize(), INT32_MAX);
                     }},
        ExtremeValue{"a control as wide as an int",
                     withChild("  object mm: TMemo\n    Left = 8\n    Width = 2147483647\n"
                               "  end\n"),
                     [](TSampleForm &form) {
                       auto &memo = component<TMemo>(form, "mm");
                       EXPECT_EQ(memo.Width.get(), kMaxExtent);
                       // The memo sets neither Top nor Height, so both stay 0 while the width is
                       // clamped.
                       EXPECT_EQ(memo.Widget()->geometry(), QRect(8, 0, kMaxExtent, 0));
                     }},
        ExtremeValue{"a control at the ends of the positions",
                     withChild("  object bt2: TButton\n    Left = -2147483648\n"
                               "    Top = 2147483647\n    Height = -5\n  end\n"),
                     [](TSampleForm &form) {
                       auto &button = component<TButton>(form, "bt2");
                       // Left is clamped up to -kMaxExtent, Top down to kMaxExtent, and a negative
                       // Height up to 0.
                       EXPECT_EQ(button.Left.get(), -kMaxExtent);
                       EXPECT_EQ(button.Top.get(), kMaxExtent);
                       EXPECT_EQ(button.Height.get(), 0);
                     }},
        ExtremeValue{"a client size as large as an int",
                     withFormLines("  ClientWidth = 2147483647\n  ClientHeight = 2147483647\n"),
                     [](TSampleForm &form) {
                       // The outer width is clamped first, so each client size is the bound minus
                       // the frame; adding the frame to 2147483647 would not fit in an int.
                       EXPECT_EQ(form.Width.get(), kMaxExtent);
                       EXPECT_EQ(form.ClientWidth.get(), kMaxExtent - TForm::FrameWidth);
                       EXPECT_EQ(form.ClientHeight.get(), kMaxExtent - TForm::FrameHeight);
                     }},
        ExtremeValue{"a label spacing as large as an int",
                     withChild("  object le: TLabeledEdit\n    Left = -2147483648\n"
                               "    LabelPosition = lpLeft\n    LabelSpacing = 2147483647\n"
                               "  end\n"),
                     [](TSampleForm &form) {
                       auto &edit = component<TLabeledEdit>(form, "le");
                       // The spacing is clamped like an extent.
                       EXPECT_EQ(edit.LabelSpacing.get(), kMaxExtent);
                       // Left of the edit as far as a position goes.
                       EXPECT_EQ(edit.EditLabel->Left.get(), -kMaxExtent);
                     }}),
    [](const auto &info) { return caseName(info.param.what); });

TEST(FormResource, AFormClassWithoutAStoredDescriptionCannotBeCreated) {
  TApplication application;
  TUndescribedForm *form = nullptr;
  try {
    // TUndescribedForm has no stored description, so CreateForm is expected to throw EResNotFound
    // naming the class.
    application.CreateForm(&form);
    FAIL() << "the form was created";
  } catch (const EResNotFound &e) {
    EXPECT_EQ(e.Message.str(), "Resource TUndescribedForm not found");
  }
  // On failure the form pointer is left null, and the half-made form is not left among the
  // application's components.
  EXPECT_EQ(form, nullptr);
  EXPECT_EQ(application.ComponentCount.get(), 0) << "the half-made form was freed";
}

} // namespace
