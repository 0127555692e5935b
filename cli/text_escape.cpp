#include "text_escape.h"

#include <cstdint>
#include <cstdio>

namespace {

void AppendHex(std::string &out, const char *prefix, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%s%02X", prefix, value & 0xFFu);
  out += text;
}

// The length of the well-formed UTF-8 sequence of two or more bytes at the start
// of `bytes`, or 0 (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF).
std::size_t Utf8SequenceLength(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  // Only the second byte's range depends on the lead byte. E0, ED, F0 and F4 narrow it, so E0 9F
  // 80 is refused because 9F is below A0, while E0 A0 80 gives 3.
  std::uint8_t low = 0x80;
  std::uint8_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0)
      low = 0xA0;
    else if (lead == 0xED)
      high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0)
      low = 0x90;
    else if (lead == 0xF4)
      high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the input counts as malformed, so the caller escapes its
  // bytes one by one.
  if (bytes.size() < length)
    return 0;
  if (byte(1) < low || byte(1) > high)
    return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF)
      return 0;
  return length;
}

void AppendTerminalText(std::string &out, std::string_view bytes, bool escapeQuotes) {
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    // The backslash itself is always escaped, so a literal "\x1B" in a name reads differently from
    // an escaped ESC byte; the quote is escaped only in the quoted form.
    if (c == '\\' || (escapeQuotes && c == '"')) {
      out += '\\';
      out += c;
    } else if (byte >= 0x20 && byte < 0x7F) {
      out += c;
    } else {
      AppendHex(out, "\\x", byte);
    }
  }
}

} // namespace

std::string TerminalText(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  AppendTerminalText(out, bytes, false);
  return out;
}

std::string QuotedTerminalText(std::string_view bytes) {
  std::string out = "\"";
  AppendTerminalText(out, bytes, true);
  out += '"';
  return out;
}

std::string JsonString(std::string_view bytes) {
  std::string out = "\"";
  out.reserve(bytes.size() + 2);
  std::size_t i = 0;
  while (i < bytes.size()) {
    const char c = bytes[i];
    const auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 0x80) {
      const std::size_t length = Utf8SequenceLength(bytes.substr(i));
      // C1 control characters (U+0080 to U+009F) are written as \u00XX as well.
      const bool c1Control =
          length == 2 && byte == 0xC2 && static_cast<std::uint8_t>(bytes[i + 1]) < 0xA0;
      if (length == 0) {
        AppendHex(out, "\\u00", byte);
        ++i;
      } else if (c1Control) {
        AppendHex(out, "\\u00", static_cast<std::uint8_t>(bytes[i + 1]));
        i += 2;
      } else {
        out.append(bytes.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
    case '"':
      out += "\\\"";
      break;
    case '\\':
      out += "\\\\";
      break;
    case '\n':
      out += "\\n";
      break;
    case '\r':
      out += "\\r";
      break;
    case '\t':
      out += "\\t";
      break;
    default:
      if (byte < 0x20 || byte == 0x7F)
        AppendHex(out, "\\u00", byte);
      else
        out += c;
    }
    ++i;
  }
  out += '"';
  return out;
}
