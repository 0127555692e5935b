// Windows-1252 to and from Qt's UTF-16 text.
#include "vcl/ansi_text.h"

#include <array>

namespace vcl {
namespace {

// Bytes 0x80 to 0x9F; the rest of the code page equals ISO 8859-1. The five
// undefined bytes keep their own number.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char16_t toUnicode(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F)
    return kHighControls[byte - 0x80];
  return byte;
}

char fromUnicode(char16_t unit) {
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF))
    return static_cast<char>(unit);
  for (size_t i = 0; i < kHighControls.size(); ++i)
    if (kHighControls[i] == unit)
      return static_cast<char>(0x80 + i);
  return '?';
}

} // namespace

QString ToQString(const AnsiString &text) {
  QString out;
  out.reserve(text.Length());
  for (unsigned char byte : text.str())
    out.append(QChar(toUnicode(byte)));
  return out;
}

AnsiString FromQString(const QString &text) {
  std::string out;
  out.reserve(static_cast<size_t>(text.size()));
  for (QChar c : text)
    out.push_back(fromUnicode(c.unicode()));
  return AnsiString(std::move(out));
}

} // namespace vcl
