/*
 * Greedy word wrap. Runs of blanks are skipped, and each word joins the current line after one
 * space unless that would pass `width`, in which case the word starts a new indented line; a
 * newline in the text always starts one.
 */
#include "text_wrap.h"

std::string Wrapped(std::string_view text, std::size_t width, std::string_view indent) {
  std::string wrapped;
  std::size_t lineLength = 0;
  bool lineStart = true;
  while (!text.empty()) {
    if (text.front() == '\n') {
      wrapped += "\n" + std::string(indent);
      text.remove_prefix(1);
      lineLength = 0;
      lineStart = true;
      continue;
    }
    if (text.front() == ' ') {
      text.remove_prefix(1);
      continue;
    }
    const std::size_t end = text.find_first_of(" \n");
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(word.size());
    // The lineStart test lets a word longer than `width` stand alone rather than leave an empty
    // line. With width 10, line "abcd" and word "efghij", 4+1+6=11 > 10, so the line breaks.
    if (!lineStart && lineLength + 1 + word.size() > width) {
      wrapped += "\n" + std::string(indent);
      lineLength = 0;
      lineStart = true;
    }
    if (!lineStart) {
      wrapped += ' ';
      ++lineLength;
    }
    wrapped += word;
    lineLength += word.size();
    lineStart = false;
  }
  return wrapped;
}
