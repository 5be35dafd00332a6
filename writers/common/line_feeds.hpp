// A line feed inside a word node (readers make them from comments and raw
// text) is white space to every text format: written raw it would end a
// paragraph line in the middle and the next line could read as markup (an
// indented block, a list item, a heading). Text writers pass such text
// through these helpers so that the break becomes their own kind of space.
#pragma once

#include <string>
#include <string_view>

namespace velorin::writers::common::line_feeds {

// The length of the line end that starts at text[i], else 0: a line feed,
// a carriage return (with the line feed after it), and the other characters
// Unicode counts as line ends (the vertical tab, form feed, U+001C-U+001E,
// U+0085, U+2028 and U+2029), which line-oriented readers split lines at or
// refuse as text.
inline std::size_t line_end_at(std::string_view text, std::size_t i) {
  const auto b = static_cast<unsigned char>(text[i]);
  if (b == '\r') return i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
  if (b == '\n' || b == '\v' || b == '\f' || (b >= 0x1C && b <= 0x1E)) return 1;
  if (b == 0xC2) return i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85 ? 2 : 0;
  if (b == 0xE2 && (text.substr(i, 3) == "\u2028" || text.substr(i, 3) == "\u2029")) return 3;
  return 0;
}

// Whether the text holds a line end of any kind `line_end_at` knows.
inline bool has_line_end(std::string_view text) {
  constexpr std::string_view starts = "\n\r\v\f\x1C\x1D\x1E\xC2\xE2";
  for (std::size_t i = text.find_first_of(starts); i != std::string_view::npos; i = text.find_first_of(starts, i + 1))
    if (line_end_at(text, i) != 0) return true;
  return false;
}

// The text with each line end other than a line feed written as one; text
// without such ends comes back unchanged.
std::string as_line_feeds(std::string_view text);

// Whether the text holds a line feed or a carriage return.
inline bool has_break(std::string_view text) { return text.find_first_of("\n\r") != std::string_view::npos; }

// Calls `word(segment)` for each non-empty stretch between line breaks and
// `gap()` once for every line break; the spaces and tabs around a break
// belong to it, so "a \n  b" is the word "a", one gap and the word "b".
template <class Word, class Gap>
void split(std::string_view text, Word&& word, Gap&& gap) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find_first_of("\n\r", start);
    if (nl == std::string_view::npos) {
      if (start < text.size()) word(text.substr(start));
      return;
    }
    std::size_t end = nl;
    while (end > start && blank(text[end - 1])) --end;
    if (end > start) word(text.substr(start, end - start));
    std::size_t next = nl;
    while (next < text.size() && (text[next] == '\n' || text[next] == '\r' || blank(text[next]))) ++next;
    gap();
    start = next;
  }
}

// The text with every line break (with the spaces and tabs around it) as one
// space; text without a break comes back unchanged.
std::string as_spaces(std::string_view text);

// The same without a copy for text that holds no break: the text itself, or
// `buffer` filled with its spaced form.
inline std::string_view spaced(std::string_view text, std::string& buffer) {
  if (!has_break(text)) return text;
  buffer = as_spaces(text);
  return buffer;
}

// The text with each of its lines passed to `edit(line, index, out)`, which
// appends a changed line to `out` and returns true, or returns false to keep
// the line as it is. Text no line of which changes comes back as it was.
template <class Edit>
std::string rewrite_lines(std::string text, Edit&& edit) {
  std::string out;
  std::string_view rest = text;
  bool changed = false;
  for (std::size_t index = 0;; ++index) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    if (edit(line, index, out)) changed = true;
    else out.append(line);
    if (end == std::string_view::npos) break;
    out.push_back('\n');
    rest.remove_prefix(end + 1);
  }
  return changed ? out : text;
}

}  // namespace velorin::writers::common::line_feeds
