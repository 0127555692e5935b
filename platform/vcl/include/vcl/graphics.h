// Fonts, colours, pictures and icons.
#pragma once

#include "vcl/classes.h"
#include "vcl/types.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QImage>

class TFont : public TPersistent {
  Q_OBJECT
  Q_PROPERTY(AnsiString Name READ GetName WRITE SetName)
  Q_PROPERTY(int Height READ GetHeight WRITE SetHeight)
  Q_PROPERTY(Vcl::TColor Color READ GetColor WRITE SetColor)
  Q_PROPERTY(Vcl::TFontCharset Charset READ GetCharset WRITE SetCharset)
  Q_PROPERTY(Vcl::TFontStyles Style READ GetStyle WRITE SetStyle)

  AnsiString GetName() const { return name_; }
  void SetName(const AnsiString &Value);
  int GetHeight() const { return height_; }
  void SetHeight(int Value);
  TColor GetColor() const { return color_; }
  void SetColor(TColor Value);
  TFontCharset GetCharset() const { return charset_; }
  void SetCharset(TFontCharset Value);
  TFontStyles GetStyle() const { return style_; }
  void SetStyle(TFontStyles Value);

public:
  // "MS Sans Serif", 11 pixels, clWindowText, DEFAULT_CHARSET, no style.
  explicit TFont(QObject *parent = nullptr);

  void Assign(const TFont &Source);

  // Height: negative, the character height in pixels; positive, the cell height
  // (character and internal leading); 0, the default.
  vcl::Property<AnsiString, &TFont::GetName, &TFont::SetName> Name{this};
  vcl::Property<int, &TFont::GetHeight, &TFont::SetHeight> Height{this};
  vcl::Property<TColor, &TFont::GetColor, &TFont::SetColor> Color{this};
  vcl::Property<TFontCharset, &TFont::GetCharset, &TFont::SetCharset> Charset{this};
  vcl::Property<TFontStyles, &TFont::GetStyle, &TFont::SetStyle> Style{this};

  TNotifyEvent OnChange;

  QFont ToQFont() const;

private:
  void Changed();

  AnsiString name_;
  int height_;
  TColor color_;
  TFontCharset charset_;
  TFontStyles style_;
};

// A picture: a JPEG image or a bitmap, chosen by the file's extension.
class TPicture : public TPersistent {
  Q_OBJECT

  int GetWidth() const { return image_.width(); }
  int GetHeight() const { return image_.height(); }

public:
  explicit TPicture(QObject *parent = nullptr) : TPersistent(parent) {}

  // ".jpg" or ".jpeg": a JPEG image; ".bmp": a bitmap. Raises EFOpenError when the
  // file cannot be opened and EInvalidGraphic when it is of another kind or
  // cannot be decoded.
  void LoadFromFile(const AnsiString &FileName);

  vcl::Property<int, &TPicture::GetWidth> Width{this};
  vcl::Property<int, &TPicture::GetHeight> Height{this};

  // The kind of the picture: "TJPEGImage", "TBitmap", or empty.
  AnsiString GraphicClassName() const { return graphicClass_; }
  const QImage &Image() const { return image_; }

  TNotifyEvent OnChange;

private:
  QImage image_;
  AnsiString graphicClass_;
};

// A window icon: every image of an icon file (".ico").
class TIcon : public TPersistent {
  Q_OBJECT
public:
  explicit TIcon(QObject *parent = nullptr) : TPersistent(parent) {}

  void LoadFromFile(const AnsiString &FileName);
  const QIcon &Icon() const { return icon_; }

  TNotifyEvent OnChange;

private:
  QIcon icon_;
};

namespace vcl {

// The colour that a TColor shows: its RGB value, or the system colour (the usual
// Windows values: clBtnFace 212,208,200; clWindow white; clWindowText black).
QColor ToQColor(TColor color);

// The character sets that form descriptions may name, e.g. "DEFAULT_CHARSET".
bool CharsetFromIdent(const QByteArray &ident, TFontCharset &charset);

} // namespace vcl
