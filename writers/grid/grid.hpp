// Grid tables: the text table form bordered with "+", "-", "=" and "|" that
// holds cells spanning rows and columns and cells of several lines. This
// module knows no writer: a caller places each row section's cells on the
// column grid (place_columns), measures each cell's rendered text
// (measure_lines), picks the column widths (grid_content_widths), renders
// the cells again at those widths and hands the GridTable to render.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"
#include "writers/common/tables.hpp"

namespace velorin::writers::grid {

// A cell's place on the column grid: its first column and its column span
// (at least 1, clipped to the columns left).
struct Placement {
  std::size_t start = 0;
  std::size_t span = 1;
  bool operator==(const Placement&) const = default;
};

// One list per row; entry i belongs to cell i of the row. Cells that find no
// free column are left out, and only trailing cells can be.
using RowPlacements = std::vector<std::vector<Placement>>;

// Places the rows of one section one at a time (the one column placer, cells
// past the columns left out), into one buffer reused from row to row: a
// caller that consumes each row at once allocates no list per row.
class ColumnPlacer {
 public:
  explicit ColumnPlacer(std::size_t columns) : placer_(columns) {}
  // The placements of the next row (valid until the next call).
  const std::vector<Placement>& next(const ast::Row& row);

 private:
  common::tables::ColumnPlacer placer_;
  std::vector<Placement> current_;
};

// Places the rows of one section (row spans never reach beyond it).
RowPlacements place_columns(std::span<const ast::Row> rows, std::size_t columns);
RowPlacements place_columns(std::span<const ast::Row* const> rows, std::size_t columns);

// Walks the placements of the sections in order (section, row, cell) from
// the cursor and gives the next one spanning more than one column, or
// nothing at the end.
struct SpanCursor {
  std::size_t section = 0, row = 0, cell = 0;
};
std::optional<Placement> next_spanning_cell(std::span<const RowPlacements* const> sections, SpanCursor& cursor);
// Every such placement, in that order.
std::vector<Placement> spanning_placements(std::span<const RowPlacements* const> sections);

struct LineMeasure {
  std::size_t widest_line = 0;  // display width of the widest line
  std::size_t widest_word = 0;  // display width of the widest white-space-separated word
  bool operator==(const LineMeasure&) const = default;
};
LineMeasure measure_lines(std::span<const std::string> lines);
// Widens `m` to take in one line.
void measure_line(std::string_view line, LineMeasure& m);

// Content width of every column (without the space on each side). Relative
// column widths win when one of them leaves room for text; else the natural
// widths when `natural_only`; else the natural widths fitted into
// `available` columns.
std::vector<std::size_t> grid_content_widths(std::span<const ast::ColSpec> specs,
                                             std::span<const std::size_t> natural,
                                             std::span<const std::size_t> minimal,
                                             std::span<const Placement> spanning, std::size_t columns,
                                             std::size_t available, bool natural_only);

struct GridCell {
  std::vector<std::string> lines;  // the rendered text, one entry a line
  std::size_t row_span = 1;        // 0 is read as 1
  std::size_t col_span = 1;
  // The display width of each line when the caller measured them already
  // (empty: measured while rendering).
  std::vector<std::size_t> widths = {};
};

// The display width of each line.
std::vector<std::size_t> line_widths(std::span<const std::string> lines);

// Whether line i repeats one of the two lines before it: the padding lines
// of cells and the rows of a table inside a cell repeat, and a repeated
// line measures the same.
inline bool repeats(std::span<const std::string> lines, std::size_t i) {
  return (i >= 1 && lines[i] == lines[i - 1]) || (i >= 2 && lines[i] == lines[i - 2]);
}

struct GridRow {
  std::vector<GridCell> cells;
};

struct GridTable {
  // Per column: content width + 2 (the space on each side of the text).
  std::vector<std::size_t> widths;
  std::vector<GridRow> head, body, foot;
  // Alignment marks (":") on the rule under the head, or on the top rule
  // without head rows; none when absent.
  std::optional<std::vector<ast::Alignment>> aligns;
};

// The whole table, lines joined by "\n" with none after the last; the empty
// text without columns or without rows.
std::string render(const GridTable& table);

}  // namespace velorin::writers::grid
