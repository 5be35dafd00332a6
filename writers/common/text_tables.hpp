// The simple, multiline and grid table forms of the text writers (markdown
// and plain; reStructuredText for its grid tables), written once over the
// writer's State. A State supplies:
//   SimpleCell simple_cell(const ast::Inlines&)      one-line text of a simple cell
//   void extend_pieces(const ast::Inlines&, Pieces&)  a cell's fill pieces
//   std::string cell_text(const ast::Blocks&, size_t) a grid cell at a width
// and the fields nest (a NestingState, whose tables a GridStyle that widens
// asks) and wrap; notes and measuring_cells unless it keeps its own record
// while cells are measured (see measuring).
// It may lay a grid cell out itself, keeping drafts of its cells, with
//   grid::CellLines lay_cell(const ast::Cell&, size_t)
// or with its tables spliced in (a field `splicing`, see spliced_lines) with
//   grid::CellLines cell_lines(const ast::Blocks&, size_t)
// and measure it with measure_cell (see there).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/limits.hpp"
#include "core/options.hpp"
#include "core/saturating.hpp"
#include "writers/common/fill.hpp"
#include "writers/common/nesting.hpp"
#include "writers/common/nesting_state.hpp"
#include "writers/common/paragraph.hpp"
#include "writers/common/render.hpp"
#include "writers/common/table_layout.hpp"
#include "writers/common/tables.hpp"
#include "writers/common/width.hpp"
#include "writers/grid/grid.hpp"

namespace velorin::writers::common::text_tables {

struct SimpleCell {
  std::string text;
  std::size_t width = 0;  // what the column must hold
};

// Cells are measured at a width no paragraph reaches, so that their natural
// line lengths show.
inline constexpr std::size_t kMeasureWidth = core::limits::kTableMeasureWidth;
// From this table depth on, nested grid tables share the width evenly
// instead of measuring their cells (each level would double the work).
inline constexpr std::size_t kMeasuredDepth = core::limits::kTableMeasuredDepth;

// A horizontal rule spans the width it is given. While cells are measured
// that width means "unlimited", so a rule there counts only as the shortest
// rule, and the column keeps the width of the cell's other text.
inline std::size_t rule_length(bool measuring, std::size_t width) {
  return measuring ? std::min<std::size_t>(width, 3) : width;
}

// The inlines of a cell that opens with a Plain or Para.
inline const ast::Inlines* cell_inlines(const ast::Cell& cell) {
  return cell.content.empty() ? nullptr : paragraph_inlines(cell.content.front());
}

using tables::all_rows;

// The rows of the head, the bodies and the foot, each section placed on
// the columns (row spans end with their section).
struct Sections {
  std::vector<const ast::Row*> rows[3];
  grid::RowPlacements places[3];

  // With `foot_in_body` the foot's rows close the body and are placed with
  // it, for a form that draws no rule between them.
  explicit Sections(const ast::Table& t, bool foot_in_body = false) {
    for (const ast::Row& r : t.head.rows) rows[0].push_back(&r);
    rows[1] = tables::table_rows(t.bodies);
    for (const ast::Row& r : t.foot.rows) rows[foot_in_body ? 1 : 2].push_back(&r);
    for (int s = 0; s < 3; ++s) places[s] = grid::place_columns(rows[s], t.colspecs.size());
  }
  // A head with no rows below it stands as the body.
  void lone_head_as_body() {
    if (!rows[1].empty() || !rows[2].empty()) return;
    std::swap(rows[0], rows[1]);
    std::swap(places[0], places[1]);
  }
};

inline std::vector<ast::Alignment> alignments(const ast::Table& t) {
  std::vector<ast::Alignment> out;
  out.reserve(t.colspecs.size());
  for (const auto& c : t.colspecs) out.push_back(c.alignment);
  return out;
}

// The text split at every line feed, empty pieces kept; no lines for the
// empty text.
inline std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', from);
    if (nl == std::string::npos) {
      out.push_back(text.substr(from));
      return out;
    }
    out.push_back(text.substr(from, nl - from));
    from = nl + 1;
  }
}

