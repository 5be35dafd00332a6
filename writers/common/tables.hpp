// Row collection and row-span placement for writers that emit tables row by
// row, cell by cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ast/document.hpp"

namespace velorin::writers::common::tables {

// For each body in order: its intermediate head rows, then its body rows.
// Head and foot rows are not included.
std::vector<const ast::Row*> table_rows(const std::vector<ast::TableBody>& bodies);

// Column widths, as fractions of the text width, that a word processor can
// lay out. A width that is not a finite number above 0 counts as default.
// Without given widths every column gets 1/n. Otherwise default columns
// share what the given widths leave, but get at least half the mean given
// width, and a total above the full width is scaled down to it. No column
// is narrower than min(5%, half of 1/n) of the width.
std::vector<double> fitted_column_widths(const std::vector<ast::ColSpec>& specs);

// The columns a word processor's grid needs so that every cell of the table
// shows: at least `declared`, more where a row's cells run past them. Cells
// are placed as RowSpanGrid places them on `declared` columns (a column span
// clipped to the declared columns left, so a cell past them takes one
// column); with `one_grid` row spans run on across head, bodies and foot,
// otherwise the head, each body and the foot start afresh. Columns are added
// while padding the other rows to them stays within a bound on the table's
// cells.
std::size_t grid_columns(const ast::Table& table, std::size_t declared, bool one_grid);

// One column position of a laid-out row: a cell placed at its start column,
// or a column covered by a row span from above or by the column span of a
// cell to its left.
struct GridSlot {
  const ast::Cell* cell = nullptr;  // null when covered
  std::size_t column = 0;           // start column of a placed cell

  static GridSlot placed(const ast::Cell& c, std::size_t col) { return GridSlot{&c, col}; }
  static GridSlot covered() { return GridSlot{}; }
  bool is_placed() const { return cell != nullptr; }
  bool is_covered() const { return cell == nullptr; }
  friend bool operator==(const GridSlot&, const GridSlot&) = default;
};

// Tracks row spans across the rows of a table (or of one section, as the
// writer chooses). Call place_slots once per row, in document order.
struct RowSpanGrid {
  RowSpanGrid() = default;
  explicit RowSpanGrid(std::size_t column_count)
      : pending(column_count, 0), columns(column_count) {}

  // Places the cells of one row and returns its slots. A cell is never
  // placed on a column covered from above; column spans are clipped to the
  // columns left (at least 1).
  std::vector<GridSlot> place_slots(const std::vector<ast::Cell>& cells);

  // Per column: how many further rows it stays covered by an earlier cell.
  std::vector<std::int32_t> pending;
  std::size_t columns = 0;

 private:
  // The columns whose `pending` is above zero, ascending.
  std::vector<std::size_t> active_;
};

}  // namespace velorin::writers::common::tables
