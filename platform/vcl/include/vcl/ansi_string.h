// The class library's single-byte text type. Texts hold bytes (the Windows
// "ANSI" code page, 1252) and copy by value; they convert to Qt's text only where
// they meet a widget (vcl/ansi_text.h).
#pragma once

#include <string>
#include <string_view>

class AnsiString {
public:
  AnsiString() = default;
  AnsiString(const char *text) : text_(text != nullptr ? text : "") {}
  AnsiString(const char *text, int length)
      : text_(text != nullptr && length > 0 ? std::string(text, static_cast<size_t>(length))
                                            : std::string()) {}
  AnsiString(std::string text) : text_(std::move(text)) {}
  AnsiString(std::string_view text) : text_(text) {}

  const char *c_str() const { return text_.c_str(); }
  int Length() const { return static_cast<int>(text_.size()); }
  bool IsEmpty() const { return text_.empty(); }
  const std::string &str() const { return text_; }

  AnsiString &operator+=(const AnsiString &other) {
    text_ += other.text_;
    return *this;
  }
  friend AnsiString operator+(AnsiString left, const AnsiString &right) {
    left += right;
    return left;
  }
  friend bool operator==(const AnsiString &, const AnsiString &) = default;
  friend bool operator<(const AnsiString &a, const AnsiString &b) { return a.text_ < b.text_; }

private:
  std::string text_;
};

using String = AnsiString;

// The decimal text of a number.
AnsiString IntToStr(int value);