template <class State>
std::vector<SimpleCell> simple_row(State& st, const ast::Row& row, std::size_t columns) {
  std::vector<SimpleCell> out(columns);
  for (std::size_t c = 0; c < columns && c < row.cells.size(); ++c)
    if (const ast::Inlines* in = cell_inlines(row.cells[c])) out[c] = st.simple_cell(*in);
  return out;
}

template <class State>
std::vector<fill::Pieces> row_pieces(State& st, const ast::Row& row, std::size_t columns) {
  std::vector<fill::Pieces> out(columns);
  for (std::size_t c = 0; c < columns && c < row.cells.size(); ++c)
    if (const ast::Inlines* in = cell_inlines(row.cells[c])) st.extend_pieces(*in, out[c]);
  return out;
}

template <class State>
std::string refused_table(State& st, const ast::Table& t, std::size_t width);

// A table wider than the width it was given pads every line to its columns:
// a long cell in one row and many short rows grow with the product. That
// padding, past the width, draws on the nesting allowance like the widening
// of grid tables; a table it does not pay for is written as the blocks of
// its cells. Whether the allowance pays for `lines` lines `drawn` columns
// wide.
template <class State>
bool padding_paid(State& st, const ast::Table& t, std::size_t width, std::size_t drawn, std::size_t lines) {
  if (drawn <= width) return true;
  return st.nest.tables->widening_paid(t, core::saturating_mul(drawn - width, lines), st.nest.allowance);
}

// The columns of a line of the simple and multiline forms: the widths, a
// space between each two, the indent of 2.
inline std::size_t text_table_width(std::span<const std::size_t> widths) {
  std::size_t total = 2 + core::saturating_sub(widths.size(), 1);
  for (std::size_t w : widths) total = core::saturating_add(total, w);
  return total;
}

template <class State>
std::string simple_table(State& st, const ast::Table& t, std::size_t width) {
  namespace tl = table_layout;
  if (st.nest.tables->widening_refused(t)) return refused_table(st, t, width);
  const std::size_t n = t.colspecs.size();
  const std::size_t notes_at_start = st.notes.size();
  std::vector<std::vector<SimpleCell>> head, body;
  for (const auto& r : t.head.rows) head.push_back(simple_row(st, r, n));
  for (const ast::Row* r : tables::table_rows(t.bodies)) body.push_back(simple_row(st, *r, n));
  std::vector<std::size_t> widths(n, 0);
  for (const auto* rows : {&head, &body})
    for (const auto& row : *rows)
      for (std::size_t c = 0; c < n; ++c) widths[c] = std::max(widths[c], row[c].width + 2);
  bool header = false;
  for (const auto& row : head)
    for (const auto& cell : row) header = header || !cell.text.empty();
  if (!padding_paid(st, t, width, text_table_width(widths), head.size() + body.size() + 2)) {
    st.notes.resize(notes_at_start);  // drawn again with the cells' blocks
    return refused_table(st, t, width);
  }
  const auto aligns = alignments(t);
  std::vector<std::string> lines;
  auto lay = [&](const std::vector<SimpleCell>& row) {
    std::vector<std::vector<std::string>> cells;
    cells.reserve(n);
    for (const auto& s : row) cells.push_back({s.text});
    for (auto& l : tl::lay_row(1, cells, widths, aligns)) lines.push_back(std::move(l));
  };
  const std::string rule = tl::dash_rule(widths);
  if (!header) lines.push_back(rule);
  else
    for (const auto& row : head) lay(row);
  if (header) lines.push_back(rule);
  for (const auto& row : body) lay(row);
  if (!header) lines.push_back(rule);
  return tl::indent_lines(lines, 2);
}

