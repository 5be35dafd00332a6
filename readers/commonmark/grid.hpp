// Grid tables: "+---+" rules, "|" separators, "=" section rules; cells
// hold markdown documents of their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ast/document.hpp"

namespace velorin::readers::commonmark::grid {

struct Cell {
  std::string text;
  bool plain = true;  // no blank line inside
  std::size_t row_span = 1;
  std::size_t col_span = 1;
};
using Row = std::vector<Cell>;

struct Column {
  double width = 0.0;  // fraction of a 72-character line
  ast::Alignment alignment = ast::Alignment::AlignDefault;
};

struct GridTable {
  std::vector<Column> columns;
  std::vector<Row> head;
  std::vector<Row> body;
  std::vector<Row> foot;
  ast::Attr attr;
  std::optional<std::string> caption;
};

bool is_top_border(std::string_view line);
bool is_grid_line(std::string_view line);
std::optional<GridTable> parse(std::string_view text);

}  // namespace velorin::readers::commonmark::grid
