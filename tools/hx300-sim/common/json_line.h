// One JSON object, built field by field, for the simulator's line-oriented log.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hx300sim {

class JsonLine {
public:
  // A text field. Bytes outside printable ASCII are written as \u00XX escapes, so any
  // byte string (a remote file name, a device name) gives valid JSON.
  JsonLine &text(std::string_view key, std::string_view value);
  JsonLine &number(std::string_view key, std::int64_t value);
  JsonLine &unsignedNumber(std::string_view key, std::uint64_t value);
  JsonLine &flag(std::string_view key, bool value);
  JsonLine &object(std::string_view key, const JsonLine &value);

  bool empty() const { return body_.empty(); }
  // The whole object, without a line end.
  std::string str() const { return "{" + body_ + "}"; }

private:
  void key(std::string_view name);
  std::string body_;
};

// `value` as a quoted JSON string.
std::string JsonQuote(std::string_view value);

} // namespace hx300sim
