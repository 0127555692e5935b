// Fonts, colours, pictures and icons.
#include "vcl/graphics.h"

#include "vcl/ansi_text.h"
#include "vcl/exceptions.h"

#include <QFile>
#include <QFontMetrics>
#include <QImageReader>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>

namespace vcl {

// Ordinary colours keep red in the lowest byte, then green, then blue, so 0x00FF8000 gives red 0,
// green 128 and blue 255. A top byte of 0xFF marks a system colour chosen by the low byte, and
// unlisted ones are black.
QColor ToQColor(TColor color) {
  const auto value = static_cast<unsigned>(color);
  if ((value & 0xFF000000u) == 0xFF000000u) {
    switch (value & 0xFFu) {
    case 0x05: // window background
      return QColor(255, 255, 255);
    case 0x08: // window text
    case 0x12: // button text
      return QColor(0, 0, 0);
    case 0x0F: // button face
      return QColor(212, 208, 200);
    default:
      return QColor(0, 0, 0);
    }
  }
  return QColor(static_cast<int>(value & 0xFFu), static_cast<int>((value >> 8) & 0xFFu),
                static_cast<int>((value >> 16) & 0xFFu));
}

// Names match exactly and case-sensitively; an unknown name returns false and leaves charset
// untouched.
bool CharsetFromIdent(const QByteArray &ident, TFontCharset &charset) {
  static const std::pair<const char *, int> kCharsets[] = {
      {"ANSI_CHARSET", 0},      {"DEFAULT_CHARSET", 1},    {"SYMBOL_CHARSET", 2},
      {"MAC_CHARSET", 77},      {"SHIFTJIS_CHARSET", 128}, {"HANGEUL_CHARSET", 129},
      {"JOHAB_CHARSET", 130},   {"GB2312_CHARSET", 134},   {"CHINESEBIG5_CHARSET", 136},
      {"GREEK_CHARSET", 161},   {"TURKISH_CHARSET", 162},  {"VIETNAMESE_CHARSET", 163},
      {"HEBREW_CHARSET", 177},  {"ARABIC_CHARSET", 178},   {"BALTIC_CHARSET", 186},
      {"RUSSIAN_CHARSET", 204}, {"THAI_CHARSET", 222},     {"EASTEUROPE_CHARSET", 238},
      {"OEM_CHARSET", 255}};
  for (const auto &[name, value] : kCharsets) {
    if (ident == name) {
      charset = static_cast<TFontCharset>(value);
      return true;
    }
  }
  return false;
}

} // namespace vcl

// ---------------------------------------------------------------------------
// TFont

TFont::TFont(QObject *parent)
    : TPersistent(parent), name_("MS Sans Serif"), height_(-11), color_(clWindowText),
      charset_(static_cast<TFontCharset>(1)), style_() {}

// The setters below call this only when the value really changes.
void TFont::Changed() {
  if (OnChange)
    OnChange(this);
}

void TFont::SetName(const AnsiString &Value) {
  if (Value == name_)
    return;
  name_ = Value;
  Changed();
}

void TFont::SetHeight(int Value) {
  if (Value == height_)
    return;
  height_ = Value;
  Changed();
}

void TFont::SetColor(TColor Value) {
  if (Value == color_)
    return;
  color_ = Value;
  Changed();
}

void TFont::SetCharset(TFontCharset Value) {
  if (Value == charset_)
    return;
  charset_ = Value;
  Changed();
}

void TFont::SetStyle(TFontStyles Value) {
  if (Value == style_)
    return;
  style_ = Value;
  Changed();
}

// Copies all five values and raises OnChange once, even when nothing differs.
void TFont::Assign(const TFont &Source) {
  if (&Source == this)
    return;
  name_ = Source.name_;
  height_ = Source.height_;
  color_ = Source.color_;
  charset_ = Source.charset_;
  style_ = Source.style_;
  Changed();
}

