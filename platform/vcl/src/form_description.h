// The text of a form description, parsed into objects and their properties
// (the syntax is described in vcl/form_reader.h).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vcl::detail {

struct DescriptionValue {
  enum class Kind { Integer, String, Identifier, Set };
  Kind kind = Kind::Integer;
  long long integer = 0;
  std::string text;               // String: the bytes; Identifier: the name
  std::vector<std::string> items; // Set: the names
};

struct DescriptionProperty {
  std::string name; // dotted path, e.g. "Font.Height"
  DescriptionValue value;
  int line = 0;
};

struct DescriptionObject {
  std::string name;
  std::string className;
  int line = 0;
  std::vector<DescriptionProperty> properties;
  std::vector<DescriptionObject> children;
};

// Raises EParserError ("<source> line <n>: ...") for text that does not follow
// the syntax.
DescriptionObject ParseDescription(std::string_view text, const std::string &sourceName);

} // namespace vcl::detail
