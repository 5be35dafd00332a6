// Typst tables: a centred #table inside a #figure, one line per row, cells
// filled so that a cell's last word keeps the start of the next cell.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <span>

#include "core/limits.hpp"
#include "writers/common/paragraph.hpp"
#include "writers/common/render.hpp"
#include "writers/common/tables.hpp"
#include "writers/common/width.hpp"
#include "writers/typst/internal.hpp"

namespace velorin::writers::typst::tables {
namespace {

using ast::Block;
using ast::Cell;
using inline_::Pieces;
using common::width::display_width;

std::string cell_prefix(const Cell& c, const Params& p) {
  std::string parts;
  std::int32_t col_span = std::max(c.col_span, 1);
  if (p.fit) {
    if (auto it = p.fit->spans.find(&c); it != p.fit->spans.end()) col_span = it->second;
  }
  std::int32_t row_span = std::max(c.row_span, 1);
  if (p.fit) {
    if (auto it = p.fit->row_spans.find(&c); it != p.fit->row_spans.end()) row_span = it->second;
  }
  if (row_span != 1) parts = "rowspan: " + std::to_string(row_span);
  if (col_span != 1) {
    if (!parts.empty()) parts += ", ";
    parts += "colspan: " + std::to_string(col_span);
  }
  return parts.empty() ? parts : "table.cell(" + parts + ")";
}

// The inlines of a cell that holds one Plain or Para, else null.
const ast::Inlines* single_text_block(const Cell& c) {
  return c.content.size() == 1 ? common::paragraph_inlines(c.content[0]) : nullptr;
}

// What a cell is measured and written from, prepared once.
struct Prepared {
  std::string prefix;
  Pieces pieces;  // a single Plain or Para
  std::size_t lead = 0; // width of its leading unbreakable text
  bool breaks = false;  // the leading text ends at a break point
};

Prepared prepare(const Cell& c, const Params& p) {
  Prepared r;
  r.prefix = cell_prefix(c, p);
  if (const ast::Inlines* xs = single_text_block(c)) {
    r.pieces = inline_::pieces(*xs, p);
    // A cell's text opens a content block, where a leading marker would
    // start a list, a term or a heading just as at the start of a line.
    inline_::escape_split_markers(r.pieces, true);
    for (const common::fill::Piece& f : r.pieces) {
      if (!f.is_text()) {
        r.breaks = true;
        break;
      }
      r.lead += display_width(f.str);
    }
  }
  return r;
}

// The first line of a cell of other blocks, written apart up to its end.
// Lines after it get no indentation: nothing is paid for them.
void measure(Prepared& r, const Cell& c, const Params& p) {
  common::NestingAllowance none(0);
  PrefixedOut scratch = common::render::output(&none, false);
  Measure m{&scratch};
  Params q = p;
  q.measure = &m;
  blocks(scratch, c.content, q);
  std::string_view t = scratch.text();
  const std::size_t nl = t.find('\n');
  r.lead = display_width(t.substr(0, nl));
  r.breaks = nl != std::string_view::npos;
}

// The cells of one line, joined with ", ". The prefix and suffix stand
// around them on the line and count only for widths.
void render_row(PrefixedOut& out, const std::vector<const Cell*>& cells, std::string_view prefix,
                std::string_view suffix, std::size_t indent, const Params& p) {
  std::size_t width = p.wrap == core::WrapMode::Auto ? p.columns : kUnbounded;
  const std::string indent_text(indent, ' ');
  const std::size_t n = cells.size();
  std::vector<Prepared> prep;
  prep.reserve(n);
  for (const Cell* c : cells) prep.push_back(prepare(*c, p));

  // A cell of other blocks is measured only when a Plain cell before it
  // keeps its start on the line: no cell between them breaks.
  bool needed = false;
  for (std::size_t i = 0; i < n; ++i) {
    const Cell& c = *cells[i];
    const bool text = single_text_block(c) != nullptr;
    if (needed && !text && !c.content.empty()) measure(prep[i], c, p);
    needed = text || (needed && !prep[i].breaks);
  }

  // reserve[i]: what must stay on the line after cell i's last word, from
  // the cells after it, found right to left in one pass.
  std::vector<std::size_t> reserve(n, 0);
  std::size_t tail = display_width(suffix);  // from cell i+1 on, or the suffix
  for (std::size_t i = n; i-- > 0;) {
    reserve[i] = 1 + tail;
    const Prepared& c = prep[i];
    std::size_t here = display_width(c.prefix) + 3 + c.lead;
    tail = c.breaks ? here : here + 1 + tail;
  }

  std::size_t col = display_width(prefix);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) {
      out.append(", ");
      col += 2;
    }
    const Cell& cell = *cells[i];
    const Prepared& c = prep[i];
    out.append(c.prefix);
    col += display_width(c.prefix);
    if (cell.content.empty()) {
      out.append("[]");
      col += 2;
    } else if (const ast::Inlines* xs = single_text_block(cell)) {
      const std::string filled = inline_::filled(c.pieces, width, col + 1, indent, p.preserve(), reserve[i]);
      const std::string_view close = !xs->empty() && xs->back().is<ast::Inline::Space>() ? " ]" : "]";
      out.append("[");
      {
        common::render::Indent in(out, indent_text);
        out.append(filled);
      }
      out.append(close);
      const std::size_t nl = filled.rfind('\n');
      if (nl == std::string::npos) {
        col += 1 + display_width(filled) + close.size();
      } else {
        std::string_view last = std::string_view(filled).substr(nl + 1);
        col = (last.empty() ? 0 : indent) + display_width(last) + close.size();
      }
    } else {
      // The closing bracket stands on its own line at the indent.
      out.append("[");
      common::render::Indent in(out, indent_text);
      blocks(out, cell.content, p);
      if (!cell.content.back().is<Block::Plain>()) out.append("\n");
      out.append("\n]");
      col = indent + 1;
    }
  }
}

