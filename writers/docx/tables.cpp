// Tables: caption, properties, the column grid, and rows placed on it by the
// shared column placer, one placer for all rows so that merges run on.
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "core/limits.hpp"
#include "writers/common/tables.hpp"
#include "writers/docx/docx.hpp"

namespace velorin::writers::docx::document {

using ast::Block;

namespace {

// Halves away from zero, as a plain integer.
std::string rounded(double x) {
  if (std::isnan(x)) return "0";
  const double r = std::round(x);
  if (r >= 9.2e18) return std::to_string(std::numeric_limits<std::int64_t>::max());
  if (r <= -9.2e18) return std::to_string(std::numeric_limits<std::int64_t>::min());
  return std::to_string(static_cast<std::int64_t>(r));
}

OptStyle alignment_value(ast::Alignment a) {
  switch (a) {
    case ast::Alignment::AlignLeft: return OptStyle("left");
    case ast::Alignment::AlignRight: return OptStyle("right");
    case ast::Alignment::AlignCenter: return OptStyle("center");
    case ast::Alignment::AlignDefault: break;
  }
  return std::nullopt;
}

const FlowStyles& cell_styles() {
  static const FlowStyles s{"BodyText", "Compact", std::nullopt};
  return s;
}

// The blocks of one cell.
void cell_blocks(const ast::Blocks& blocks, OptStyle align, OpenElement& tc, Ctx& ctx) {
  for (const Block& b : blocks) {
    if (auto* p = b.get_if<Block::Plain>()) {
      if (p->content.empty() && !ctx.empty_paragraphs) continue;
      tc.push(styled_paragraph(OptStyle("Compact"), std::nullopt, align, p->content, ctx));
      ctx.after_paragraph = true;
    } else if (auto* p = b.get_if<Block::Para>()) {
      if (p->content.empty() && !ctx.empty_paragraphs) continue;
      const char* style = ctx.after_paragraph ? "BodyText" : "FirstParagraph";
      if (has_display_math(p->content, ctx)) {
        styled_flow_with_display(style, align, p->content, ctx, tc);
      } else {
        tc.push(styled_paragraph(OptStyle(style), std::nullopt, align, p->content, ctx));
      }
      ctx.after_paragraph = true;
    } else if (auto* cb = b.get_if<Block::CodeBlock>()) {
      bookmarked_code(*cb, std::nullopt, tc, ctx);
    } else {
      render_flow(b, tc, ctx, cell_styles());
    }
  }
}

}  // namespace

// Word processors drop a cell holding no paragraph, or move the paragraph
// before its table into it.
void write_cell(OpenElement& tc, Ctx& ctx, const std::function<void()>& write) {
  const auto outer = std::exchange(ctx.marks, Ctx::FlowMarks{&tc, 0});
  const std::size_t before = tc.size();
  write();
  const bool holds_block = tc.size() - before > ctx.marks.count;
  ctx.marks = outer;
  if (!holds_block) tc.push(Element("w:p").child(Element("w:pPr")));
}

namespace {

// A merge continues only under a merged cell of the same place and span:
// python-docx refuses a continuation with no cell starting above it, and a
// word processor merges nothing there. Where a wider cell of the row above
// hid the merge, the continuation is an empty cell of its own.
Element continuation_cell(std::size_t span, bool merged) {
  Element props("w:tcPr");
  props.push(Element("w:gridSpan").attr("w:val", std::to_string(span)));
  if (merged) props.push(Element("w:vMerge").attr("w:val", "continue"));
  return Element("w:tc").child(std::move(props)).child(Element("w:p").child(Element("w:pPr")));
}

using common::tables::ColumnPlacer;

// How a table's rows are placed on the grid: cells past the declared
// columns take one column each, a merged cell is continued below across its
// whole span, and merges stop once `merges` columns are spent.
ColumnPlacer::Options row_placement(std::uint64_t merges) {
  ColumnPlacer::Options o;
  o.past = ColumnPlacer::Past::Add;
  o.overlap = ColumnPlacer::Overlap::Wait;
  o.covers = ColumnPlacer::Covers::Spans;
  o.merges = merges;
  return o;
}

// What the rows of one table share beside the placer, for short rows: the
// column span of the last cell spanning rows to start at each column, the
// columns where such cells start, and how many continued columns short
// rows may still write (the placer's own allowance, so that covers past a
// row's end are bounded as its own are).
struct RowSpans {
  std::vector<std::size_t> span;
  std::set<std::size_t> starts;
  std::uint64_t budget = 0;
  // The merged cells (restarted or continued) of the row above and of this
  // row, as (first column, span) in column order.
  std::vector<std::pair<std::size_t, std::size_t>> above, here;
  std::size_t cursor = 0;  // into `above`: rows are written left to right

