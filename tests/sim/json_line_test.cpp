// Log lines stay valid JSON whatever bytes a text holds.
#include "common/json_line.h"

#include <gtest/gtest.h>

namespace hx300sim {
namespace {

TEST(JsonLine, FieldsInOrderWithEscapedTexts) {
  JsonLine inner;
  inner.text("blksize", "1024");
  JsonLine line;
  line.text("event", "received")
      .number("n", -3)
      .unsignedNumber("size", 18446744073709551615ull)
      .flag("ok", true)
      .text("name", std::string("a\"b\\c\n\x01\xff", 8))
      .object("options", inner);
  EXPECT_EQ(line.str(), R"({"event":"received","n":-3,"size":18446744073709551615,"ok":true,)"
                        R"("name":"a\"b\\c\n\u0001\u00ff","options":{"blksize":"1024"}})");
  // A line with no fields prints as an empty object.
  EXPECT_EQ(JsonLine().str(), "{}");
}

} // namespace
} // namespace hx300sim