const Cell kEmptyCell{};

// The cells of the rows, each short row ended with empty cells.
std::vector<const Cell*> cells_of(std::span<const ast::Row> rows, const Params& p) {
  std::vector<const Cell*> out;
  for (const ast::Row& r : rows) {
    for (const Cell& c : r.cells) out.push_back(&c);
    if (p.fit) {
      if (auto it = p.fit->pads.find(&r); it != p.fit->pads.end()) out.insert(out.end(), it->second, &kEmptyCell);
    }
  }
  return out;
}

void emit_rows(PrefixedOut& out, const std::vector<ast::Row>& rows, const Params& p) {
  for (const ast::Row& r : rows) {
    std::vector<const Cell*> cells = cells_of(std::span<const ast::Row>(&r, 1), p);
    if (cells.empty()) continue;  // "," alone is not an argument
    out.append("    ");
    render_row(out, cells, "    ", ",", 4, p);
    out.append(",\n");
  }
}

// A fraction of the line as a percentage, rounded down to hundredths so
// that fitted columns never add up past the line.
std::string column_width(double fraction) {
  const double hundredths = std::floor(fraction * 10000 + 1e-6);
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, hundredths / 100, std::chars_format::fixed, 2);
  std::string number = ec == std::errc() ? std::string(buf, end) : "0";
  return escape::trim_decimals(number) + "%";
}

using common::tables::given_width;

std::string_view alignment_word(ast::Alignment a) {
  switch (a) {
    case ast::Alignment::AlignLeft: return "left";
    case ast::Alignment::AlignRight: return "right";
    case ast::Alignment::AlignCenter: return "center";
    case ast::Alignment::AlignDefault: break;
  }
  return "auto";
}

void caption(PrefixedOut& out, const ast::Blocks& caption, const Params& table_params) {
  // Captions fill to the line width whatever the table's wrap mode.
  Params p = table_params;
  p.wrap = core::WrapMode::Auto;
  out.append("  , caption: [");
  if (const ast::Inlines* xs = caption.size() == 1 ? common::paragraph_inlines(caption[0]) : nullptr) {
    out.append(inline_::inline_run(*xs, p));
    out.append("]\n");
    return;
  }
  {
    common::render::Indent in(out, "  ");
    blocks(out, caption, p);
    if (!caption.back().is<Block::Plain>()) out.append("\n");
    out.append("\n]");
  }
  out.append("\n");
}

