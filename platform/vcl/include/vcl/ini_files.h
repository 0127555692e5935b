// TIniFile: reads a profile (INI) file by the Windows profile rules. It never
// writes the file.
//
// - The file is read anew at each ReadString; a missing or unreadable file reads
//   as an empty one. Nothing is read or checked when the object is made.
// - Lines end with CR, LF or CR LF. A UTF-8 byte order mark at the start is
//   skipped.
// - A line whose first non-blank character is '[' begins a section; its name is
//   the text up to the next ']' (or the end of the line), blanks around it
//   removed. A line whose first non-blank character is ';' is a comment.
// - Any other line with an equals sign is a key line: the key name is the text
//   before the first '=', the value the text after it; blanks (spaces and tabs)
//   around both are removed, and then one pair of matching quotation marks
//   (single or double) around the value. Lines without '=' are ignored.
// - Section and key names match without regard to letter case (ASCII letters).
//   When a key appears more than once in a section, or a section more than once
//   in the file, the first occurrence of the key wins.
// - A value is cut to its first 2047 characters. A key that exists with an empty
//   value gives the empty text; a missing file, section or key gives the
//   default, unchanged.
#pragma once

#include "vcl/ansi_string.h"

class TIniFile {
public:
  explicit TIniFile(const AnsiString &FileName) : fileName_(FileName) {}

  AnsiString ReadString(const AnsiString &Section, const AnsiString &Ident,
                        const AnsiString &Default) const;

  AnsiString FileName() const { return fileName_; }

  // The longest value that ReadString gives.
  static constexpr int MaxValueLength = 2047;

private:
  AnsiString fileName_;
};
