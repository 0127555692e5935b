// The enumerations of the class library that forms and controls use. They live in
// a namespace known to Qt's meta-object system, so that a form description can
// name their values ("alClient", "clBtnFace", "[fsBold]"); code uses them bare.
// Each lists only the values that the stand-in implements: a description that
// names another value fails with "Invalid property value".
#pragma once

#include <QFlags>
#include <QObject>

namespace Vcl {
Q_NAMESPACE

// Colours: 0x00BBGGRR, or a system colour (high byte 0xFF, low byte the index).
enum TColor : int {
  clBlack = 0x000000,
  clMaroon = 0x000080,
  clGreen = 0x008000,
  clOlive = 0x008080,
  clNavy = 0x800000,
  clPurple = 0x800080,
  clTeal = 0x808000,
  clGray = 0x808080,
  clSilver = 0xC0C0C0,
  clRed = 0x0000FF,
  clLime = 0x00FF00,
  clYellow = 0x00FFFF,
  clBlue = 0xFF0000,
  clFuchsia = 0xFF00FF,
  clAqua = 0xFFFF00,
  clWhite = 0xFFFFFF,
  clWindow = static_cast<int>(0xFF000005u),
  clWindowText = static_cast<int>(0xFF000008u),
  clBtnFace = static_cast<int>(0xFF00000Fu),
  clBtnText = static_cast<int>(0xFF000012u),
};
Q_ENUM_NS(TColor)

// A font's character set (a byte). Form descriptions name it, e.g. DEFAULT_CHARSET.
enum TFontCharset : unsigned char {};

enum TFontStyle { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };
Q_DECLARE_FLAGS(TFontStyles, TFontStyle)
Q_FLAG_NS(TFontStyles)

// How a control fills its parent: not at all, or the whole client area.
enum TAlign { alNone, alClient };
Q_ENUM_NS(TAlign)

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
Q_ENUM_NS(TAlignment)

// Where a labelled edit keeps its label.
enum TLabelPosition { lpAbove, lpBelow, lpLeft, lpRight };
Q_ENUM_NS(TLabelPosition)

// Where a form appears: at its designed position.
enum TPosition { poDesigned };
Q_ENUM_NS(TPosition)

enum TBorderStyle { bsNone, bsSingle };
Q_ENUM_NS(TBorderStyle)

} // namespace Vcl

Q_DECLARE_OPERATORS_FOR_FLAGS(Vcl::TFontStyles)

using namespace Vcl;