// The longest line and the longest word of a cell's pieces.
inline void measure_pieces(const fill::Pieces& pieces, std::size_t& line_max, std::size_t& word_max) {
  using Kind = fill::Piece::Kind;
  std::size_t line = 0, word = 0;
  for (const fill::Piece& p : pieces) {
    switch (p.kind) {
      case Kind::Text: {
        const std::size_t w = width::display_width(p.str);
        line += w;
        word += w;
        break;
      }
      case Kind::Space:
      case Kind::SoftBreak:
        line += 1;
        word = 0;
        break;
      case Kind::LineBreak:
        line = 0;
        word = 0;
        break;
    }
    line_max = std::max(line_max, line);
    word_max = std::max(word_max, word);
  }
}

template <class State>
std::string multiline_table(State& st, const ast::Table& t, std::size_t width) {
  namespace tl = table_layout;
  if (st.nest.tables->widening_refused(t)) return refused_table(st, t, width);
  const std::size_t n = t.colspecs.size();
  const std::size_t notes_at_start = st.notes.size();
  std::vector<std::vector<fill::Pieces>> head, body;
  for (const auto& r : t.head.rows) head.push_back(row_pieces(st, r, n));
  for (const ast::Row* r : tables::table_rows(t.bodies)) body.push_back(row_pieces(st, *r, n));
  std::vector<std::size_t> natural(n, 0), minimal(n, 0);
  for (const auto* rows : {&head, &body})
    for (const auto& row : *rows)
      for (std::size_t c = 0; c < n; ++c) measure_pieces(row[c], natural[c], minimal[c]);
  bool header = false;
  for (const auto& row : head)
    for (const auto& cell : row)
      for (const fill::Piece& p : cell) header = header || (p.is_text() && !p.str.empty());
  std::vector<std::size_t> widths(n);
  std::size_t total = core::saturating_sub(n, 1);
  for (std::size_t c = 0; c < n; ++c) {
    const auto& w = t.colspecs[c].width;
    if (!w.is_default && w.value > 0) {
      // The share is of the width less one column.
      const double base = width > 0 ? static_cast<double>(width - 1) : 0.0;
      const double v = std::clamp(std::floor(w.value * base), 0.0, static_cast<double>(width));
      widths[c] = std::max(static_cast<std::size_t>(v), minimal[c] + 2);
    } else {
      widths[c] = natural[c] + 2;
    }
    total += widths[c];
  }
  if (text_table_width(widths) > width) {
    // The rows' heights, filled at the widths, are what the padding costs.
    std::size_t lines = 4 + body.size();
    for (const auto* rows : {&head, &body})
      for (const auto& row : *rows) {
        std::size_t height = 1;
        for (const auto& c : tl::filled_cells(row, widths)) height = std::max(height, c.size());
        lines = core::saturating_add(lines, height);
      }
    if (!padding_paid(st, t, width, text_table_width(widths), lines)) {
      st.notes.resize(notes_at_start);
      return refused_table(st, t, width);
    }
  }
  const auto aligns = alignments(t);
  const std::string rule = tl::dash_rule(widths);
  std::vector<std::string> lines;
  if (header) {
    const std::string full(total, '-');
    lines.push_back(full);
    for (const auto& row : head) {
      auto cells = tl::filled_cells(row, widths);
      std::size_t height = 1;
      for (const auto& c : cells) height = std::max(height, c.size());
      for (auto& l : tl::lay_row(height, cells, widths, aligns)) lines.push_back(std::move(l));
    }
    lines.push_back(rule);
    tl::extend_multiline_body(lines, body, widths, aligns);
    lines.push_back(full);
  } else {
    lines.push_back(rule);
    tl::extend_multiline_body(lines, body, widths, aligns);
    lines.push_back(rule);
  }
  return tl::indent_lines(lines, 2);
}

