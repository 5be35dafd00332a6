// The line cursor of the markdown block parser and the list-marker
// recogniser. Columns follow tab stops every 4; a tab is always consumed
// whole.
#pragma once

#include <cstdint>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velorin::readers::commonmark::cursor {

struct Cursor {
  std::string_view line;
  std::size_t position = 0;
  unsigned column = 0;
  unsigned indent = 0;  // white-space columns ahead, measured on demand
  std::size_t content_end = 0;  // after the last byte that is not a space or tab

  explicit Cursor(std::string_view l = {}) : line(l), content_end(l.size()) {
    while (content_end > 0 && (line[content_end - 1] == ' ' || line[content_end - 1] == '\t')) --content_end;
  }

  // Only spaces and tabs remain.
  bool rest_blank() const { return position >= content_end; }

  bool at_end() const { return position >= line.size(); }
  char peek(std::size_t ahead = 0) const {
    return position + ahead < line.size() ? line[position + ahead] : '\0';
  }
  // Consumes one byte that is not white space (one column).
  void advance_byte() {
    ++position;
    ++column;
  }
  // Consumes one space or tab by the column rule.
  void advance_white() {
    if (line[position] == '\t')
      column = (column & ~3u) + 4;
    else
      ++column;
    ++position;
  }
};

inline unsigned next_column(unsigned column, char c) {
  return c == '\t' ? (column & ~3u) + 4 : column + 1;
}

inline bool is_space_or_tab(char c) { return c == ' ' || c == '\t'; }
bool is_blank(std::string_view s);  // only spaces and tabs

// These run several times on every line: they live here to be inlined.

// White-space columns ahead of the position, without consuming.
inline unsigned measure_indent(const Cursor& c) {
  unsigned col = c.column;
  for (std::size_t i = c.position; i < c.line.size() && is_space_or_tab(c.line[i]); ++i)
    col = next_column(col, c.line[i]);
  return col - c.column;
}
// Stores measure_indent in c.indent and returns it.
inline unsigned update_indent(Cursor& c) { return c.indent = measure_indent(c); }
// Consumes spaces and tabs while the column stays within `columns` more
// columns; a tab that would pass the limit is left. Returns columns consumed.
inline unsigned consume_up_to(Cursor& c, unsigned columns) {
  unsigned start = c.column;
  while (!c.at_end() && is_space_or_tab(c.peek())) {
    if (next_column(c.column, c.peek()) - start > columns) break;
    c.advance_white();
  }
  return c.column - start;
}
// Consumes all leading spaces and tabs.
inline void skip_white(Cursor& c) {
  while (!c.at_end() && is_space_or_tab(c.peek())) c.advance_white();
}

inline std::string_view remaining(const Cursor& c) {
  return c.position < c.line.size() ? c.line.substr(c.position) : std::string_view();
}

// Three or more of one of "*", "-", "_", with spaces and tabs anywhere.
bool is_thematic_break(std::string_view s);

// Calls f(line) for each line of `text` split at "\n"; a final line feed
// ends the last line rather than starting an empty one.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (!nl) {
      f(std::string_view(p, static_cast<std::size_t>(end - p)));
      break;
    }
    f(std::string_view(p, static_cast<std::size_t>(nl - p)));
    p = nl + 1;
  }
}

// The lines of a text split at "\n"; a final line feed ends the last line
// rather than starting an empty one.
std::vector<std::string_view> split_lines(std::string_view text);
// The same, into `lines` (emptied first; its room is kept).
void split_lines(std::string_view text, std::vector<std::string_view>& lines);

// The lines normalize() would make of `text`, without copying it: split at
// "\n", "\r\n" and "\r", a line holding a tab expanded to stops of 4 into a
// string of `store` (the other lines are views of `text`), into `lines`
// (emptied first; its room is kept). Each expanded line's index and its
// text before expansion are listed in `tab_lines`.
void split_normalized_lines(std::string_view text, std::vector<std::string_view>& lines,
                            std::deque<std::string>& store,
                            std::vector<std::pair<std::size_t, std::string_view>>& tab_lines);
