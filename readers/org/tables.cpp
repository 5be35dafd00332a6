// Org tables: runs of lines that begin with a vertical bar, rule lines
// separating the header rows from the body.
#include <algorithm>
#include <vector>

#include "readers/org/internal.hpp"

namespace velorin::readers::org {

using ast::Block;

namespace {

bool is_rule_text(std::string_view inner) {
  return !inner.empty() && inner.find_first_not_of(" -+:|") == std::string_view::npos;
}

ast::Row make_row(const TableRow& row, std::size_t width, const Context& ctx) {
  ast::Row out;
  out.cells.reserve(row.cells.size());
  for (std::string_view text : row.cells) {
    ast::Cell cell;
    if (!text.empty()) cell.content.push_back(Block::plain(parse_inlines(text, *ctx.extensions, *ctx.refs, 0, kAtStart, false)));
    out.cells.push_back(std::move(cell));
  }
  // Short rows are filled up to the table's width while the conversion's
  // allowance of filler cells lasts; past it they keep their written cells.
  ctx.padding->pad_row(out.cells, width);
  return out;
}

}  // namespace

bool is_table_line(std::string_view line) { return trim_start(line).starts_with('|'); }

std::vector<std::string_view> parse_table_row(std::string_view inner) {
  std::vector<std::string_view> cells;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = inner.find('|', start);
    cells.push_back(trim(inner.substr(start, bar == std::string_view::npos ? std::string_view::npos : bar - start)));
    if (bar == std::string_view::npos) return cells;
    start = bar + 1;
  }
}

std::vector<TableRow> collect_table(std::span<const std::string_view> lines, std::size_t first, std::size_t& consumed) {
  std::vector<TableRow> rows;
  std::size_t j = first;
  for (; j < lines.size() && is_table_line(lines[j]); ++j) {
    std::string_view inner = trim(lines[j]).substr(1);
    if (inner.ends_with('|')) inner.remove_suffix(1);
    TableRow row;
    if (is_rule_text(inner)) {
      row.rule = true;
    } else {
      row.cells = parse_table_row(inner);
    }
    rows.push_back(std::move(row));
  }
  consumed = j - first;
  return rows;
}

Block build_table(const std::vector<TableRow>& rows, const Context& ctx, Affiliated& pending) {
  // Data rows before the first rule that follows one of them are the head.
  std::vector<const TableRow*> head, body;
  bool split = false;
  std::size_t width = 0;
  for (const TableRow& row : rows) {
    if (row.rule) {
      if (!head.empty()) split = true;
      continue;
    }
    (split ? body : head).push_back(&row);
    width = std::max(width, row.cells.size());
  }
  if (!split) std::swap(head, body);

  ast::Table table;
  if (pending.name) table.attr.identifier = *pending.name;
  if (pending.caption) table.caption.long_caption.push_back(Block::plain(std::move(*pending.caption)));
  pending.clear();
  table.colspecs.resize(width);
  table.head.rows.reserve(head.size());
  for (const TableRow* row : head) table.head.rows.push_back(make_row(*row, width, ctx));
  ast::TableBody& tbody = table.bodies.emplace_back();
  tbody.body.reserve(body.size());
  for (const TableRow* row : body) tbody.body.push_back(make_row(*row, width, ctx));
  return Block::table(std::move(table));
}

}  // namespace velorin::readers::org
