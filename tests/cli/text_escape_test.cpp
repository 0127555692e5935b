// Device texts made safe for a terminal and for JSON lines.
#include "json_line.h"
#include "text_escape.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

// One case of the table: the bytes a device may send, what TerminalText must make of them and what
// JsonString must make of them.
struct Escape {
  const char *name;
  std::string bytes;
  std::string terminal; // TerminalText
  std::string json;     // JsonString
};

// Googletest prints a failing case through this PrintTo, so a failure shows the case's name rather
// than its raw bytes, some of which are control characters.
void PrintTo(const Escape &escape, std::ostream *out) {
  *out << escape.name;
}

class Escaping : public ::testing::TestWithParam<Escape> {};

// Both escapers get the same bytes, so each row pins down how one input is shown on the terminal
// and in JSON.
TEST_P(Escaping, ForTheTerminalAndForJson) {
  EXPECT_EQ(TerminalText(GetParam().bytes), GetParam().terminal);
  EXPECT_EQ(JsonString(GetParam().bytes), GetParam().json);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Escaping,
    ::testing::Values(
        Escape{"PlainText", "HX300 bridge-1", "HX300 bridge-1", R"("HX300 bridge-1")"},
        Escape{"EscapeSequence", "a\x1b[2Jb", R"(a\x1B[2Jb)", R"("a\u001B[2Jb")"},
        Escape{"LineBreakAndTab", "a\r\n\tb", R"(a\x0D\x0A\x09b)", R"("a\r\n\tb")"},
        Escape{"Delete", "a\x7f", R"(a\x7F)", R"("a\u007F")"},
        Escape{"BackslashAndQuote", R"(a\"b)", R"(a\\"b)", R"("a\\\"b")"},
        Escape{"ZeroByte", std::string("a\0b", 3), R"(a\x00b)", R"("a\u0000b")"},
        // A byte of the Windows code page is no UTF-8: it keeps its value.
        Escape{"Latin1Byte", "caf\xe9", R"(caf\xE9)", R"("caf\u00E9")"},
        Escape{"WellFormedUtf8", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa1",
               R"(caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xA1)",
               "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\xa1\""},
        Escape{"C1ControlInUtf8",
               "a\xc2\x9b"
               "b",
               R"(a\xC2\x9Bb)", R"("a\u009Bb")"},
        Escape{"OverlongForm", "\xc0\xaf", R"(\xC0\xAF)", R"("\u00C0\u00AF")"},
        Escape{"Surrogate", "\xed\xa0\x80", R"(\xED\xA0\x80)", R"("\u00ED\u00A0\u0080")"},
        Escape{"BeyondUnicode", "\xf4\x90\x80\x80", R"(\xF4\x90\x80\x80)",
               R"("\u00F4\u0090\u0080\u0080")"},
        Escape{"CutShort", "a\xe2\x82", R"(a\xE2\x82)", R"("a\u00E2\u0082")"}),
    [](const auto &info) { return std::string(info.param.name); });

// Unlike TerminalText, which leaves a double quote alone, the quoted form escapes it because it
// sits inside quotes; the newline still becomes \x0A.
TEST(QuotedTerminalText, EscapesTheQuoteItIsIn) {
  EXPECT_EQ(QuotedTerminalText("say \"hi\"\n"), R"("say \"hi\"\x0A")");
}

// Whatever a device sends, each JSON line parses and gives the text back: bytes
// of UTF-8 as they are, every other byte as the character of its value.
TEST(JsonLine, ParsesForEveryByteAndGivesTheTextBack) {
  // A lone byte of 128 or more is never valid UTF-8, so those bytes take the value-as-character
  // path, while lower bytes are ASCII. Either way the parsed name is x, the code point equal to
  // the byte, then y.
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text = "x" + std::string(1, static_cast<char>(byte)) + "y";
    // The event name passed to JsonLine comes back under the key "event", as the check on
    // object["event"] shows.
    const std::string line = JsonLine("device").Text("name", text).Number("n", byte).str();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(line), &error);
    ASSERT_EQ(error.error, QJsonParseError::NoError) << "byte " << byte << ": " << line;
    const QJsonObject object = document.object();
    EXPECT_EQ(object["event"].toString(), "device");
    EXPECT_EQ(object["n"].toInt(), byte);
    const QString expected = QString("x") + QChar(static_cast<char16_t>(byte)) + "y";
    EXPECT_EQ(object["name"].toString(), expected) << "byte " << byte;
  }
}

// Keys follow "event" in the order of the calls. Decimal writes three places, so 0.25 becomes
// 0.250, and Texts writes a JSON array of strings.
TEST(JsonLine, WritesNumbersTruthAndLists) {
  EXPECT_EQ(JsonLine("done")
                .Number("bytes", 3000)
                .Decimal("seconds", 0.25)
                .Bool("accepted", false)
                .Texts("addresses", {"192.168.1.225", "255.255.255.0"})
                .str(),
            R"({"event":"done","bytes":3000,"seconds":0.250,"accepted":false,)"
            R"("addresses":["192.168.1.225","255.255.255.0"]})");
}

} // namespace
