// Word table rows and cells as read, before vertical merges are resolved.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "ast/document.hpp"

namespace velorin::readers::docx::tables {

enum class VMerge : std::uint8_t { Restart, Continue, None };

struct CellRaw {
  ast::Blocks blocks;
  std::size_t col = 0;   // grid column where the cell starts
  std::size_t span = 1;  // grid columns covered, at least 1
  VMerge vmerge = VMerge::None;
  ast::Alignment align = ast::Alignment::AlignDefault;
  bool filler = false;  // stands for the grid columns a row skips
};

struct RowRaw {
  std::vector<CellRaw> cells;
  bool header = false;
};

// One table as read: its grid widths (empty without a grid), the columns
// its spans stop at, the columns its cells reach and its heading rows.
struct TableRaw {
  std::vector<RowRaw> rows;
  std::vector<std::int32_t> widths;
  std::size_t columns = 0;
  std::size_t covered = 0;
  std::size_t head = 0;
};

// Lays the rows of neighbouring tables on one grid: each table's columns
// scaled to the widest, the edges of all of them making the grid's columns
// and every cell spanning those it covers. False, changing nothing, when a
// table has no usable grid, a cell falls outside it, or `accept` refuses the
// grid's column count.
bool join_grids(std::vector<TableRaw>& tables, const std::function<bool(std::size_t)>& accept);

// Resolves vertical merges: a restart cell spans the continue cells below it
// with the same columns, taking their blocks at its end. Consumes the cells'
// blocks.
std::vector<ast::Row> build_rows(std::vector<RowRaw>& rows);

}  // namespace velorin::readers::docx::tables
