// Word tables: the column grid, header rows, horizontal and vertical merges
// and each cell's content as blocks.
#include "readers/docx/tables.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "readers/common/table_grid.hpp"
#include "readers/docx/converter.hpp"
#include "readers/docx/helpers.hpp"

namespace velorin::readers::docx {

namespace tables {

namespace {

std::int32_t clamp_span(std::size_t n) {
  constexpr std::size_t kMax = static_cast<std::size_t>(INT32_MAX);
  return static_cast<std::int32_t>(std::min(n, kMax));
}

}  // namespace

std::vector<ast::Row> build_rows(std::vector<RowRaw>& rows) {
  // A continue cell with no merged cell of its columns above stands as a
  // cell of its own, so no text is lost.
  table_grid::OpenMerges merges;
  std::vector<ast::Row> out;
  out.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    ast::Row row;
    for (CellRaw& c : rows[i].cells) {
      const table_grid::OpenMerges::Columns at{c.col, c.col + c.span};
      const auto* above = merges.above(at);
      if (c.vmerge == VMerge::Continue && above) {
        ast::Cell& top = out[above->first].cells[above->second];
        if (top.row_span < INT32_MAX) ++top.row_span;
        for (auto& b : c.blocks) top.content.push_back(std::move(b));
        merges.keep(at, *above);
        continue;
      }
      if (c.vmerge == VMerge::Restart) merges.keep(at, {i, row.cells.size()});
      ast::Cell cell;
      cell.alignment = c.align;
      cell.col_span = clamp_span(c.span);
      cell.content = std::move(c.blocks);
      row.cells.push_back(std::move(cell));
    }
    merges.next_row();
    out.push_back(std::move(row));
  }
  return out;
}

bool join_grids(std::vector<TableRaw>& tables, const std::function<bool(std::size_t)>& accept) {
  // Edges of the grid columns, each table scaled to the widest one.
  double widest = 0;
  std::vector<double> sums;
  for (const TableRaw& t : tables) {
    double sum = 0;
    for (auto w : t.widths) {
      if (w <= 0) return false;
      sum += static_cast<double>(w);
    }
    if (t.widths.empty() || t.covered > t.widths.size()) return false;
    sums.push_back(sum);
    widest = std::max(widest, sum);
  }
  std::vector<std::vector<double>> edges(tables.size());
  std::vector<double> all;
  for (std::size_t k = 0; k < tables.size(); ++k) {
    double at = 0;
    edges[k].push_back(0);
    for (auto w : tables[k].widths) {
      at += static_cast<double>(w);
      edges[k].push_back(at * widest / sums[k]);
    }
    all.insert(all.end(), edges[k].begin(), edges[k].end());
  }
  // Edges closer than a point are one edge.
  const table_grid::EdgeGrid grid(std::move(all), 20);
  auto column = [&](double x) { return grid.line(x); };
  // Every cell must keep at least one column of its own.
  for (std::size_t k = 0; k < tables.size(); ++k)
    for (const RowRaw& r : tables[k].rows)
      for (const CellRaw& c : r.cells)
        if (column(edges[k][c.col + c.span]) <= column(edges[k][c.col])) return false;
  if (!accept(grid.columns())) return false;
  for (std::size_t k = 0; k < tables.size(); ++k)
    for (RowRaw& r : tables[k].rows)
      for (CellRaw& c : r.cells) {
        const std::size_t from = column(edges[k][c.col]);
        c.span = column(edges[k][c.col + c.span]) - from;
        c.col = from;
      }
  TableRaw& first = tables.front();
  first.widths.clear();
  for (std::size_t i = 0; i < grid.columns(); ++i)
    first.widths.push_back(static_cast<std::int32_t>(std::lround(grid.width(i))));
  first.columns = first.widths.size();
  first.covered = first.columns;
  return true;
}

}  // namespace tables

