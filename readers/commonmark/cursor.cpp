/*
 * Recognises the markers that open or underline markdown blocks, and cuts text into lines with
 * tabs expanded. The recognisers read the rest of the line from a cursor they leave where it is,
 * so the caller consumes a marker itself, using the width reported for it. For lists,
 * list_marker_at branches on the first byte and leaves numbers, letters and roman numerals to
 * parse_enum_body and "@" labels to example_marker. On the text side, append_expanded fixes how
 * wide each tab becomes, and unexpanded repeats the same arithmetic to map a piece of an expanded
 * line back to its source. Those two must change together, or the mapped offsets drift.
 */
#include "readers/commonmark/cursor.hpp"

#include <algorithm>
#include <cstring>

#include "readers/common/roman.hpp"

namespace velorin::readers::commonmark::cursor {

bool is_blank(std::string_view s) {
  for (char c : s)
    if (!is_space_or_tab(c)) return false;
  return true;
}

std::optional<int> setext_underline(const Cursor& c) {
  std::string_view s = remaining(c);
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  // Only spaces were skipped, so a tab before the underline refuses it, as does an empty rest.
  if (i >= s.size() || (s[i] != '=' && s[i] != '-')) return std::nullopt;
  char ch = s[i];
  while (i < s.size() && s[i] == ch) ++i;
  // The run must be unbroken: "=== " passes, "== =" does not.
  for (; i < s.size(); ++i)
    if (!is_space_or_tab(s[i])) return std::nullopt;
  return ch == '=' ? 1 : 2;
}

int definition_marker_at(const Cursor& c) {
  char ch = c.peek();
  // At the end of the line peek gives '\0', which returns here, so the substr(1) below always has
  // a byte to drop.
  if (ch != ':' && ch != '~') return 2;
  std::string_view rest = remaining(c).substr(1);
  if (!rest.empty() && !is_space_or_tab(rest[0])) return 2;
  return is_blank(rest) ? 1 : 0;
}

namespace {

bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A space, a tab or the end of the line at i.
bool ends_marker(std::string_view s, std::size_t i) {
  return i >= s.size() || is_space_or_tab(s[i]);
}

// Unlike is_blank, this also accepts a line feed, for a line that still carries its ending.
bool blank_from(std::string_view s, std::size_t i) {
  for (; i < s.size(); ++i)
    if (!is_space_or_tab(s[i]) && s[i] != '\n') return false;
  return true;
}

}  // namespace

bool is_thematic_break(std::string_view s) {
  char ch = 0;
  int count = 0;
  for (char c : s) {
    if (is_space_or_tab(c)) continue;
    if (c != '*' && c != '-' && c != '_') return false;
    // The first marker byte fixes the character for the whole line: "- - -" counts three, "--*" is
    // refused.
    if (ch == 0) ch = c;
    if (c != ch) return false;
    ++count;
  }
  return count >= 3;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  split_lines(text, lines);
  return lines;
}

// The lines are views of the text, which must outlive them.
void split_lines(std::string_view text, std::vector<std::string_view>& lines) {
  lines.clear();
  // Room for lines of a usual length: the list rarely grows.
  lines.reserve(text.size() / 32 + 16);
  for_each_line(text, [&](std::string_view line) { lines.push_back(line); });
}

void append_expanded(std::string& out, std::string_view line) {
  std::size_t column = 0;
  for (char c : line) {
    if (c == '\t') {
      const std::size_t n = 4 - column % 4;
      out.append(n, ' ');
      column += n;
      continue;
    }
    out.push_back(c);
    // UTF-8 continuation bytes (10xxxxxx) add no column, so a two-byte letter followed by a tab
    // gives one column and three spaces.
    column += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }
}

void split_normalized_lines(std::string_view text, std::vector<std::string_view>& lines,
                            std::deque<std::string>& store,
                            std::vector<std::pair<std::size_t, std::string_view>>& tab_lines) {
  // Only the line list is emptied; new entries are added after whatever tab_lines and store
  // already hold. Expanded lines are views into strings of store, which must outlive them; a deque
  // keeps its elements in place as it grows at the end.
  lines.clear();
  lines.reserve(text.size() / 32 + 16);
  for_each_normalized_line(text, store, [&](std::string_view line, std::string_view raw) {
    // Taken before the push, the size is the index this line is about to get. A raw line that held
    // a tab is never empty, so emptiness can mean "no tab".
    if (!raw.empty()) tab_lines.emplace_back(lines.size(), raw);
    lines.push_back(line);
  });
}

// Walks the raw line while tracking its offset in the expanded one. For "a\tb", expanded to "a",
// three spaces and "b", the range [2, 5) starts inside the tab: two of its columns become spaces
// and the result is two spaces and "b".
std::string_view unexpanded(std::string_view raw, std::size_t from, std::size_t to, std::string& buffer) {
  if (to <= from) return {};
  std::size_t at = 0;      // byte offset in the expanded line
  std::size_t column = 0;  // characters, tabs to their stops
  // npos means the start is not found yet; raw_to stays at the end of the line when the range
  // reaches the end of the expansion.
  std::size_t raw_from = std::string_view::npos, raw_to = raw.size();
  std::size_t lead = 0, trail = 0;  // columns of a tab split at either end
  for (std::size_t r = 0; r < raw.size(); ++r) {
    // Offsets advance by bytes but tab stops by characters, hence the two counters: a continuation
    // byte moves `at` and leaves `column` alone.
    const std::size_t width = raw[r] == '\t' ? 4 - column % 4 : 1;
    if (raw_from == std::string_view::npos) {
      if (from == at) {
        raw_from = r;
      } else if (from < at + width) {
        if (to <= at + width) {  // the whole piece lies in one tab
          buffer.assign(to - from, ' ');
          return buffer;
        }
        raw_from = r + 1;
        lead = at + width - from;
      }
    }
    // Tested in the same step that finds the start, since a range may begin at a tab's first
    // column and end inside that tab. When `to` equals `at`, trail is 0 and the piece simply stops
    // before this byte.
    if (raw_from != std::string_view::npos && to < at + width) {
      raw_to = r;
      trail = to - at;
      break;
    }
    at += width;
    column += raw[r] == '\t' ? width : (static_cast<unsigned char>(raw[r]) & 0xC0) != 0x80;
  }
  if (raw_from == std::string_view::npos) return {};
  const std::string_view middle = raw.substr(raw_from, raw_to - raw_from);
  if (lead == 0 && trail == 0) return middle;
  buffer.assign(lead, ' ');
  buffer.append(middle);
  buffer.append(trail, ' ');
  return buffer;
}

std::string normalized_text(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  detail::each_line(text, [&](std::string_view line, bool tab, bool ended) {
    if (tab) append_expanded(out, line);
    else out.append(line);
    // A last line without a line end gets none, so the text keeps its own ending.
    if (ended) out.push_back('\n');
  });
  return out;
}

namespace {

bool is_label_char(char c) {
  return is_digit(c) || is_lower(c) || is_upper(c) || c == '_' || c == '-';
}

// "@label" then a delimiter; `i` stands on "@".
std::optional<ListMarker> example_marker(std::string_view s, std::size_t i, bool parenthesised) {
  std::size_t j = i + 1;
  while (j < s.size() && is_label_char(s[j])) ++j;
  std::string label(s.substr(i + 1, j - i - 1));
  ListMarker m;
  if (parenthesised) {
    if (j >= s.size() || s[j] != ')') return std::nullopt;
    m.delimiter = kTwoParens;
  } else {
    if (j >= s.size() || (s[j] != '.' && s[j] != ')')) return std::nullopt;
    m.delimiter = s[j] == '.' ? kPeriod : kOneParen;
  }
  ++j;
  if (!ends_marker(s, j)) return std::nullopt;
  // The width counts from the start of s, so it includes an opening parenthesis: "(@ab)" gives 5.
  m.width = static_cast<unsigned>(j);
  m.style = kExample;
  m.start = 1;
  m.marker_char = '@';
  if (!label.empty()) m.label = std::move(label);
  return m;
}

}  // namespace

std::optional<EnumBody> parse_enum_body(std::string_view s) {
  if (s.empty()) return std::nullopt;
  if (is_digit(s[0])) {
    std::size_t n = 0;
    std::int64_t v = 0;
    while (n < s.size() && is_digit(s[n])) {
      // Nine digits are at most 999999999, which fits the 32-bit start.
      if (n == 9) return std::nullopt;  // a tenth digit
      v = v * 10 + (s[n] - '0');
      ++n;
    }
    return EnumBody{static_cast<std::int32_t>(v), kDecimal, n};
  }
  bool upper = is_upper(s[0]);
  if (!upper && !is_lower(s[0])) return std::nullopt;
  std::size_t n = 0;
  while (n < s.size() && (upper ? is_upper(s[n]) : is_lower(s[n]))) ++n;
  // A lone letter is its place in the alphabet, except "i", which is roman one: "c" gives 3 and
  // "v" gives 22. Longer runs must be strict roman numerals, so "iv" gives 4.
  if (n == 1) {
    char c = s[0];
    if (c == 'i' || c == 'I') return EnumBody{1, upper ? kUpperRoman : kLowerRoman, 1};
    int place = (upper ? c - 'A' : c - 'a') + 1;
    return EnumBody{place, upper ? kUpperAlpha : kLowerAlpha, 1};
  }
  auto value = roman::roman_value_strict(s.substr(0, n));
  // A value beyond the signed 32-bit start is no enumerator.
  if (!value || *value > static_cast<std::uint32_t>(INT32_MAX)) return std::nullopt;
  return EnumBody{static_cast<std::int32_t>(*value), upper ? kUpperRoman : kLowerRoman, n};
}

std::optional<ListMarker> list_marker_at(const Cursor& c, bool fancy_lists, bool example_lists,
                                         bool hash_without_fancy) {
  std::string_view s = remaining(c);
  if (s.empty()) return std::nullopt;
  std::optional<ListMarker> result;
  char ch = s[0];
  if (ch == '*' || ch == '+' || ch == '-') {
    // A line such as "* * *" also begins like a bullet item; the thematic break wins.
    if (!ends_marker(s, 1) || is_thematic_break(s)) return std::nullopt;
    ListMarker& m = result.emplace();
    m.width = 1;
    m.bullet = true;
    m.marker_char = ch;
  } else if (ch == '#') {
    if (!fancy_lists && !hash_without_fancy) return std::nullopt;
    if (s.size() < 2 || (s[1] != ')' && s[1] != '.') || !ends_marker(s, 2)) return std::nullopt;
    ListMarker m;
    m.width = 2;
    m.hash = true;
    m.delimiter = s[1] == ')' ? kOneParen : kDefaultDelim;
    m.marker_char = '#';
    result = m;
  } else if (ch == '(') {
    if (example_lists && s.size() > 1 && s[1] == '@') {
      result = example_marker(s, 1, true);
    } else if (fancy_lists) {
      if (s.substr(0, 3) == "(#)" && ends_marker(s, 3)) {
        ListMarker m;
        m.width = 3;
        m.hash = true;
        m.delimiter = kTwoParens;
        m.marker_char = '(';
        result = m;
      } else if (auto body = parse_enum_body(s.substr(1))) {
        std::size_t j = 1 + body->length;
        if (j < s.size() && s[j] == ')' && ends_marker(s, j + 1)) {
          ListMarker m;
          // The body's length leaves out both parentheses: "(iv)" has length 2 and width 4.
          m.width = static_cast<unsigned>(body->length + 2);
          m.start = body->value;
          m.style = body->style;
          m.delimiter = kTwoParens;
          m.single_letter = body->length == 1 && body->style != kDecimal;
          m.marker_char = '(';
          result = m;
        }
      }
    }
  } else if (ch == '@') {
    if (example_lists) result = example_marker(s, 0, false);
  } else if (is_digit(ch) || (fancy_lists && (is_lower(ch) || is_upper(ch)))) {
    // The delimiter must follow the run of digits or of letters of one
    // case: most lines of text are refused here, before the enumerator is
    // read (a word would be tried as a roman numeral).
    std::size_t run = 1;
    if (is_digit(ch))
      while (run < s.size() && is_digit(s[run])) ++run;
    else if (is_upper(ch))
      while (run < s.size() && is_upper(s[run])) ++run;
    else
      while (run < s.size() && is_lower(s[run])) ++run;
    if (run >= s.size() || (s[run] != '.' && s[run] != ')')) return std::nullopt;
    auto body = parse_enum_body(s);
    if (!body) return std::nullopt;
    std::size_t j = body->length;
    if (j >= s.size() || (s[j] != '.' && s[j] != ')')) return std::nullopt;
    char delim = s[j];
    if (!ends_marker(s, j + 1)) return std::nullopt;
    // A capital with a period needs a tab or two spaces before its text, so "B.  note" is an item.
    // With nothing but white space after it, "B." is accepted as it stands.
    if (delim == '.' && body->length == 1 && is_upper(s[0]) && j + 1 < s.size() &&
        !blank_from(s, j + 1)) {
      // "B. note" would read ordinary sentences as lists.
      bool ok = s[j + 1] == '\t' || (j + 2 < s.size() && s[j + 1] == ' ' && is_space_or_tab(s[j + 2]));
      if (!ok) return std::nullopt;
    }
    ListMarker& m = result.emplace();
    m.width = static_cast<unsigned>(body->length + 1);
    m.start = body->value;
    m.style = body->style;
    m.delimiter = delim == '.' ? kPeriod : kOneParen;
    // Also set for "i", whose style is roman although it is a letter of the alphabet too.
    m.single_letter = body->length == 1 && body->style != kDecimal;
    m.marker_char = delim;
  }
  // Runs after every branch, so width must already cover the whole marker.
  if (result) result->blank_after = blank_from(s, result->width);
  return result;
}

}  // namespace velorin::readers::commonmark::cursor
