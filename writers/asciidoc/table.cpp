// AsciiDoc tables: the attribute line with widths and options, one "|==="
// grid, span and alignment prefixes, and "a|" cells for block content. A
// table in an "a|" cell separates its cells with "!" ("!===", "a!"), the
// only other separator a table in a cell is read with; tables deeper still
// are written as their cells' blocks.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "core/limits.hpp"
#include "core/saturating.hpp"
#include "writers/asciidoc/asciidoc.hpp"
#include "writers/common/paragraph.hpp"
#include "writers/common/tables.hpp"
#include "writers/common/text_tables.hpp"
#include "writers/common/width.hpp"

namespace velorin::writers::asciidoc {

using common::width::display_width;

namespace {

std::string_view align_mark(ast::Alignment a) {
  switch (a) {
    case ast::Alignment::AlignLeft: return "<";
    case ast::Alignment::AlignRight: return ">";
    case ast::Alignment::AlignCenter: return "^";
    case ast::Alignment::AlignDefault: break;
  }
  return "";
}

std::string whole_number(double v) {
  char buf[400];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 0);
  return std::string(buf, ec == std::errc() ? p : buf);
}

// A table ends its cells at every unescaped separator, whatever markup the
// separator stands in (a passthrough, a code block, a nested table), so the
// separators of a cell's content are escaped; the table reads "\|" back as
// "|" (and "\!" as "!").
std::string escape_separators(std::string_view text, char separator) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == separator) out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

}  // namespace

namespace helpers {

std::string table_options_line(const ast::Table& t, bool has_head, bool has_foot) {
  const std::size_t n = t.colspecs.size();
  // Widths within the full width are kept as given, columns without one
  // sharing what is left (each at least a sliver, the whole scaled down to
  // the full width if the slivers run past it). A total past the full
  // width is fitted as the other page writers fit it.
  // Without any given width the columns are left to size themselves.
  std::vector<double> w(n, 0.0);
  if (std::any_of(t.colspecs.begin(), t.colspecs.end(), common::tables::given_width))
    w = common::tables::fitted_column_widths(t.colspecs, true);
  double sum = 0;
  for (double x : w) sum += x;
  std::vector<std::optional<double>> pct(n);
  if (sum > 0) {
    double total = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (w[i] > 0) {
        pct[i] = std::max(0.0, std::floor(w[i] / sum * 100 + 1e-6));
        total += *pct[i];
      }
    }
    if (total > 0) {
      for (auto& p : pct) {
        if (p) {
          *p += 100 - total;
          break;
        }
      }
    }
  }
  std::string out = "[";
  if (sum > 0) out.append("width=\"").append(whole_number(std::max(0.0, std::floor(100 * sum + 1e-6)))).append("%\",");
  out.append("cols=\"");
  for (std::size_t i = 0; i < n; ++i) {
    if (i) out.push_back(',');
    out.append(align_mark(t.colspecs[i].alignment));
    if (pct[i]) out.append(whole_number(*pct[i])).push_back('%');
  }
  out.append("\",");
  if (has_head || has_foot) {
    out.append("options=\"");
    if (has_head) out.append("header");
    if (has_head && has_foot) out.push_back(',');
    if (has_foot) out.append("footer");
    out.append("\",");
  }
  out.push_back(']');
  return out;
}

std::string cell_span(const ast::Cell& c) {
  if (c.col_span < 2 && c.row_span < 2) return {};
  std::string s;
  if (c.col_span >= 2) s.append(std::to_string(c.col_span));
  if (c.row_span >= 2) s.append(".").append(std::to_string(c.row_span));
  return s;
}

}  // namespace helpers

std::string State::table(const ast::Table& t, std::size_t columns) {
  PrefixedOut out;
  if (auto caption = render_caption(t.caption.long_caption, *this)) {
    out.append(".");
    out.append(*caption);
    out.append("\n");
  }
  out.append(helpers::table_options_line(t, !t.head.rows.empty(), !t.foot.rows.empty()));
  const char separator = nest.table_depth > 1 ? '!' : '|';
  const std::string delimiter = std::string("\n") + separator + "===";
  out.append(delimiter);
  // The reader counts a row span on every row it covers, whatever cells
  // below lie over it: the longest cover holds.
  common::tables::RowSpanGrid grid(t.colspecs.size(), common::tables::ColumnPlacer::Overlap::Longest);
  // Short rows get empty cells while they stay within the shared bound on
  // table padding (1,000,000 + 8 x the table's cells).
  std::uint64_t padding = core::limits::kAddedColumnCellsBase +
                          core::limits::kAddedColumnCellsPerCell * common::tables::table_size(t).cells;
  bool header = !t.head.rows.empty();
  for (const ast::Row* r : common::text_tables::all_rows(t)) {
    out.append("\n");
    table_row(out, *r, grid, columns, separator, std::exchange(header, false), padding);
  }
  out.append(delimiter);
  return out.take();
}

void State::table_row(PrefixedOut& out, const ast::Row& row, common::tables::RowSpanGrid& grid,
                      std::size_t columns, char separator, bool header, std::uint64_t& padding) {
  const auto slots = grid.place_slots(row.cells);
  std::size_t column = 0;
  for (std::size_t i = 0; i < row.cells.size(); ++i) {
    const ast::Cell& cell = row.cells[i];
    if (i) {
      out.append(" ");
      column = core::saturating_add(column, 1);
    }
    std::string prefix = helpers::cell_span(cell);
    if (!prefix.empty()) prefix.push_back('+');
    prefix.append(align_mark(cell.alignment));
    const auto& bs = cell.content;
    const ast::Inlines* para = bs.size() == 1 ? common::paragraph_inlines(bs[0]) : nullptr;
    if (bs.empty() || para) {
      std::string text = prefix + separator;
      if (para) text.append(escape_separators(fill(*para, columns, core::saturating_add(column, display_width(text))), separator));
      out.append(text);
      std::size_t nl = text.rfind('\n');
      column = nl == std::string::npos ? core::saturating_add(column, display_width(text))
                                       : display_width(std::string_view(text).substr(nl + 1));
    } else {
      // The cell's blocks are an output of their own, finished before their
      // bars are escaped.
      PrefixedOut inner = common::render::output(nest.allowance, false);
      const std::size_t depth = std::exchange(dlist_depth, 0);
      const bool asciidoc_cell = std::exchange(in_asciidoc_cell, !header);
      blocks(inner, bs, columns);
      in_asciidoc_cell = asciidoc_cell;
      dlist_depth = depth;
      std::string body = escape_separators(inner.take(), separator);
      core::trim_trailing_line_feeds(body);
      out.append(prefix);
      out.append("a");
      out.append(separator);
      out.append("\n");
      out.append(body);
      out.append("\n");
      column = 0;
    }
  }
  // The reader fills each row to the table's columns from the cells that
  // follow, so a short row would pull the next row's cells up into it: the
  // free columns past the row's cells get empty cells. Columns a row span
  // from above covers take none.
  // Every column visited here draws on the bound.
  for (std::size_t c = slots.size(); c < grid.columns() && padding > 0; ++c) {
    --padding;
    if (grid.covered_from_above(c)) continue;
    if (!row.cells.empty() || c > slots.size()) out.append(" ");
    out.append(std::string_view(&separator, 1));
  }
}

}  // namespace velorin::writers::asciidoc
