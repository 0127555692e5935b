// The profile reader: the rules are listed in vcl/ini_files.h.
#include "vcl/ini_files.h"

#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace {

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && isBlank(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back()))
    text.remove_suffix(1);
  return text;
}

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (asciiLower(a[i]) != asciiLower(b[i]))
      return false;
  return true;
}

std::string_view unquote(std::string_view value) {
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

// Calls visit(line) for each line; stops when visit returns true.
template <class Visit> bool forEachLine(std::string_view text, Visit visit) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string_view::npos)
      end = text.size();
    if (visit(text.substr(start, end - start)))
      return true;
    if (end == text.size())
      break;
    start = end + 1;
    if (text[end] == '\r' && start < text.size() && text[start] == '\n')
      ++start;
  }
  return false;
}

} // namespace

AnsiString TIniFile::ReadString(const AnsiString &Section, const AnsiString &Ident,
                                const AnsiString &Default) const {
  std::ifstream file(fileName_.str(), std::ios::binary);
  if (!file)
    return Default;
  const std::string contents{std::istreambuf_iterator<char>(file),
                             std::istreambuf_iterator<char>()};
  std::string_view text = contents;
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    text.remove_prefix(3);

  const std::string_view wantedSection = Section.str();
  const std::string_view wantedKey = trimBlanks(Ident.str());
  bool inSection = false;
  std::string_view found;
  const bool hit = forEachLine(text, [&](std::string_view rawLine) {
    const std::string_view line = trimBlanks(rawLine);
    if (line.empty() || line.front() == ';')
      return false;
    if (line.front() == '[') {
      std::string_view name = line.substr(1);
      name = name.substr(0, name.find(']'));
      inSection = sameName(trimBlanks(name), wantedSection);
      return false;
    }
    if (!inSection)
      return false;
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos)
      return false;
    if (!sameName(trimBlanks(line.substr(0, equals)), wantedKey))
      return false;
    found = unquote(trimBlanks(line.substr(equals + 1)));
    return true;
  });
  if (!hit)
    return Default;
  return AnsiString(found.substr(0, MaxValueLength));
}
