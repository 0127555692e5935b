/*
 * Builds one JSON object as text, member by member. The constructor opens the brace and writes
 * "event". Each typed adder goes through Key, which inserts a comma once any member precedes it,
 * and then returns the object so that calls chain. str() closes the brace on a copy, so more
 * members can still be added afterwards. Repeated keys are written as given.
 */
#include "json_line.h"

#include "text_escape.h"

#include <charconv>
#include <cmath>
#include <cstdio>

JsonLine::JsonLine(std::string_view event) : text_("{") {
  Text("event", event);
}

void JsonLine::Key(std::string_view key) {
  // Only the bare "{" is one character long. Since the constructor already writes "event", every
  // later key gets its comma.
  if (text_.size() > 1)
    text_ += ',';
  text_ += JsonString(key);
  text_ += ':';
}

JsonLine &JsonLine::Text(std::string_view key, std::string_view value) {
  Key(key);
  text_ += JsonString(value);
  return *this;
}

JsonLine &JsonLine::Number(std::string_view key, std::int64_t value) {
  Key(key);
  text_ += std::to_string(value);
  return *this;
}

JsonLine &JsonLine::Decimal(std::string_view key, double value) {
  Key(key);
  if (!std::isfinite(value)) {
    text_ += "null"; // JSON has no infinity
    return *this;
  }
  // Whatever the locale: a decimal point, never a comma.
  char number[64];
  // to_chars ignores the locale, and fixed with precision 3 gives 2.5 as "2.500".
  const auto written =
      std::to_chars(number, number + sizeof number, value, std::chars_format::fixed, 3);
  text_.append(number, written.ptr);
  return *this;
}

JsonLine &JsonLine::Null(std::string_view key) {
  Key(key);
  text_ += "null";
  return *this;
}

JsonLine &JsonLine::Bool(std::string_view key, bool value) {
  Key(key);
  text_ += value ? "true" : "false";
  return *this;
}

JsonLine &JsonLine::Texts(std::string_view key, const std::vector<std::string> &values) {
  Key(key);
  text_ += '[';
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0)
      text_ += ',';
    text_ += JsonString(values[i]);
  }
  text_ += ']';
  return *this;
}
