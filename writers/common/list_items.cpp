#include "writers/common/list_items.hpp"

#include <algorithm>

#include "ast/unicode.hpp"
#include "writers/common/lists.hpp"

namespace velorin::writers::common::render {

void write_items(PrefixedOut& out, const std::vector<ast::Blocks>& items, bool loose,
                 core::FunctionRef<void(std::size_t, const ast::Blocks&)> item) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out.append(loose ? "\n\n" : "\n");
    item(i, items[i]);
  }
}

HangingMarker HangingMarker::ordered(std::int32_t start, std::size_t index, ast::ListNumberStyle style,
                                     ast::ListNumberDelim delim) {
  HangingMarker m;
  m.marker = lists::ordered_marker(lists::item_number(start, index), style, delim);
  m.columns = std::max<std::size_t>(unicode::count_chars(m.marker) + 1, 4);
  return m;
}

std::string HangingMarker::padded() const { return lists::pad_marker(marker, columns); }

}  // namespace velorin::writers::common::render