// The shared bound on table padding: 1,000,000 + 8 x the table's cells.
std::uint64_t padding_allowance(const common::tables::TableSize& size) {
  return core::limits::kAddedColumnCellsBase + core::limits::kAddedColumnCellsPerCell * size.cells;
}

// Rows are placed on one grid of `ncols` columns, as Typst fills it. The
// columns visited and the empty cells that end short rows draw on the shared
// bound on table padding; once it is spent, the rows left are written as
// they are, their spans only cut to the columns. `reached` gets the column
// after the last cell of the widest row (a row past the bound counts the
// spans of its cells); `fit`, when given, the spans cut and the pads.
void fit_cells(const ast::Table& t, std::size_t ncols, const common::tables::TableSize& size,
               std::size_t& reached, TableFit* fit) {
  reached = 0;
  std::uint64_t allowance = padding_allowance(size);
  auto spend = [&](std::uint64_t n) { allowance -= std::min(allowance, n); };
  // Per column: the first row no cell above covers. Grown only as far as
  // row spans reach, so a wide grid of one-row cells costs nothing here.
  std::vector<std::size_t> until;
  auto taken = [&](std::size_t col, std::size_t r) { return col < until.size() && until[col] > r; };
  std::vector<std::size_t> freed(size.rows + 1, 0);     // per row: the columns whose cover ends there
  std::size_t covered = 0, covered_next = 0;            // columns covered on this row and from the next on
  const std::size_t head_end = t.head.rows.size();
  const std::size_t foot_start = size.rows - t.foot.rows.size();
  auto section_end = [&](std::size_t row) {
    return row < head_end ? head_end : row < foot_start ? foot_start : size.rows;
  };
  // Typst lays a row span past the end of the header, or on into the
  // footer, over empty rows it adds to that section: a span is cut to the
  // rows left in its own.
  auto rows_down = [&](const Cell& c, std::size_t row) {
    const std::size_t down = std::min<std::size_t>(static_cast<std::size_t>(c.row_span), section_end(row) - row);
    if (fit && static_cast<std::int64_t>(down) != c.row_span) fit->row_spans.emplace(&c, static_cast<std::int32_t>(down));
    return down;
  };
  std::size_t r = 0;
  common::tables::each_row(t, [&](const ast::Row& row, std::size_t) {
    for (const Cell& c : row.cells) {
      if (c.row_span > 1) rows_down(c, r);
    }
    covered += covered_next;
    covered -= freed[r];
    covered_next = 0;
    if (allowance == 0) {
      std::size_t width = 0;
      for (const Cell& c : row.cells) {
        const std::size_t want = static_cast<std::size_t>(std::max<std::int32_t>(c.col_span, 1));
        width = std::min(ncols, width + want);
        if (want > ncols && fit) fit->spans.emplace(&c, static_cast<std::int32_t>(ncols));
      }
      reached = std::max(reached, width);
      ++r;
      return;
    }
    std::size_t col = 0, skipped = 0, visited = 0;
    for (const Cell& c : row.cells) {
      while (col < ncols && taken(col, r)) ++col, ++skipped;
      if (col >= ncols) break;  // Typst starts a new row: not followed further
      // Only as far as the span asks: a row of many cells stays linear.
      const std::size_t want = static_cast<std::size_t>(std::max<std::int32_t>(c.col_span, 1));
      // Past the last column a cover has reached, the span is free at once.
      std::size_t span = 0;
      while (span < want && col + span < ncols && col + span < until.size() && !taken(col + span, r)) ++span;
      visited += span + 1;
      if (span < want && col + span >= until.size()) span = std::min(want, ncols - col);
      if (static_cast<std::int64_t>(span) != c.col_span && fit)
        fit->spans.emplace(&c, static_cast<std::int32_t>(span));
      if (c.row_span > 1) {
        const std::size_t down = rows_down(c, r);
        if (until.size() < col + span) until.resize(col + span, 0);
        for (std::size_t k = 0; k < span; ++k) until[col + k] = r + down;
        covered_next += span;
        freed[std::min(r + down, size.rows)] += span;
        visited += span;
      }
      col += span;
    }
    reached = std::max(reached, col);
    // The columns past the last cell that no cell above covers.
    const std::size_t pad = (ncols - col) - (covered - skipped);
    spend(visited + skipped);
    if (pad > 0 && pad <= allowance) {
      if (fit) fit->pads.emplace(&row, pad);
      spend(pad);
    }
    ++r;
  });
}

