/*
 * Builds an ordered item's hanging marker from the numbering and padding helpers in lists.
 */
#include "writers/common/list_items.hpp"

#include <algorithm>

#include "ast/unicode.hpp"
#include "writers/common/lists.hpp"

namespace velorin::writers::common::render {

HangingMarker HangingMarker::ordered(std::int32_t start, std::size_t index, ast::ListNumberStyle style,
                                     ast::ListNumberDelim delim) {
  HangingMarker m;
  m.marker = lists::ordered_marker(lists::item_number(start, index), style, delim);
  // Counts characters, not bytes: "1." gives max(3, 4) = 4 columns, "100." gives 5.
  m.columns = std::max<std::size_t>(unicode::count_chars(m.marker) + 1, 4);
  return m;
}

std::string HangingMarker::padded() const { return lists::pad_marker(marker, columns); }

}  // namespace velorin::writers::common::render