namespace detail {

// Calls f(line, has_tab, ended) for each line of `text` split at "\n",
// "\r\n" and "\r" (`ended`: a line end follows it; a final one does not
// start another line). One pass finds the three bytes 64 at a time,
// so the input is read once, not once per byte searched for.
template <class F>
void each_line(std::string_view text, F&& f) {
  const char* const base = text.data();
  const std::size_t n = text.size();
  std::size_t start = 0;
  bool tab = false;
  auto special = [&](std::size_t i) {
    if (i < start) return;  // the line feed of a "\r\n"
    const char c = base[i];
    if (c == '\t') {
      tab = true;
      return;
    }
    f(std::string_view(base + start, i - start), tab, true);
    tab = false;
    start = i + 1;
    if (c == '\r' && start < n && base[start] == '\n') ++start;
  };
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i ht = _mm_set1_epi8('\t');
  auto hits = [&](std::size_t at) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + at));
    return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)), _mm_cmpeq_epi8(v, ht)))));
  };
  for (; i + 64 <= n; i += 64) {
    std::uint64_t mask = hits(i) | hits(i + 16) << 16 | hits(i + 32) << 32 | hits(i + 48) << 48;
    for (; mask != 0; mask &= mask - 1) special(i + static_cast<std::size_t>(__builtin_ctzll(mask)));
  }
#endif
  for (; i < n; ++i)
    if (base[i] == '\n' || base[i] == '\r' || base[i] == '\t') special(i);
  if (start < n) f(std::string_view(base + start, n - start), tab, false);
}

}  // namespace detail

// Appends `line` with its tabs expanded to stops of 4; columns count
// characters, not bytes.
void append_expanded(std::string& out, std::string_view line);

// Calls f(line, raw) for each line split_normalized_lines would make of
// `text`, as it is found: for a line that held a tab, `line` is its
// expansion (kept in `store`) and `raw` the line as the input has it;
// otherwise `raw` is empty.
template <class F>
void for_each_normalized_line(std::string_view text, std::deque<std::string>& store, F&& f) {
  detail::each_line(text, [&](std::string_view line, bool tab, bool) {
    if (!tab) {
      f(line, std::string_view());
      return;
    }
    std::string& out = store.emplace_back();
    out.reserve(line.size() + 8);
    append_expanded(out, line);
    f(std::string_view(out), line);
  });
}

// The bytes [from, to) of a line as split_normalized_lines expanded it,
// taken from `raw`, the line as the input has it, so that its tabs are
// kept: a tab that either end splits gives the columns on the piece's side
// as spaces. `buffer` holds the result when it is not a view of `raw`.
std::string_view unexpanded(std::string_view raw, std::size_t from, std::size_t to, std::string& buffer);
// The text with "\r\n" and "\r" turned into "\n" and tabs expanded as
// split_normalized_lines() expands them.
std::string normalized_text(std::string_view text);

// 1 for "=", 2 for "-", none otherwise.
std::optional<int> setext_underline(const Cursor& c);
// Whether the line may be one (its first byte after spaces is "=" or "-").
inline bool may_be_setext_underline(const Cursor& c) {
  std::size_t i = c.position;
  while (i < c.line.size() && c.line[i] == ' ') ++i;
  return i < c.line.size() && (c.line[i] == '=' || c.line[i] == '-');
}
// 0: a marker with content after it; 1: a marker with a blank rest; 2: none.
int definition_marker_at(const Cursor& c);

struct ListMarker {
  std::optional<std::string> label;
  unsigned width = 0;
  std::int32_t start = 1;
  bool bullet = false;
  bool single_letter = false;
  bool hash = false;
  bool blank_after = false;
  std::uint8_t delimiter = 0;  // ListNumberDelim
  std::uint8_t style = 0;      // ListNumberStyle
  char marker_char = 0;
};

// Number style values shared with the document model's ListNumberStyle.
enum Style : std::uint8_t { kDefault, kExample, kDecimal, kLowerRoman, kUpperRoman, kLowerAlpha, kUpperAlpha };
enum Delim : std::uint8_t { kDefaultDelim, kPeriod, kOneParen, kTwoParens };

struct EnumBody {
  std::int32_t value = 0;
  std::uint8_t style = 0;
  std::size_t length = 0;
};
std::optional<EnumBody> parse_enum_body(std::string_view text);

std::optional<ListMarker> list_marker_at(const Cursor& c, bool fancy_lists, bool example_lists,
                                         bool hash_without_fancy);

}  // namespace velorin::readers::commonmark::cursor