namespace {

using tables::CellRaw;
using tables::RowRaw;
using tables::VMerge;

// The child `second` of the first child `first` of `e`, or null.
const Element* grandchild(const Element& e, std::string_view first, std::string_view second) {
  const Element* c = e.child(first);
  return c ? c->child(second) : nullptr;
}

bool header_flag(const Element& tr) {
  const Element* h = grandchild(tr, "trPr", "tblHeader");
  if (!h) return false;
  return h->attribute("val") != "0";
}

std::size_t grid_span(const Element* tcpr) {
  if (!tcpr) return 1;
  const Element* g = tcpr->child("gridSpan");
  auto v = g ? g->attribute("val") : std::nullopt;
  auto n = v ? helpers::parse_int(*v) : std::nullopt;
  return n && *n > 1 ? static_cast<std::size_t>(*n) : 1;
}

VMerge vertical_merge(const Element* tcpr) {
  const Element* m = tcpr ? tcpr->child("vMerge") : nullptr;
  if (!m) return VMerge::None;
  return m->attribute("val") == "restart" ? VMerge::Restart : VMerge::Continue;
}

ast::Alignment cell_alignment(const Element& tc) {
  const Element* p = tc.child("p");
  const Element* jc = p ? grandchild(*p, "pPr", "jc") : nullptr;
  auto v = jc ? jc->attribute("val") : std::nullopt;
  if (v == "left" || v == "both") return ast::Alignment::AlignLeft;
  if (v == "right") return ast::Alignment::AlignRight;
  if (v == "center") return ast::Alignment::AlignCenter;
  return ast::Alignment::AlignDefault;
}

// Calls fn on each child of `parent` named `name`, also those that content
// controls and custom XML wrap (repeating sections wrap rows, and cells).
template <class F>
void each_wrapped(const Element& parent, std::string_view name, F&& fn) {
  for (const auto& node : parent.children) {
    const Element* e = node.element();
    if (!e) continue;
    std::string_view local = e->local_name();
    if (local == name) {
      fn(*e);
    } else if (local == "sdt") {
      if (const Element* content = e->child("sdtContent")) each_wrapped(*content, name, fn);
    } else if (local == "customXml") {
      each_wrapped(*e, name, fn);
    }
  }
}

}  // namespace

std::optional<tables::TableRaw> Converter::read_table(const Element& tbl) {
  tables::TableRaw out;
  std::vector<std::int32_t>& widths = out.widths;
  if (const Element* grid = tbl.child("tblGrid")) {
    each_element(*grid, [&](const Element& col) {
      if (col.local_name() != "gridCol") return;
      auto w = col.attribute("w");
      widths.push_back(w ? helpers::parse_int(*w).value_or(0) : 0);
    });
  }
  const Element* look = grandchild(tbl, "tblPr", "tblLook");
  const bool look_first_row = look && helpers::table_look_first_row(*look);

  // Spans stop at the grid (or, without one, at the widest row's cell
  // count); cells beyond it still get a column each, so none is lost.
  std::size_t columns = widths.size();
  bool any_row = false;
  if (columns == 0) {
    each_wrapped(tbl, "tr", [&](const Element& tr) {
      std::size_t cells = 0;
      each_wrapped(tr, "tc", [&](const Element&) { ++cells; });
      columns = std::max(columns, cells);
    });
  }

  std::vector<RowRaw>& rows = out.rows;
  std::size_t covered = 0;
  each_wrapped(tbl, "tr", [&](const Element& tr_element) {
    const Element* tr = &tr_element;
    any_row = true;
    RowRaw row;
    row.header = header_flag(*tr);
    std::size_t col = 0;
    // Grid columns the row skips before its first cell: an empty cell across
    // them keeps the cells under their columns.
    if (const Element* before = grandchild(*tr, "trPr", "gridBefore")) {
      auto v = before->attribute("val");
      auto n = v ? helpers::parse_int(*v) : std::nullopt;
      if (n && *n > 0 && columns > 0) {
        CellRaw skip;
        skip.span = std::min(static_cast<std::size_t>(*n), columns);
        skip.filler = true;
        col = skip.span;
        row.cells.push_back(std::move(skip));
      }
    }
    each_wrapped(*tr, "tc", [&](const Element& tc_element) {
      const Element* tc = &tc_element;
      const Element* tcpr = tc->child("tcPr");
      CellRaw cell;
      cell.col = col;
      cell.span = col < columns ? std::min(grid_span(tcpr), columns - col) : 1;
      cell.vmerge = vertical_merge(tcpr);
      cell.align = cell_alignment(*tc);
      const bool saved = at_start;
      at_start = false;
      // The boxes of a cell stay in the cell, in a box as in the body.
      ++cell_depth_;
      cell.blocks = convert_blocks(*tc);
      --cell_depth_;
      at_start = saved;
      if (cell.blocks.size() == 1)
        if (auto* para = cell.blocks[0].get_if<ast::Block::Para>())
          cell.blocks[0] = ast::Block::plain(std::move(para->content));
      col += cell.span;
      row.cells.push_back(std::move(cell));
    });
    covered = std::max(covered, col);
    rows.push_back(std::move(row));
  });
  if (!any_row) return std::nullopt;
  out.columns = columns;
  out.covered = covered;
  if (std::any_of(rows.begin(), rows.end(), [](const RowRaw& r) { return r.header; })) {
    while (out.head < rows.size() && rows[out.head].header) ++out.head;
  } else if (look_first_row) {
    out.head = 1;
  }
  return out;
}

