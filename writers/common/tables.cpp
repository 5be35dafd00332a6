#include "writers/common/tables.hpp"

#include <algorithm>

namespace velorin::writers::common::tables {

std::vector<const ast::Row*> table_rows(const std::vector<ast::TableBody>& bodies) {
  std::vector<const ast::Row*> rows;
  for (const ast::TableBody& b : bodies) {
    for (const ast::Row& r : b.head) rows.push_back(&r);
    for (const ast::Row& r : b.body) rows.push_back(&r);
  }
  return rows;
}

std::vector<GridSlot> RowSpanGrid::place_slots(const std::vector<ast::Cell>& cells) {
  std::vector<std::size_t> was_pending;
  for (std::size_t c = 0; c < pending.size(); ++c)
    if (pending[c] > 0) was_pending.push_back(c);

  std::vector<GridSlot> slots;
  slots.reserve(std::max(columns, cells.size()));
  std::size_t c = 0;
  for (const ast::Cell& cell : cells) {
    while (c < pending.size() && pending[c] > 0) {
      slots.push_back(GridSlot::covered());
      ++c;
    }
    slots.push_back(GridSlot::placed(cell, c));
    std::size_t span = 1;
    if (cell.col_span > 0) {
      std::size_t left = c < columns ? columns - c : 0;
      span = std::min(static_cast<std::size_t>(cell.col_span), std::max<std::size_t>(left, 1));
    }
    for (std::size_t k = 1; k < span; ++k) slots.push_back(GridSlot::covered());
    if (pending.size() < c + span) pending.resize(c + span, 0);
    std::int32_t rest = cell.row_span > 1 ? cell.row_span - 1 : 0;
    std::fill(pending.begin() + static_cast<std::ptrdiff_t>(c),
              pending.begin() + static_cast<std::ptrdiff_t>(c + span), rest);
    c += span;
  }
  while (c < pending.size() && pending[c] > 0) {
    slots.push_back(GridSlot::covered());
    ++c;
  }
  for (std::size_t col : was_pending) pending[col] -= 1;
  return slots;
}

}  // namespace velorin::writers::common::tables