// Whether a horizontal rule stands anywhere among the table's blocks: the
// one block whose text a measuring pass draws otherwise (as the shortest
// rule). Walked with a list of its own, as tables may nest deeply.
inline bool holds_rule(const ast::Table& t) {
  std::vector<const ast::Blocks*> todo;
  TableNesting::for_each_part(t, [&](const ast::Blocks& bs) { todo.push_back(&bs); });
  while (!todo.empty()) {
    const ast::Blocks& bs = *todo.back();
    todo.pop_back();
    for (const ast::Block& b : bs) {
      if (b.kind() == ast::Block::Kind::HorizontalRule) return true;
      for_each_child_blocks(b, [&](const ast::Blocks& inner) { todo.push_back(&inner); });
    }
  }
  return false;
}

// The lines of a table's text when its drawing gives them (a grid): the
// lines drawn into `held` go to `drawn`, and `read` points at those of the
// text read (in `drawn` or beside a kept draft; empty when unknown).
struct TextLines {
  grid::LineShape drawn;
  const grid::LineShape* read = nullptr;
};

// The text of a table in a writer whose drafts are kept while cells are
// measured (`flags` without the measuring bit, bit 0): each level of a chain
// of tables in cells draws the tables inside it once to measure and once
// for good, at the same width. Drawn for good, a table takes the draft
// drawn while the cells around it were measured, when nothing tells the two
// apart: the draft recorded nothing (or it would not be kept: notes, and
// whatever else the State's `recorded()` counts) and the table holds no
// rule (drawn while measuring as the shortest rule), unless the State draws
// its rules alike either way (a static member `kRulesAsDrawn`). So a cell's
// table is laid out once however many measured levels enclose it. A kept
// draft is read in place (valid until the next table is drawn); any other
// text is left in `held`. `draw` is called as draw(), or as
// draw(grid::LineShape&) to give the text's lines into `lines`.
template <class State, class Draw>
std::string_view table_text(State& st, render::TableTexts& texts, const ast::Table& t, std::size_t width,
                            std::uint64_t flags, std::string& held, Draw&& draw, TextLines* lines = nullptr) {
  constexpr bool kShaped = std::is_invocable_v<Draw&, grid::LineShape&>;
  const auto drawn = [&](grid::LineShape& shape) {
    if constexpr (kShaped) return draw(shape);
    else return draw();
  };
  const render::TableTexts::Key key{&t, width, flags | 1};
  grid::LineShape unused;
  grid::LineShape& shape = lines ? lines->drawn : unused;
  const grid::LineShape* read = &shape;
  if (st.measuring_cells) {
    const auto recorded = [&]() -> std::size_t {
      if constexpr (requires { st.recorded(); }) return st.recorded();
      else return st.notes.size();
    };
    const std::string_view text = texts.text_view(key, true, recorded, drawn, held, shape, read);
    if (lines) lines->read = read;
    return text;
  }
  std::optional<render::TableTexts::Drawn> kept = texts.take(key);
  constexpr bool kRulesAlike = requires { State::kRulesAsDrawn; };
  if (kept && (kRulesAlike || !holds_rule(t))) {
    held = std::move(kept->text);
    shape = std::move(kept->shape);
  } else {
    held = drawn(shape);
  }
  if (lines) lines->read = &shape;
  if (st.nest.table_depth == 0) texts.clear();
  return held;
}

// A text read from `table_text` as a string of its own: `held` moved when
// the text is there, else a copy of the kept draft.
inline std::string owned(std::string_view text, std::string& held) {
  return !text.empty() && text.data() == held.data() ? std::move(held) : std::string(text);
}

// A cell being laid out for a grid, in `out`: a table written there at the
// start of a line, under no prefix, stands in the text as one stand-in
// line, and the cell's lines read the table's text where it is (see
// grid::CellLines).
struct CellSplicing {
  const PrefixedOut* out = nullptr;
  std::vector<grid::CellLines::Part> parts;
};

