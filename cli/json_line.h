// One JSON object on one line, as --json writes each event:
// {"event":"progress","bytes":1024,"total":3000,"percent":34}. Keys are the
// program's own; text values are escaped with JsonString.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class JsonLine {
public:
  // Starts the object with its "event" member.
  explicit JsonLine(std::string_view event);

  JsonLine &Text(std::string_view key, std::string_view value);
  JsonLine &Number(std::string_view key, std::int64_t value);
  // Written with three decimals.
  JsonLine &Decimal(std::string_view key, double value);
  JsonLine &Bool(std::string_view key, bool value);
  JsonLine &Null(std::string_view key);
  JsonLine &Texts(std::string_view key, const std::vector<std::string> &values);

  // The object, without a line end.
  std::string str() const { return text_ + "}"; }

private:
  void Key(std::string_view key);
  std::string text_;
};
