// Word tables: each row of cells, each cell's content as blocks.
#include "readers/docx/converter.hpp"

namespace velorin::readers::docx {

std::optional<ast::Block> Converter::convert_table(const Element& tbl) {
  ast::Table table;
  ast::TableBody body;
  std::size_t columns = 0;
  for (const Element* tr : tbl.elements()) {
    if (tr->local_name() != "tr") continue;
    ast::Row row;
    for (const Element* tc : tr->elements()) {
      if (tc->local_name() != "tc") continue;
      ast::Cell cell;
      cell.content = convert_blocks(*tc);
      row.cells.push_back(std::move(cell));
    }
    columns = std::max(columns, row.cells.size());
    body.body.push_back(std::move(row));
  }
  if (body.body.empty()) return std::nullopt;
  table.colspecs.resize(columns);
  table.bodies.push_back(std::move(body));
  return ast::Block::table(std::move(table));
}

}  // namespace velorin::readers::docx
