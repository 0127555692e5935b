/*
 * Builds the text of a JSON object by appending "name":value pairs to one string; str() adds the
 * braces, and JsonQuote escapes every name and text value.
 */
#include "common/json_line.h"

#include <cstdio>

namespace hx300sim {

std::string JsonQuote(std::string_view value) {
  std::string out = "\"";
  for (char ch : value) {
    // Unsigned, so bytes above 0x7F compare as 128 to 255 and not as negative values.
    auto c = static_cast<unsigned char>(ch);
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
    case '\t':
      out += "\\t";
      break;
    default:
      if (c < 0x20 || c >= 0x7F) {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
      } else {
        out.push_back(ch);
      }
    }
  }
  out.push_back('"');
  return out;
}

void JsonLine::key(std::string_view name) {
  // The comma goes before every key but the first, which is why body_ holds no braces.
  if (!body_.empty())
    body_.push_back(',');
  body_ += JsonQuote(name);
  body_.push_back(':');
}

JsonLine &JsonLine::text(std::string_view name, std::string_view value) {
  key(name);
  body_ += JsonQuote(value);
  return *this;
}

JsonLine &JsonLine::number(std::string_view name, std::int64_t value) {
  key(name);
  body_ += std::to_string(value);
  return *this;
}

JsonLine &JsonLine::unsignedNumber(std::string_view name, std::uint64_t value) {
  key(name);
  body_ += std::to_string(value);
  return *this;
}

JsonLine &JsonLine::flag(std::string_view name, bool value) {
  key(name);
  body_ += value ? "true" : "false";
  return *this;
}

JsonLine &JsonLine::object(std::string_view name, const JsonLine &value) {
  key(name);
  // Nested as its finished text, so a later change to value does not reach this line.
  body_ += value.str();
  return *this;
}

} // namespace hx300sim