// The columns of the table: the declared ones, widened to its widest row,
// spans counted, so that no row runs on into the next. The columns added
// are bounded so that padding every row to them stays within the shared
// bound. Typst wants one column at least.
std::size_t table_columns(const ast::Table& t, const common::tables::TableSize& size) {
  const std::size_t declared = t.colspecs.size();
  if (size.rows == 0) return std::max<std::size_t>(declared, 1);
  const std::uint64_t added = padding_allowance(size) / size.rows;
  const std::size_t most = declared + static_cast<std::size_t>(std::min<std::uint64_t>(added, SIZE_MAX - declared));
  std::size_t reached = 0;
  fit_cells(t, most, size, reached, nullptr);
  return std::max<std::size_t>({declared, reached, 1});
}

}  // namespace

void render_table(PrefixedOut& out, const ast::Table& t, const Params& outer) {
  out.append("#figure(\n  align(center)[#table(\n");
  if (halted(out, outer)) return;
  // The cells are written one table deeper; the caption stands outside.
  Params p = outer;
  ++p.nest.table_depth;
  const common::tables::TableSize size = common::tables::table_size(t);
  const std::size_t ncols = table_columns(t, size);
  const std::size_t extra = ncols - t.colspecs.size();
  std::size_t reached = 0;
  TableFit fit;
  fit_cells(t, ncols, size, reached, &fit);
  p.fit = &fit;
  std::string columns;
  if (std::none_of(t.colspecs.begin(), t.colspecs.end(), given_width)) {
    columns = std::to_string(ncols);
  } else {
    // Widths within the line are written as given: Typst sizes the
    // columns without one, added ones too, to their cells in what is left.
    // A total past the line is fitted as the other page writers fit it
    // (a wider table runs off the page), leaving room for those columns.
    std::vector<ast::ColSpec> specs = t.colspecs;
    specs.resize(ncols);
    double total = 0;
    for (const ast::ColSpec& c : specs)
      if (given_width(c)) total += c.width.value;
    std::vector<double> widths;
    if (total > 1) {
      widths = common::tables::fitted_column_widths(specs);
    } else {
      for (const ast::ColSpec& c : specs) widths.push_back(given_width(c) ? c.width.value : 0);
    }
    columns = "(";
    for (std::size_t i = 0; i < widths.size(); ++i) {
      if (i) columns += ", ";
      columns += given_width(specs[i]) ? column_width(widths[i]) : "auto";
    }
    columns += ")";
  }
  std::string align = "(";
  for (const ast::ColSpec& c : t.colspecs) {
    align += alignment_word(c.alignment);
    align += ",";
  }
  for (std::size_t i = 0; i < extra; ++i) align += "auto,";
  align += ")";

  out.append("    columns: " + columns + ",\n    align: " + align + ",\n");
  constexpr std::string_view kRule = "    table.hline(),\n";
  if (std::vector<const Cell*> head = cells_of(t.head.rows, p); !head.empty()) {
    out.append("    table.header(");
    render_row(out, head, "    table.header(", ",),", 6, p);
    out.append(",),\n");
    out.append(kRule);
  }
  for (const ast::TableBody& b : t.bodies) {
    emit_rows(out, b.head, p);
    if (!b.head.empty()) out.append(kRule);
    emit_rows(out, b.body, p);
  }
  if (std::vector<const Cell*> foot = cells_of(t.foot.rows, p); !foot.empty()) {
    out.append(kRule);
    out.append("    table.footer(");
    render_row(out, foot, "    table.footer(", ",),", 6, p);
    out.append(",),\n");
  }
  out.append("  )]\n");
  if (!t.caption.long_caption.empty()) caption(out, t.caption.long_caption, outer);
  out.append("  , kind: table\n  )");
  if (auto l = label(t.attr.identifier)) {
    out.append("\n");
    out.append(*l);
  }
}

}  // namespace velorin::writers::typst::tables
