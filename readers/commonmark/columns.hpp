// A line as characters with the display column each one starts at. Tables
// drawn by column are aligned by editors and by our writers in display
// columns (a wide character takes two, a combining mark none), so the
// readers slice them by the same measure.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/unicode.hpp"

namespace velorin::readers::commonmark {

struct ColumnLine {
  std::u32string chars;
  // Start column of each character; a zero-width character takes its
  // base's column so that it stays in the base's cell.
  std::vector<std::size_t> col;
  std::size_t width = 0;  // columns of the whole line

  explicit ColumnLine(std::string_view line) : ColumnLine(unicode::to_utf32(line)) {}
  explicit ColumnLine(std::u32string line) : chars(std::move(line)) {
    col.reserve(chars.size());
    std::size_t at = 0, last = 0;
    for (char32_t c : chars) {
      const std::size_t w = unicode::char_width(c);
      if (w == 0) {
        col.push_back(last);
        continue;
      }
      last = at;
      col.push_back(at);
      at += w;
    }
    width = at;
  }

  // Index of the first character starting at or after column c.
  std::size_t index_at(std::size_t c) const {
    return static_cast<std::size_t>(std::lower_bound(col.begin(), col.end(), c) - col.begin());
  }
  // The characters starting in columns [from, to).
  std::u32string_view between(std::size_t from, std::size_t to) const {
    if (to <= from) return {};
    const std::size_t a = index_at(from), b = index_at(to);
    return std::u32string_view(chars).substr(a, b - a);
  }
  // The character starting exactly at column c, or 0.
  char32_t at(std::size_t c) const {
    const std::size_t i = index_at(c);
    return i < chars.size() && col[i] == c ? chars[i] : 0;
  }
};

}  // namespace velorin::readers::commonmark
