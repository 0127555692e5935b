// The parser of form descriptions.
#include "form_description.h"

#include "vcl/exceptions.h"

#include <cctype>
#include <charconv>
#include <cstring>

namespace vcl::detail {
namespace {

// One lexical token; line is where the token starts, used in error messages.
struct Token {
  enum class Kind { Identifier, Integer, String, Symbol, End };
  Kind kind = Kind::End;
  std::string text; // Identifier: the name; String: the bytes; Symbol: the character
  long long integer = 0;
  int line = 1;
};

// A recursive-descent parser that always reads one token ahead: each step looks at token_ and
// calls advance to consume it.
class Parser {
public:
  // Reads the first token at once. source_ is held by reference, so the name must outlive the
  // parser.
  Parser(std::string_view text, const std::string &source) : text_(text), source_(source) {
    advance();
  }

  // A description holds one root object; any token after its "end" fails.
  DescriptionObject parseRoot() {
    DescriptionObject root = parseObject();
    if (token_.kind != Token::Kind::End)
      fail("text after the last \"end\"");
    return root;
  }

private:
  [[noreturn]] void fail(const std::string &what) const {
    throw EParserError(AnsiString(source_ + " line " + std::to_string(token_.line) + ": " + what));
  }

  // Keywords match case-insensitively: OBJECT, Object and object all match. word must be given in
  // lower case.
  bool isKeyword(const char *word) const {
    if (token_.kind != Token::Kind::Identifier || token_.text.size() != std::strlen(word))
      return false;
    for (size_t i = 0; i < token_.text.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(token_.text[i])) != word[i])
        return false;
    return true;
  }

  bool isSymbol(char c) const { return token_.kind == Token::Kind::Symbol && token_.text[0] == c; }

  void expectSymbol(char c) {
    if (!isSymbol(c))
      fail(std::string("expected '") + c + "'");
    advance();
  }

  std::string expectIdentifier(const char *what) {
    if (token_.kind != Token::Kind::Identifier)
      fail(std::string("expected ") + what);
    std::string name = token_.text;
    advance();
    return name;
  }

  // Children and properties may come in any order until the matching "end"; if the text ends
  // first, parsing fails.
  DescriptionObject parseObject() {
    if (!isKeyword("object"))
      fail("expected \"object\"");
    DescriptionObject object;
    object.line = token_.line;
    advance();
    object.name = expectIdentifier("the object's name");
    expectSymbol(':');
    object.className = expectIdentifier("the object's class");
    for (;;) {
      if (isKeyword("end")) {
        advance();
        return object;
      }
      if (token_.kind == Token::Kind::End)
        fail("\"end\" missing for object " + object.name);
      // The identifier object followed by '=' or '.' is a property with that name, not a child.
      if (isKeyword("object") && peekIsObjectStart())
        object.children.push_back(parseObject());
      else
        object.properties.push_back(parseProperty());
    }
  }