ast::Block Converter::build_table(tables::TableRaw raw) {
  const std::vector<std::int32_t>& widths = raw.widths;
  std::vector<RowRaw>& rows = raw.rows;
  const std::size_t n = widths.size();
  double sum = 0;
  for (auto w : widths) sum += static_cast<double>(w);
  const double base = std::max(sum, 9370.0 - 10.0 * static_cast<double>(std::max<std::size_t>(n, 1)));

  std::size_t columns = std::max(raw.columns, raw.covered);
  // Grid columns that no cell reaches are kept while the conversion's
  // allowance lasts, so that a grid of millions of empty columns stays cheap.
  if (columns > raw.covered && !padding.take(columns - raw.covered)) columns = raw.covered;
  const std::size_t head = raw.head;

  ast::Table table;
  table.colspecs.resize(columns);
  for (std::size_t j = 0; j < columns; ++j)
    if (j < n && sum > 0) table.colspecs[j].width = ast::ColWidth::fraction(static_cast<double>(widths[j]) / base);
  // The first body cell starting at a column sets its alignment.
  std::vector<bool> aligned(columns, false);
  for (std::size_t i = head; i < rows.size(); ++i)
    for (const CellRaw& c : rows[i].cells)
      if (!c.filler && c.vmerge != VMerge::Continue && c.col < columns && !aligned[c.col]) {
        aligned[c.col] = true;
        table.colspecs[c.col].alignment = c.align;
      }

  std::vector<ast::Row> built = tables::build_rows(rows);
  table.head.rows.assign(std::make_move_iterator(built.begin()),
                         std::make_move_iterator(built.begin() + static_cast<std::ptrdiff_t>(head)));
  ast::TableBody body;
  body.body.assign(std::make_move_iterator(built.begin() + static_cast<std::ptrdiff_t>(head)),
                   std::make_move_iterator(built.end()));
  table.bodies.push_back(std::move(body));
  return ast::Block::table(std::move(table));
}

ast::Blocks Converter::convert_tables(const std::vector<const Element*>& tbls) {
  std::vector<tables::TableRaw> read;
  for (const Element* tbl : tbls)
    if (auto raw = read_table(*tbl)) read.push_back(std::move(*raw));
  ast::Blocks out;
  std::size_t widest = 0, rows = 0;
  for (const auto& t : read) {
    widest = std::max(widest, std::max(t.columns, t.covered));
    rows += t.rows.size();
  }
  // The columns a shared grid adds widen every row: they are made up, so
  // they come out of the conversion's allowance for filler cells.
  auto affordable = [&](std::size_t columns) { return padding.take((columns - std::min(widest, columns)) * rows); };
  if (read.size() > 1 && tables::join_grids(read, affordable)) {
    tables::TableRaw& first = read.front();
    for (std::size_t k = 1; k < read.size(); ++k)
      for (auto& row : read[k].rows) first.rows.push_back(std::move(row));
    out.push_back(build_table(std::move(first)));
    return out;
  }
  for (auto& raw : read) out.push_back(build_table(std::move(raw)));
  return out;
}

}  // namespace velorin::readers::docx