// Appends a table's text, read from `held` or from where its draft is kept
// (see table_text), or splices it into the cell being laid out in `out`
// with its lines when known (`held_shape` for `held`, `kept_shape` for a
// kept draft).
inline void append_table(PrefixedOut& out, std::string_view text, std::string& held, CellSplicing* splicing,
                         grid::LineShape* held_shape = nullptr, const grid::LineShape* kept_shape = nullptr) {
  const std::string& written = out.text();
  if (!splicing || splicing->out != &out || out.prefix_size() != 0 || text.empty() || text.back() == '\n' ||
      (!written.empty() && written.back() != '\n')) {
    out.append(text);
    return;
  }
  if (text.data() == held.data())
    splicing->parts.push_back(
        {{}, std::move(held), true, nullptr, held_shape ? std::move(*held_shape) : grid::LineShape{}});
  else
    splicing->parts.push_back({text, {}, false, kept_shape, {}});
  out.append(grid::CellLines::kStandIn);
}

// The lines of a cell that `write` lays out in `out`, its tables spliced
// in; the State holds the cell being laid out in `splicing`.
template <class State, class Write>
grid::CellLines spliced_lines(State& st, PrefixedOut& out, Write&& write) {
  CellSplicing splicing{&out, {}};
  struct Restore {
    State& st;
    CellSplicing* outer;
    ~Restore() { st.splicing = outer; }
  } restore{st, st.splicing};
  st.splicing = &splicing;
  write();
  if constexpr (requires { st.spare_views; })
    return grid::CellLines(out.take(), std::move(splicing.parts), &st.spare_views);
  else
    return grid::CellLines(out.take(), std::move(splicing.parts));
}

// A cell's lines at a width; a State that keeps drafts of its cells lays
// them out with lay_cell(const ast::Cell&, std::size_t), one that splices
// the tables of its cells with cell_lines(const ast::Blocks&, std::size_t).
template <class State>
grid::CellLines cell_lines(State& st, const ast::Cell& cell, std::size_t width) {
  if constexpr (requires { st.lay_cell(cell, width); })
    return st.lay_cell(cell, width);
  else if constexpr (requires { st.cell_lines(cell.content, width); })
    return st.cell_lines(cell.content, width);
  else
    return grid::CellLines(st.cell_text(cell.content, width));
}

// The rows of one section as grid rows, each cell rendered at the width of
// the columns it covers (with the borders between them).
template <class State, class Rows>
std::vector<grid::GridRow> grid_rows(State& st, const Rows& rows, const grid::RowPlacements& placements,
                                     const std::vector<std::size_t>& content) {
  const std::size_t columns = content.size();
  std::vector<grid::GridRow> out;
  out.reserve(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const ast::Row& row = *rows[r];
    grid::GridRow g;
    if (r < placements.size()) {
      const auto& places = placements[r];
      for (std::size_t i = 0; i < places.size() && i < row.cells.size(); ++i) {
        const auto [start, m] = places[i];
        const std::size_t covered = std::min(m, columns - start);
        std::size_t w = 3 * core::saturating_sub(m, 1);
        for (std::size_t j = start; j < start + covered; ++j) w += content[j];
        const ast::Cell& cell = row.cells[i];
        g.cells.push_back({cell_lines(st, cell, w), static_cast<std::size_t>(std::max(cell.row_span, 1)),
                           static_cast<std::size_t>(std::max(cell.col_span, 1))});
      }
    }
    out.push_back(std::move(g));
  }
  return out;
}

// A cell line wider than its cell (a list marker or a code line that cannot
// break) would push the row out of the grid: widens the columns so that every
// line fits (the excess of a spanning cell goes to its last column).
inline void widen_to_fit(const std::vector<grid::GridRow>& rows, const grid::RowPlacements& placements,
                         std::vector<std::size_t>& content) {
  const std::size_t columns = content.size();
  for (std::size_t r = 0; r < rows.size() && r < placements.size(); ++r) {
    const auto& places = placements[r];
    for (std::size_t i = 0; i < rows[r].cells.size() && i < places.size(); ++i) {
      const auto [start, m] = places[i];
      if (start >= columns) continue;
      const std::size_t covered = std::min(m, columns - start);
      std::size_t w = 3 * core::saturating_sub(m, 1);
      for (std::size_t j = start; j < start + covered; ++j) w += content[j];
      std::size_t widest = 0;
      for (std::size_t line : rows[r].cells[i].lines.widths()) widest = std::max(widest, line);
      if (widest > w && covered > 0) content[start + covered - 1] += widest - w;
    }
  }
}