  // "object" as a property name would be followed by '=' or '.'.
  bool peekIsObjectStart() const {
    // Looks at the raw text without consuming it; pos_ already points just past the "object"
    // identifier.
    size_t pos = pos_;
    while (pos < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos])))
      ++pos;
    return pos < text_.size() && text_[pos] != '=' && text_[pos] != '.';
  }

  // Dotted names are joined into one string; for example, Font . Name becomes "Font.Name".
  DescriptionProperty parseProperty() {
    DescriptionProperty property;
    property.line = token_.line;
    property.name = expectIdentifier("a property name, \"object\" or \"end\"");
    while (isSymbol('.')) {
      advance();
      property.name += "." + expectIdentifier("a property name after '.'");
    }
    expectSymbol('=');
    property.value = parseValue();
    return property;
  }

  DescriptionValue parseValue() {
    DescriptionValue value;
    switch (token_.kind) {
    case Token::Kind::Integer:
      value.kind = DescriptionValue::Kind::Integer;
      value.integer = token_.integer;
      advance();
      return value;
    case Token::Kind::String:
      value.kind = DescriptionValue::Kind::String;
      value.text = token_.text;
      advance();
      // Strings joined with '+' form one text; for example, 'ab' + 'c' gives abc.
      while (isSymbol('+')) {
        advance();
        if (token_.kind != Token::Kind::String)
          fail("expected a text after '+'");
        value.text += token_.text;
        advance();
      }
      return value;
    case Token::Kind::Identifier:
      value.kind = DescriptionValue::Kind::Identifier;
      value.text = token_.text;
      advance();
      return value;
    case Token::Kind::Symbol:
      // A set is a comma-separated list of identifiers in brackets. [] gives an empty set, a
      // trailing comma as in [fsBold,] is accepted, and [a b] fails for lack of ','.
      if (isSymbol('[')) {
        value.kind = DescriptionValue::Kind::Set;
        advance();
        while (!isSymbol(']')) {
          value.items.push_back(expectIdentifier("a set element"));
          if (!isSymbol(']'))
            expectSymbol(',');
        }
        advance();
        return value;
      }
      // Any other symbol, such as '(' or '{', is rejected here.
      fail("a value of this kind ('" + token_.text + "') is not supported");
    case Token::Kind::End:
      break;
    }
    fail("expected a value");
  }

  // --- tokens

  void advance() {
    // Blanks are skipped before the line is recorded, so a token's line is the line it begins on.
    skipBlanks();
    token_ = Token{};
    token_.line = line_;
    if (pos_ >= text_.size())
      return;
    const char c = text_[pos_];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      const size_t start = pos_;
      while (pos_ < text_.size() &&
             (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_'))
        ++pos_;
      token_.kind = Token::Kind::Identifier;
      token_.text = std::string(text_.substr(start, pos_ - start));
      return;
    }
    // A sign belongs to a number only when a digit follows directly: -5 is one integer, but -$A is
    // the symbol '-' followed by the integer $A.
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '$' ||
        ((c == '-' || c == '+') && pos_ + 1 < text_.size() &&
         std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
      readInteger();
      return;
    }
    if (c == '\'' || c == '#') {
      readString();
      return;
    }
    token_.kind = Token::Kind::Symbol;
    token_.text = std::string(1, c);
    ++pos_;
  }

  // Lines are counted by LF, so CRLF and LF text are numbered alike.
  void skipBlanks() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n')
        ++line_;
      if (!std::isspace(static_cast<unsigned char>(c)))
        return;
      ++pos_;
    }
  }

  // An optional sign, then $ for hexadecimal, then the digits, read by from_chars in that base;
  // for example, $FF gives 255 and -12 gives -12. A value beyond the range of long long fails as
  // "bad number".
  void readInteger() {
    bool negative = false;
    if (text_[pos_] == '-' || text_[pos_] == '+')
      negative = text_[pos_++] == '-';
    int base = 10;
    if (text_[pos_] == '$') {
      base = 16;
      ++pos_;
    }
    const char *first = text_.data() + pos_;
    const char *last = text_.data() + text_.size();
    long long value = 0;
    auto [end, error] = std::from_chars(first, last, value, base);
    if (error != std::errc() || end == first)
      fail("bad number");
    pos_ += static_cast<size_t>(end - first);
    token_.kind = Token::Kind::Integer;
    token_.integer = negative ? -value : value;
  }

  // 'text' with '' for a quote, and #nnn for the character nnn, side by side.
  void readString() {
    token_.kind = Token::Kind::String;
    // Quoted pieces and #codes written directly side by side form one string; for example, 'a'#65
    // gives aA. A blank between them ends the string.
    while (pos_ < text_.size() && (text_[pos_] == '\'' || text_[pos_] == '#')) {
      if (text_[pos_] == '#') {
        ++pos_;
        const char *first = text_.data() + pos_;
        unsigned value = 0;
        auto [end, error] = std::from_chars(first, text_.data() + text_.size(), value);
        // A code above 255 fails, because the text is made of bytes.
        if (error != std::errc() || end == first || value > 255)
          fail("bad character code after '#'");
        pos_ += static_cast<size_t>(end - first);
        token_.text.push_back(static_cast<char>(value));
        continue;
      }
      ++pos_;
      for (;;) {
        // A quoted piece may not span lines.
        if (pos_ >= text_.size() || text_[pos_] == '\n')
          fail("text not closed with a quote");
        if (text_[pos_] == '\'') {
          // Two quotes in a row stand for one quote and do not close the piece.
          if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '\'') {
            token_.text.push_back('\'');
            pos_ += 2;
            continue;
          }
          ++pos_;
          break;
        }
        token_.text.push_back(text_[pos_++]);
      }
    }
  }

  std::string_view text_;
  const std::string &source_;
  size_t pos_ = 0;
  int line_ = 1;
  Token token_;
};

} // namespace

// The parser keeps a view into text and a reference to sourceName; both outlive the temporary
// parser made here.
DescriptionObject ParseDescription(std::string_view text, const std::string &sourceName) {
  return Parser(text, sourceName).parseRoot();
}

} // namespace vcl::detail