  // Whether the row above holds a merged cell at `c` of `span` columns.
  bool merged_above(std::size_t c, std::size_t span) {
    while (cursor < above.size() && above[cursor].first < c) ++cursor;
    return cursor < above.size() && above[cursor].first == c && above[cursor].second == span;
  }
  void next_row() {
    above.swap(here);
    here.clear();
    cursor = 0;
  }
};

// One row, written into the table as its cells are finished.
void render_row(const std::vector<ast::Cell>& cells, const std::vector<ast::ColSpec>& specs, ColumnPlacer& placer,
                std::size_t columns, bool header, RowSpans& spans, Ctx& ctx, OpenElement& tbl) {
  OpenElement tr(tbl, Element("w:tr"));
  if (header) tr.push(Element("w:trPr").child(Element("w:tblHeader").attr("w:val", "on")));
  const std::size_t declared = specs.size();
  bool any_cell = false;
  std::size_t end = 0;
  placer.place_runs(
      cells,
      [&](std::size_t i, std::size_t c, std::size_t cs) {
        const ast::Cell& cell = cells[i];
        OptStyle align = alignment_value(cell.alignment);
        if (cell.alignment == ast::Alignment::AlignDefault && c < declared) align = alignment_value(specs[c].alignment);

        OpenElement tc(tr, Element("w:tc"));
        Element props("w:tcPr");
        if (cs > 1) props.push(Element("w:gridSpan").attr("w:val", std::to_string(cs)));
        if (cell.row_span > 1) {
          props.push(Element("w:vMerge").attr("w:val", "restart"));
          spans.here.emplace_back(c, cs);
          if (c < spans.span.size()) {
            spans.span[c] = std::max<std::size_t>(cs, 1);
            spans.starts.insert(c);
          }
        }
        tc.push(props);
        if (cell.content.empty()) {
          tc.push(Element("w:p").child(Element("w:pPr").child(Element("w:pStyle").attr("w:val", "Compact"))));
        } else {
          write_cell(tc, ctx, [&] { cell_blocks(cell.content, align, tc, ctx); });
        }
        close_flow(tc, ctx);
        any_cell = true;
        end = c + cs;
      },
      [&](std::size_t c, std::size_t span) {
        const bool merged = spans.merged_above(c, span);
        if (merged) spans.here.emplace_back(c, span);
        tr.push(continuation_cell(span, merged));
        any_cell = true;
        end = c + span;
      });
  // A row shorter than the grid ends with empty cells over the rest:
  // LibreOffice otherwise stretches the row's cells, and those of rows
  // around it, to fill the grid. A column a row span from above still
  // holds continues that span instead, on a row without cells too: a merge
  // broken there would end above it.
  auto filler = [&](std::size_t from, std::size_t to) {
    Element props("w:tcPr");
    if (to - from > 1) props.push(Element("w:gridSpan").attr("w:val", std::to_string(to - from)));
    tr.push(Element("w:tc").child(std::move(props)).child(Element("w:p")));
  };
  if (end < columns) {
    std::size_t c = end;
    // Only the columns where such spans start are visited: a walk over the
    // whole rest of the grid on every short row would cost its square.
    for (auto it = spans.starts.lower_bound(end); spans.budget > 0 && it != spans.starts.end() && *it < columns;) {
      const std::size_t k = *it;
      if (!placer.covered_from_above(k)) {
        it = spans.starts.erase(it);
        continue;
      }
      ++it;
      if (k < c) continue;
      if (k > c) filler(c, k);
      const std::size_t run = std::min(spans.span[k], columns - k);
      const bool merged = spans.merged_above(k, run);
      if (merged) spans.here.emplace_back(k, run);
      tr.push(continuation_cell(run, merged));
      spans.budget -= std::min<std::uint64_t>(spans.budget, run);
      c = k + run;
      any_cell = true;
    }
    // A row without cells too: python-docx and LibreOffice read one cell
    // of its own as a row of one column.
    if (c < columns) {
      filler(c, columns);
      any_cell = true;
    }
  }
  // Word rejects a row without cells (a table without columns): one empty
  // cell keeps the package valid.
  if (!any_cell) tr.push(Element("w:tc").child(Element("w:tcPr")).child(Element("w:p")));
  tr.close();
  spans.next_row();
}

// The width of the text, in twentieths of a point (5.5 inches).
constexpr double kTextWidth = 7920;

// Column widths as fractions of the text width, and the table's, for `n`
// grid columns of which the first specs.size() are declared, in `room` of
// the text width (less where a list indents the table).
struct GridWidths {
  std::vector<double> columns;
  double table = 0;  // sum of the given widths, or of the fitted columns
  // The given widths add up to more than nothing (fitting keeps that so).
  bool given() const { return table > 0; }
};

// Given widths as they are, a default declared column 1/declared of the
// text, an added column 1/n. A grid that comes out wider than the room, or
// widths that are no finite number above 0, are fitted to the room instead:
// Word lays out a fixed grid as written, and LibreOffice sets a table as
// wide as the text beside its indent, both running it off the page.
GridWidths grid_widths(const std::vector<ast::ColSpec>& specs, std::size_t n, double room) {
  GridWidths g;
  const std::size_t declared = specs.size();
  double sum = 0;
  bool sound = true;
  g.columns.reserve(n);
  for (std::size_t c = 0; c < n; ++c) {
    double w = 1.0 / static_cast<double>(c < declared ? declared : n);
    if (c < declared && !specs[c].width.is_default) {
      w = specs[c].width.value;
      g.table += w;
      if (!std::isfinite(w) || w <= 0) sound = false;
    }
    g.columns.push_back(w);
    sum += w;
  }
  // Rounding leaves a grid of exactly the text width as it is.
  if (sound && sum <= room + 1e-9) return g;
  std::vector<ast::ColSpec> all = specs;
  all.resize(n);
  g.columns = common::tables::fitted_column_widths(all);
  double fitted = 0;
  for (double w : g.columns) fitted += w;
  if (fitted > room)
    for (double& w : g.columns) w *= room / fitted;
  if (g.given()) {
    g.table = 0;
    for (double w : g.columns) g.table += w;
  }
  return g;
}

}  // namespace

bool render_table(const ast::Table& table, OpenElement& parent, Ctx& ctx, std::optional<std::uint32_t> list_level) {
  auto bookmark = open_bookmark(table.attr.identifier, parent, ctx);
  ctx.after_paragraph = false;
  figures::render_caption(table.caption.long_caption, parent, ctx, "TableCaption", true);
  const std::string caption_text = blocks_plain_text(table.caption.long_caption);
  if (!caption_text.empty()) ctx.after_paragraph = true;

  const bool has_head = !table.head.rows.empty();
  Element pr("w:tblPr");
  pr.push(Element("w:tblStyle").attr("w:val", "Table"));
  const std::size_t declared = table.colspecs.size();
  const common::tables::TableSize size = common::tables::table_size(table);
  // Rows pay for their merges as one cell more each.
  const std::uint64_t allowance = core::limits::kDocxMergeBase + core::limits::kDocxMergePerCell * (size.cells + size.rows);
  ColumnPlacer::Options placement = row_placement(allowance);
  // Cells past the declared columns, and those that cells merged down from
  // above push past them, get columns of their own rather than being cut:
  // LibreOffice and Word never show a cell past the grid.
  const std::size_t n = common::tables::grid_columns(table, declared, placement, size);
  placement.limit = n;
  // A list's indent leaves less room; at least a quarter of the text stays
  // however deep the list, the indent stopping where that quarter starts
  // (past it LibreOffice set the cells beyond the page's edge).
  constexpr std::uint32_t kDeepestIndent = static_cast<std::uint32_t>(kTextWidth * 3 / 4);
  const std::uint32_t indent =
      list_level ? std::min<std::uint32_t>((std::min<std::uint32_t>(*list_level, 64) + 1u) * 720u, kDeepestIndent) : 0u;
  const GridWidths widths = grid_widths(table.colspecs, n, std::max(0.25, 1 - indent / kTextWidth));
  if (widths.given()) {
    pr.push(Element("w:tblW").attr("w:type", "pct").attr("w:w", rounded(widths.table * 5000)));
  } else {
    pr.push(Element("w:tblW").attr("w:type", "auto").attr("w:w", "0"));
  }
  if (list_level) {
    pr.push(Element("w:jc").attr("w:val", "left"));
    pr.push(Element("w:tblInd").attr("w:w", std::to_string(indent)).attr("w:type", "dxa"));
  }
  // The layout comes after the alignment and indent: Word refuses table
  // properties out of their schema order.
  if (widths.given()) pr.push(Element("w:tblLayout").attr("w:type", "fixed"));
  pr.push(Element("w:tblLook")
              .attr("w:firstRow", has_head ? "1" : "0")
              .attr("w:lastRow", table.foot.rows.empty() ? "0" : "1")
              .attr("w:firstColumn", "0")
              .attr("w:lastColumn", "0")
              .attr("w:noHBand", "0")
              .attr("w:noVBand", "0")
              .attr("w:val", has_head ? "0020" : "0000"));
  if (!caption_text.empty()) pr.push(Element("w:tblCaption").attr("w:val", caption_text));

  open_table(parent, ctx);
  OpenElement tbl(parent, Element("w:tbl"));
  tbl.push(pr);
  Element grid_el("w:tblGrid");
  for (double w : widths.columns) grid_el.push(Element("w:gridCol").attr("w:w", rounded(w * kTextWidth)));
  tbl.push(grid_el);

  ColumnPlacer placer(declared, placement);
  RowSpans spans{std::vector<std::size_t>(n, 1), {}, allowance, {}, {}};
  // Section 0 is the head.
  common::tables::each_row(table, [&](const ast::Row& r, std::size_t section) {
    render_row(r.cells, table.colspecs, placer, n, section == 0, spans, ctx, tbl);
  });
  tbl.close();
  close_table(parent, ctx);
  close_bookmark(bookmark, parent, ctx);
  return true;
}

}  // namespace velorin::writers::docx::document
