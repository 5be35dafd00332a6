// Tables: one row group per row, cells whose paragraphs carry \intbl, row
// spans through a span grid per section, the caption as a paragraph after.
#include <cmath>
#include <limits>

#include "core/stack.hpp"
#include "writers/common/tables.hpp"
#include "writers/rtf/internal.hpp"
#include "writers/rtf/rtf.hpp"

namespace velorin::writers::rtf {

namespace {

using common::tables::GridSlot;
using common::tables::RowSpanGrid;

constexpr double kTableWidth = 8640;  // six inches

// Nearest whole twip, halves away from zero, kept inside 64 bits.
std::int64_t nearest_twip(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (x <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::round(x));
}

std::string_view alignment_word(ast::Alignment a) {
  switch (a) {
    case ast::Alignment::AlignRight: return "\\qr";
    case ast::Alignment::AlignCenter: return "\\qc";
    default: return "\\ql";
  }
}

// A block that shows nothing: an empty Plain or Para, or a Div of such
// blocks (an empty Div included). Walked with a work list: head cells may
// nest Divs deeply.
bool block_is_blank(const ast::Block& block) {
  std::vector<const ast::Block*> todo{&block};
  while (!todo.empty()) {
    const ast::Block* b = todo.back();
    todo.pop_back();
    if (const auto* p = b->get_if<ast::Block::Plain>()) {
      if (!p->content.empty()) return false;
    } else if (const auto* q = b->get_if<ast::Block::Para>()) {
      if (!q->content.empty()) return false;
    } else if (const auto* d = b->get_if<ast::Block::Div>()) {
      for (const ast::Block& c : d->content) todo.push_back(&c);
    } else {
      return false;
    }
  }
  return true;
}

bool row_is_blank(const ast::Row& row) {
  for (const ast::Cell& cell : row.cells)
    for (const ast::Block& b : cell.content)
      if (!block_is_blank(b)) return false;
  return true;
}

// Caption paragraphs (Plain and Para, also inside Divs) as one run of
// inlines separated by line breaks.
void caption_inlines(State& s, const ast::Blocks& blocks, bool& any) {
  for (const ast::Block& b : blocks) {
    const ast::Inlines* content = nullptr;
    if (const auto* p = b.get_if<ast::Block::Plain>()) content = &p->content;
    if (const auto* p = b.get_if<ast::Block::Para>()) content = &p->content;
    if (content) {
      if (any) s.out += "\\line ";
      if (any || !content->empty()) any = true;
      s.inlines(*content);
    } else if (const auto* d = b.get_if<ast::Block::Div>()) {
      core::stack::ensure_writer_stack([&] { caption_inlines(s, d->content, any); });
    }
  }
}

}  // namespace

std::vector<std::int64_t> column_edges(const std::vector<ast::ColSpec>& colspecs) {
  // Widths fitted to the page: an unbounded edge crashes word processors,
  // and a column without width hides its cells.
  std::vector<double> widths = common::tables::fitted_column_widths(colspecs);
  std::vector<std::int64_t> edges;
  edges.reserve(widths.size());
  double running = 0;
  for (double w : widths) {
    running += w;
    std::int64_t edge = nearest_twip(kTableWidth * running);
    if (!edges.empty() && edge <= edges.back()) edge = edges.back() + 1;
    if (edges.empty() && edge < 1) edge = 1;
    edges.push_back(edge);
  }
  return edges;
}

namespace {

void row_definition(std::string& out, const std::vector<std::int64_t>& edges, bool border) {
  out += "\\trowd \\trgaph120\n";
  for (std::int64_t edge : edges) {
    if (border) out += "\\clbrdrb\\brdrs";
    out += "\\cellx";
    append_number(out, edge);
  }
}

// A cell's blocks, aligned as the cell or its column says, at `depth`
// tables deep.
void cell_blocks(State& s, const GridSlot& slot, const ast::Table& table, std::uint32_t depth) {
  ast::Alignment a = slot.cell->alignment;
  if (a == ast::Alignment::AlignDefault && slot.column < table.colspecs.size())
    a = table.colspecs[slot.column].alignment;
  std::string_view saved_alignment = s.alignment;
  std::uint32_t saved_depth = s.table_depth;
  s.alignment = alignment_word(a);
  s.table_depth = depth;
  s.blocks(slot.cell->content);
  s.table_depth = saved_depth;
  s.alignment = saved_alignment;
}

// The table's bookmark, when no paragraph of its first cell took it (the
// cell is empty): it stays there rather than drifting to a later row.
void put_waiting_marks(State& s) {
  s.out += s.marks;
  s.marks.clear();
}

// Ends a cell. Its last paragraph ends with the cell mark rather than a
// paragraph mark.
void end_cell(std::string& out, std::string_view mark) {
  if (open_last_paragraph(out)) {
    out += mark;
    out += "}}\n";
    return;
  }
  out += mark;
  out += "}\n";
}

// A table inside a cell: its paragraphs carry their depth, its cells and
// rows end with the nested words and its row definition follows the cells,
// so word processors keep it inside the outer cell instead of reading its
// rows as rows of the outer table.
void nested_table_row(State& s, const std::vector<GridSlot>& slots, const ast::Table& table,
                      const std::vector<std::int64_t>& edges, bool border) {
  const std::size_t n = edges.size();
  const std::uint32_t depth = s.table_depth + 1;
  std::string pard = "\\pard\\intbl\\itap";
  append_unsigned(pard, depth);
  pard += ' ';
  for (std::size_t i = 0; i < n; ++i) {
    s.out += '{';
    s.out += pard;
    if (i < slots.size() && !slots[i].is_covered()) cell_blocks(s, slots[i], table, depth);
    put_waiting_marks(s);
    end_cell(s.out, "\\nestcell");
  }
  s.out += '{';
  s.out += pard;
  s.out += "{\\*\\nesttableprops";
  row_definition(s.out, edges, border);
  s.out += "\\nestrow}{\\nonesttables\\par}}\n";
}

void table_row(State& s, const std::vector<GridSlot>& slots, const ast::Table& table,
               const std::vector<std::int64_t>& edges, bool border) {
  if (s.table_depth > 0) return nested_table_row(s, slots, table, edges, border);
  const std::size_t n = edges.size();
  s.out += "{\n";
  row_definition(s.out, edges, border);
  s.out += "\n\\trkeep\\intbl\n{\n";
  std::size_t written = 0;
  for (; written < n; ++written) {
    s.out += '{';
    if (written < slots.size() && !slots[written].is_covered()) cell_blocks(s, slots[written], table, 1);
    put_waiting_marks(s);
    end_cell(s.out, "\\cell");
  }
  s.out += "}\n\\intbl\\row}\n";
}

}  // namespace

void State::table_section(const std::vector<ast::Row>& rows, const ast::Table& table,
                          const std::vector<std::int64_t>& edges, bool head) {
  RowSpanGrid grid(table.colspecs.size());
  bool border = head;
  for (const ast::Row& row : rows) {
    if (head && row_is_blank(row)) continue;
    table_row(*this, grid.place_slots(row.cells), table, edges, border);
    border = false;
  }
}

void State::table(const ast::Table& t) {
  // The first cell's paragraph holds the bookmark.
  bookmark(marks, t.attr.identifier);
  // Cells past the declared columns get columns of their own rather than
  // being cut.
  std::vector<ast::ColSpec> specs = t.colspecs;
  specs.resize(common::tables::grid_columns(t, t.colspecs.size(), false));
  std::vector<std::int64_t> edges = column_edges(specs);
  table_section(t.head.rows, t, edges, true);
  for (const ast::TableBody& body : t.bodies) {
    RowSpanGrid grid(t.colspecs.size());
    for (const ast::Row& row : body.head) table_row(*this, grid.place_slots(row.cells), t, edges, false);
    for (const ast::Row& row : body.body) table_row(*this, grid.place_slots(row.cells), t, edges, false);
  }
  table_section(t.foot.rows, t, edges, false);
  open_paragraph(180);
  bool any = false;
  caption_inlines(*this, t.caption.long_caption, any);
  close_paragraph();
}

}  // namespace velorin::writers::rtf