// A table whose widening the allowance does not pay: the blocks of its
// cells in reading order, blank lines between (the caller writes the
// caption).
template <class State>
std::string cells_as_blocks(State& st, const ast::Table& t, std::size_t width) {
  std::string out;
  TableNesting::for_each_part(t, [&](const ast::Blocks& bs) {
    if (&bs == &t.caption.long_caption) return;
    std::string text = st.cell_text(bs, width);
    if (text.empty()) return;
    if (out.empty()) {
      out = std::move(text);  // a table in the one cell is not copied again
      return;
    }
    out += "\n\n";
    out += text;
  });
  return out;
}

// A table whose widening the allowance refused, as the blocks of its cells:
// no text from a State that writes them where the table stands instead
// (`cells_in_place(table)` true), so that the tables inside them are read
// where they are kept rather than copied into this table's text.
template <class State>
std::string refused_table(State& st, const ast::Table& t, std::size_t width) {
  if constexpr (requires { st.cells_in_place(t); })
    if (st.cells_in_place(t)) return {};
  return cells_as_blocks(st, t, width);
}

// What sets one format's grid tables apart.
struct GridStyle {
  // Lines that cannot break widen their columns (the nesting allowance
  // paying for the padding); a table it cannot pay for is written as the
  // blocks of its cells.
  bool widen_to_fit = true;
  // Alignment marks on the rule under the head.
  bool alignment_marks = true;
  // A head with no rows below it is written as the body, for formats that
  // read a head rule with nothing under it as malformed.
  bool lone_head_as_body = false;
  // A spanning cell is never drawn so that a border runs down inside it
  // (see grid::GridTable::break_border_runs).
  bool break_border_runs = false;
};

// The widest line and word of a cell, for its columns' natural and least
// widths. A State may measure its own way with
//   grid::LineMeasure measure_cell(const ast::Cell&)
// and keep what measuring records with Saved save() and restore(Saved);
// by default the cell's lines are laid out at kMeasureWidth, and the notes
// it records are dropped.
template <class State>
grid::LineMeasure measure_cell(State& st, const ast::Cell& cell) {
  if constexpr (requires { st.measure_cell(cell); })
    return st.measure_cell(cell);
  else
    return grid::measure_lines(cell_lines(st, cell, kMeasureWidth));
}

template <class State, class Measure>
void measuring(State& st, Measure&& measure) {
  if constexpr (requires { st.restore(st.save()); }) {
    const auto saved = st.save();
    measure();
    st.restore(saved);
  } else {
    // Notes met while measuring are recorded again when the cells are drawn.
    const std::size_t notes_before = st.notes.size();
    const bool was_measuring = st.measuring_cells;
    st.measuring_cells = true;
    measure();
    st.measuring_cells = was_measuring;
    st.notes.resize(notes_before);
  }
}

