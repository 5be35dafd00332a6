// Word table rows and cells as read, before vertical merges are resolved.
#pragma once

#include <cstdint>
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

// Resolves vertical merges: a restart cell spans the continue cells below it
// at its column, which are dropped. Consumes the cells' blocks.
std::vector<ast::Row> build_rows(std::vector<RowRaw>& rows);

}  // namespace velorin::readers::docx::tables