// A negative height is a character height in pixels, a positive one is a cell height, and zero
// keeps Qt's default size.
QFont TFont::ToQFont() const {
  QFont font(vcl::ToQString(name_));
  font.setStyleHint(QFont::SansSerif);
  // Worked out in 64 bits: the most negative height has no positive int, and the
  // square of a large one overflows an int. Sizes beyond an int are the largest int.
  const std::int64_t height = height_;
  auto pixels = [](std::int64_t size) {
    return static_cast<int>(std::min<std::int64_t>(size, std::numeric_limits<int>::max()));
  };
  if (height < 0) {
    font.setPixelSize(pixels(-height));
  } else if (height > 0) {
    // A cell height: scale the character height so that the line spacing fits.
    font.setPixelSize(pixels(height));
    const int cell = QFontMetrics(font).height();
    if (cell > height)
      font.setPixelSize(pixels(std::max<std::int64_t>(1, height * height / cell)));
  }
  font.setBold(style_.testFlag(fsBold));
  font.setItalic(style_.testFlag(fsItalic));
  font.setUnderline(style_.testFlag(fsUnderline));
  font.setStrikeOut(style_.testFlag(fsStrikeOut));
  return font;
}

// ---------------------------------------------------------------------------
// Pictures and icons

namespace {

// Uses the last dot only when it follows the last slash, and returns it lowercased with the dot:
// "/a.b/Photo.JPG" gives ".jpg", while "/a.b/file" gives "".
std::string lowerExtension(const AnsiString &fileName) {
  const std::string &name = fileName.str();
  const size_t dot = name.find_last_of('.');
  const size_t slash = name.find_last_of('/');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
    return std::string();
  std::string ext = name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

QString qtFileName(const AnsiString &fileName) {
  return QFile::decodeName(QByteArray::fromStdString(fileName.str()));
}

} // namespace

// The format follows the extension, not the file's content. The picture and its class name are
// replaced only after a successful read, so a failure leaves the old picture in place.
void TPicture::LoadFromFile(const AnsiString &FileName) {
  const std::string ext = lowerExtension(FileName);
  QByteArray format;
  AnsiString graphicClass;
  if (ext == ".jpg" || ext == ".jpeg") {
    format = "jpeg";
    graphicClass = "TJPEGImage";
  } else if (ext == ".bmp") {
    format = "bmp";
    graphicClass = "TBitmap";
  } else {
    throw EInvalidGraphic("Unknown picture file extension (" + AnsiString(ext) + ")");
  }
  QFile file(qtFileName(FileName));
  if (!file.open(QIODevice::ReadOnly))
    throw EFOpenError(vcl::CannotOpenFileMessage(FileName));
  QImageReader reader(&file, format);
  QImage image = reader.read();
  if (image.isNull())
    throw EInvalidGraphic("Invalid picture in " + FileName + ": " +
                          vcl::FromQString(reader.errorString()));
  image_ = std::move(image);
  graphicClass_ = graphicClass;
  if (OnChange)
    OnChange(this);
}

void TIcon::LoadFromFile(const AnsiString &FileName) {
  QFile file(qtFileName(FileName));
  if (!file.open(QIODevice::ReadOnly))
    throw EFOpenError(vcl::CannotOpenFileMessage(FileName));
  QImageReader reader(&file, "ico");
  QIcon icon;
  // Every image in the ICO file becomes one size of the icon, and at least one read is tried even
  // when imageCount gives 0 or less. Unreadable images are skipped, and the load fails only when
  // none can be read.
  for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
    if (i > 0 && !reader.jumpToImage(i))
      break;
    const QImage image = reader.read();
    if (!image.isNull())
      icon.addPixmap(QPixmap::fromImage(image));
  }
  if (icon.isNull())
    throw EInvalidGraphic("Invalid icon in " + FileName);
  icon_ = icon;
  if (OnChange)
    OnChange(this);
}