// The grid form of the table, its sections gathered and placed by the caller
// (who may have drawn another form from them first); `shape`, when given,
// receives the lines of a table drawn as a grid (none for one written as its
// cells' blocks).
template <GridStyle style = GridStyle{}, class State>
std::string grid_table(State& st, const ast::Table& t, std::size_t width, Sections sections,
                       grid::LineShape* shape = nullptr) {
  if (shape) shape->clear();
  const std::size_t n = t.colspecs.size();
  if (style.lone_head_as_body) sections.lone_head_as_body();
  const auto& [rows, placements] = sections;

  if constexpr (style.widen_to_fit)
    if (st.nest.tables->widening_refused(t)) return refused_table(st, t, width);
  const std::size_t notes_at_start = st.notes.size();
  std::vector<std::size_t> natural(n, 0), minimal(n, 0);
  if (st.nest.table_depth <= kMeasuredDepth) {
    measuring(st, [&] {
      for (int s = 0; s < 3; ++s) {
        for (std::size_t r = 0; r < rows[s].size() && r < placements[s].size(); ++r) {
          const auto& places = placements[s][r];
          for (std::size_t i = 0; i < places.size() && i < rows[s][r]->cells.size(); ++i) {
            const grid::LineMeasure m = measure_cell(st, rows[s][r]->cells[i]);
            const std::size_t span = std::max<std::size_t>(places[i].span, 1);
            for (std::size_t j = places[i].start; j < places[i].start + span && j < n; ++j) {
              natural[j] = std::max(natural[j], (m.widest_line + span - 1) / span);
              minimal[j] = std::max(minimal[j], (m.widest_word + span - 1) / span);
            }
          }
        }
      }
    });
  } else if (n > 0) {
    std::fill(natural.begin(), natural.end(), std::max<std::size_t>(1, width / n));
    std::fill(minimal.begin(), minimal.end(), 1);
  }

  const grid::RowPlacements* all[3] = {&placements[0], &placements[1], &placements[2]};
  const auto spanning = grid::spanning_placements(all);
  const auto base = grid::grid_content_widths(t.colspecs, natural, minimal, spanning, n, width,
                                              st.wrap == core::WrapMode::None);
  grid::GridTable g;
  // A State that keeps a spare list of line views (see spliced_lines) takes
  // the largest of the drawn cells' lists when they are done with.
  struct Recycle {
    State& st;
    grid::GridTable& g;
    ~Recycle() {
      if constexpr (requires { st.spare_views; })
        for (auto* rows : {&g.head, &g.body, &g.foot})
          for (grid::GridRow& row : *rows)
            for (grid::GridCell& cell : row.cells) {
              std::vector<std::string_view> views = cell.lines.release_views();
              if (views.capacity() > st.spare_views.capacity()) st.spare_views = std::move(views);
            }
    }
  } recycle{st, g};
  if (style.alignment_marks) g.aligns = alignments(t);
  g.break_border_runs = style.break_border_runs;
  auto content = base;
  g.head = grid_rows(st, rows[0], placements[0], content);
  g.body = grid_rows(st, rows[1], placements[1], content);
  g.foot = grid_rows(st, rows[2], placements[2], content);
  if constexpr (style.widen_to_fit) {
    // Lines that could not break widen their columns; the other cells keep
    // the lines they have, which fit the wider columns as well.
    const std::vector<grid::GridRow>* drawn[3] = {&g.head, &g.body, &g.foot};
    for (int s = 0; s < 3; ++s) widen_to_fit(*drawn[s], placements[s], content);
    // Long words widen the columns already; what passes the width the table
    // was given is padding on every line.
    std::size_t drawn_width = 1;
    for (std::size_t w : content) drawn_width += w + 3;
    if (drawn_width > width) {
      const std::size_t widened = drawn_width - width;
      std::size_t lines = 1;
      for (const auto* rows : drawn)
        for (const grid::GridRow& row : *rows) {
          std::size_t height = 1;
          for (const grid::GridCell& c : row.cells) height = std::max(height, c.lines.size());
          lines += height + 1;
        }
      if (!st.nest.tables->widening_paid(t, widened * lines, st.nest.allowance)) {
        st.notes.resize(notes_at_start);  // drawn again with the cells' blocks
        return refused_table(st, t, width);
      }
    }
  }
  g.widths.clear();
  for (std::size_t w : content) g.widths.push_back(w + 2);
  if constexpr (requires { st.spare_text(); })
    return grid::render(g, shape, st.spare_text());
  else
    return grid::render(g, shape);
}

template <GridStyle style = GridStyle{}, class State>
std::string grid_table(State& st, const ast::Table& t, std::size_t width, grid::LineShape* shape = nullptr) {
  return grid_table<style>(st, t, width, Sections(t), shape);
}

}  // namespace velorin::writers::common::text_tables
