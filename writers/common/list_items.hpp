// List items written in place by the text writers on the render engine:
// the separators between items and the hanging marker of an ordered item.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ast/document.hpp"
#include "writers/common/prefixed_out.hpp"

namespace velorin::writers::common::render {

// The items in order, `item(index, blocks)` writing each, a blank line
// between them when the list is loose and a line feed otherwise.
template <class Item>
void write_items(PrefixedOut& out, const std::vector<ast::Blocks>& items, bool loose, Item&& item) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.append(loose ? "\n\n" : "\n");
    item(i, items[i]);
  }
}

// The marker of an ordered item and the columns its content hangs under:
// the marker and a space, four at least, so that items of one list line
// up until their numbers grow long.
struct HangingMarker {
  std::string marker;
  std::size_t columns = 0;

  // The marker of item `index` (from 0) of a list starting at `start`.
  static HangingMarker ordered(std::int32_t start, std::size_t index, ast::ListNumberStyle style,
                               ast::ListNumberDelim delim);
  // The marker padded with spaces to the columns: the item's first line.
  std::string padded() const;
  // The prefix of the item's later lines.
  std::string indent() const { return std::string(columns, ' '); }
};

}  // namespace velorin::writers::common::render
