// Tables: the simple form (rows between "=" rules) when every cell fits on
// its row and the table fits the line width, the grid form otherwise, and a
// "table" directive around either for a caption.
#include <algorithm>
#include <tuple>

#include "ast/unicode.hpp"
#include "core/saturating.hpp"
#include "writers/common/paragraph.hpp"
#include "writers/common/table_layout.hpp"
#include "writers/common/text_tables.hpp"
#include "writers/common/width.hpp"
#include "writers/grid/grid.hpp"
#include "writers/rst/rst.hpp"

namespace velorin::writers::rst {
namespace {

namespace tt = common::text_tables;

// Grid tables take the widths their cells' text asks for, and a head alone
// is written as the body. Inside a table cell the words are measured without
// the indentation of the lists and quotes around them, so a line that still
// cannot break widens its column. Deep tables share the width evenly
// without measuring their cells, so there too a line that cannot break (a
// table inside) widens its columns, or would cross the right border.
constexpr tt::GridStyle kGrid{.widen_to_fit = true, .alignment_marks = false, .lone_head_as_body = true,
                              .break_border_runs = true};

// Whether any row of the table, head, bodies or foot, holds a cell.
bool has_cells(const ast::Table& t) {
  bool any = false;
  common::tables::each_row(t, [&](const ast::Row& r, std::size_t) { any = any || !r.cells.empty(); });
  return any;
}

bool spans_columns(std::span<const grid::Placement> places) {
  return std::any_of(places.begin(), places.end(), [](const grid::Placement& p) { return p.span > 1; });
}

// A line of '=' ends a simple table's row; a line of '-' reads as a column
// span underline (an empty bullet item makes one).
bool is_rule_line(std::string_view line) {
  bool rule = false;
  for (const char c : line) {
    if (c == '=' || c == '-') rule = true;
    else if (c != ' ') return false;
  }
  return rule;
}

bool ends_with_space(const ast::Cell& cell) {
  const ast::Inlines* ins = cell.content.size() == 1 ? common::paragraph_inlines(cell.content[0]) : nullptr;
  return ins && !ins->empty() && ins->back().kind() == ast::Inline::Kind::Space;
}

}  // namespace

namespace table {

std::string lay_simple_line(std::span<const grid::CellLines> cells, std::span<const std::size_t> widths,
                            std::size_t line) {
  std::string out;
  for (std::size_t c = 0; c < cells.size(); ++c) {
    if (c > 0) out += ' ';
    std::string_view t = line < cells[c].size() ? cells[c][line] : std::string_view();
    out += t;
    if (c + 1 < cells.size()) {
      std::size_t w = common::width::display_width(t);
      if (w < widths[c]) out.append(widths[c] - w, ' ');
    }
  }
  return out;
}

std::string colspan_underline(std::span<const grid::Placement> placements, std::span<const std::size_t> widths) {
  std::string out;
  std::size_t end = 0;
  for (auto [pos, span] : placements) {
    std::size_t total = core::saturating_sub(span, 1);
    for (std::size_t c = pos; c < pos + span && c < widths.size(); ++c) total += widths[c];
    if (end > 0) out += ' ';
    out.append(total, '-');
    end = pos + span;
  }
  // The columns a short row leaves are underlined one by one: an underline
  // that stops short is malformed.
  for (std::size_t c = end; c < widths.size(); ++c) {
    out += ' ';
    out.append(widths[c], '-');
  }
  return out;
}

grid::LineMeasure measure_unbreakable(grid::CellLines& lines) {
  grid::LineMeasure u;
  std::vector<std::size_t> widths = lines.take_widths();
  widths.reserve(lines.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (const std::size_t back = lines.repeats(k)) {
      widths.push_back(widths[k - back]);
      continue;
    }
    const std::string_view line = lines[k];
    // One scan gives the line's width and its words' (every line of every
    // nested table passes here at each level around it).
    std::size_t width = 0, word = 0;
    bool after_backslash = false;
    for (std::size_t i = 0; i < line.size();) {
      const auto b = static_cast<unsigned char>(line[i]);
      auto plain = [](unsigned char c) { return c > 0x20 && c < 0x7F && c != '\\'; };
      if (plain(b)) {
        // A run of printable ASCII other than a space or a backslash: one
        // column each, all of the word.
        std::size_t j = i + 1;
        while (j < line.size() && plain(static_cast<unsigned char>(line[j]))) ++j;
        width += j - i;
        word += j - i;
        after_backslash = false;
        i = j;
        continue;
      }
      if (b == ' ' && !after_backslash && (i + 1 == line.size() || line[i + 1] != '<')) {
        // A run of spaces (the padding of cells) ends the word.
        u.widest_word = std::max(u.widest_word, word);
        word = 0;
        std::size_t j = i + 1;
        while (j < line.size() && line[j] == ' ' && (j + 1 == line.size() || line[j + 1] != '<')) ++j;
        width += j - i;
        i = j;
        continue;
      }
      const char32_t c = unicode::decode_utf8(line, i);
      const std::size_t w = b < 0x80 ? (b >= 0x20 && b != 0x7F ? 1 : 0) : common::width::char_width(c);
      width += w;
      // The space before an embedded address ("text <url>`__") does not
      // break: the fill engine keeps a reference's last word with it.
      const bool before_address = c == ' ' && i < line.size() && line[i] == '<' &&
                                  line.substr(i, line.find(' ', i) - i).find(">`_") != std::string::npos;
      if (unicode::is_white_space(c) && !after_backslash && !before_address) {
        u.widest_word = std::max(u.widest_word, word);
        word = 0;
        continue;
      }
      word += w;
      after_backslash = c == '\\' && !after_backslash;
    }
    u.widest_word = std::max(u.widest_word, word);
    u.widest_line = std::max(u.widest_line, width);
    widths.push_back(width);
  }
  // The widths are the lines' display widths: drawing the cell takes them.
  lines.set_widths(std::move(widths));
  return u;
}

}  // namespace table

std::string State::cell_text(const ast::Blocks& blocks, std::size_t width) {
  bool was = in_cell;
  in_cell = true;
  std::string text = blocks_text(blocks, width);
  in_cell = was;
  return text;
}

grid::CellLines State::lay_cell(const ast::Cell& cell, std::size_t width) {
  if (auto it = cell_drafts.find(&cell); it != cell_drafts.end() && it->second.widest <= width) {
    grid::CellLines lines = std::move(it->second.lines);
    cell_drafts.erase(it);
    return lines;
  }
  const bool was = in_cell;
  in_cell = true;
  PrefixedOut out;
  out.set_allowance(nest.allowance);
  grid::CellLines lines =
      tt::spliced_lines(*this, out, [&] { blocks_laid(out, cell.content, width, false, false); });
  in_cell = was;
  return lines;
}

void State::keep_draft(const ast::Cell& cell, grid::CellLines lines, std::size_t widest) {
  cell_drafts.insert_or_assign(&cell, CellDraft{std::move(lines), widest});
}

grid::LineMeasure State::measure_cell(const ast::Cell& cell) {
  const std::size_t before = recorded();
  const Saved at_start = save();
  grid::CellLines lines = lay_cell(cell, tt::kMeasureWidth);
  grid::LineMeasure u = table::measure_unbreakable(lines);
  if (recorded() == before) keep_draft(cell, std::move(lines), u.widest_line);
  if (nest.table_depth <= 1) {
    // Laid one unit a line, the cell shows what cannot break: code,
    // references and note marks hold spaces the text scan would break at.
    // (Nested tables keep the text scan, which counts code by its words.)
    // It is laid from the same start, or an image met twice would be
    // measured under a second, shorter name.
    restore(at_start);
    u.widest_word = 0;
    const grid::CellLines narrow = lay_cell(cell, 1);
    for (const std::size_t w : narrow.widths()) u.widest_word = std::max(u.widest_word, w);
    u.widest_line = std::max(u.widest_line, u.widest_word);
  }
  // A column is read only with a character's room between its borders
  // beside the padding: an empty one takes that room.
  u.widest_word = std::max<std::size_t>(u.widest_word, 1);
  u.widest_line = std::max<std::size_t>(u.widest_line, 1);
  return u;
}

std::string State::table_caption(const ast::Blocks& caption) {
  std::string out;
  for (const ast::Block& b : caption) {
    const ast::Inlines* ins = common::paragraph_inlines(b);
    if (!ins) continue;
    std::string t = flat(*ins);
    if (t.empty()) continue;
    // The directive's title is its first line: a later paragraph at the
    // margin ended the directive before its table (HTML captions of
    // several paragraphs).
    if (!out.empty()) out += ' ';
    out += t;
  }
  return out;
}

namespace {

// Where the grid puts a table's cells, settled before it is drawn: every
// cell gets a column (columns are added past the declared ones, within the
// bound on added cells every writer keeps), a column span stops at the
// declared columns (one column past them) and at a column that a row span
// from above still covers (two cells on one place make no grid), and a row
// span ends with its head, body or foot (the bodies and the foot are drawn
// as one).
struct Settled {
  std::size_t columns = 0;
  // Per cell in reading order: the rows and the columns it takes.
  std::vector<std::pair<std::int32_t, std::int32_t>> spans;
  // Whether the grid, drawn from the cells as they stand, would place them
  // otherwise.
  bool changed = false;
};

std::size_t span_of(std::int32_t n) { return n < 2 ? 1 : static_cast<std::size_t>(n); }

Settled settle(const ast::Table& t) {
  const std::size_t declared = t.colspecs.size();
  using Placer = common::tables::ColumnPlacer;
  Settled s;
  s.columns = common::tables::grid_columns(t, declared, false, Placer::Overlap::Stop);
  // A cell past the added columns is left out, as the grid leaves it.
  const Placer::Options placing{Placer::Past::Add, Placer::Overlap::Stop, Placer::Covers::Columns, s.columns};
  std::vector<const ast::Row*> rows;
  auto place = [&](std::size_t drawn_after) {
    Placer placer(declared, placing);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const std::vector<ast::Cell>& cells = rows[r]->cells;
      const std::size_t left = rows.size() - r;
      const std::size_t dropped = placer.place_runs(
          cells,
          [&](std::size_t i, std::size_t, std::size_t cols) {
            const std::size_t down = std::min(span_of(cells[i].row_span), left);
            s.spans.emplace_back(static_cast<std::int32_t>(down), static_cast<std::int32_t>(cols));
            // The grid clips a row span at the end of the bodies drawn
            // together.
            if (down < std::min(span_of(cells[i].row_span), left + drawn_after)) s.changed = true;
          },
          [](std::size_t, std::size_t) {});
      for (std::size_t k = 0; k < dropped; ++k) s.spans.emplace_back(1, 1);
      if (dropped > 0) s.changed = true;
    }
    // The grid lays a span over a cover.
    if (placer.overlapped()) s.changed = true;
  };
  for (const ast::Row& r : t.head.rows) rows.push_back(&r);
  place(0);
  std::size_t body_rows = t.foot.rows.size();
  for (const ast::TableBody& b : t.bodies) body_rows += b.head.size() + b.body.size();
  for (const ast::TableBody& b : t.bodies) {
    rows.clear();
    for (const ast::Row& r : b.head) rows.push_back(&r);
    for (const ast::Row& r : b.body) rows.push_back(&r);
    body_rows -= rows.size();
    place(body_rows);
  }
  rows.clear();
  for (const ast::Row& r : t.foot.rows) rows.push_back(&r);
  place(0);
  if (s.columns > declared) s.changed = true;
  return s;
}

void apply(ast::Table& t, const Settled& s) {
  t.colspecs.resize(std::max(t.colspecs.size(), s.columns));
  std::size_t i = 0;
  auto rows = [&](std::vector<ast::Row>& rs) {
    for (ast::Row& r : rs)
      for (ast::Cell& c : r.cells) std::tie(c.row_span, c.col_span) = s.spans[i++];
  };
  rows(t.head.rows);
  for (ast::TableBody& b : t.bodies) {
    rows(b.head);
    rows(b.body);
  }
  rows(t.foot.rows);
}

// The table and every table inside it, in one fixed order (a copy lists its
// tables in the order of the original).
std::vector<const ast::Table*> tables_within(const ast::Table& t) {
  std::vector<const ast::Table*> out{&t};
  std::vector<const ast::Blocks*> todo;
  auto push = [&](const ast::Blocks& bs) { todo.push_back(&bs); };
  common::TableNesting::for_each_part(t, push);
  while (!todo.empty()) {
    const ast::Blocks& bs = *todo.back();
    todo.pop_back();
    for (const ast::Block& b : bs) {
      if (b.kind() == ast::Block::Kind::Table) out.push_back(b.as<ast::Block::Table>().table.get());
      common::for_each_child_blocks(b, push);
    }
  }
  return out;
}

}  // namespace

const ast::Table& State::with_every_cell(const ast::Table& t) {
  // Settled for a table outside tables, with all the tables inside it: a
  // copy holds every table nested in it, so copying at each level would
  // grow with the square of the depth.
  if (t.colspecs.empty() || nest.table_depth > 0) return t;
  // Settled once per table (no copy kept for one the grid places as it is).
  auto [it, fresh] = widened_tables.try_emplace(&t);
  if (fresh) {
    const std::vector<const ast::Table*> found = tables_within(t);
    std::vector<Settled> settled;
    settled.reserve(found.size());
    bool changed = false;
    for (const ast::Table* inner : found) {
      settled.push_back(inner->colspecs.empty() ? Settled{} : settle(*inner));
      if (!settled.back().changed) settled.back().spans = {};
      changed |= settled.back().changed;
    }
    if (changed) {
      it->second = std::make_unique<ast::Table>(t);
      // The copy is ours to change, the tables inside it too.
      const std::vector<const ast::Table*> copies = tables_within(*it->second);
      for (std::size_t k = 0; k < copies.size() && k < settled.size(); ++k)
        if (settled[k].changed) apply(const_cast<ast::Table&>(*copies[k]), settled[k]);
    }
  }
  return it->second ? *it->second : t;
}

void State::table(PrefixedOut& out, const ast::Table& declared) {
  const ast::Table& t = with_every_cell(declared);
  // Under no prefix in a cell being laid out, a refused table's cells are
  // written here; elsewhere its text is drawn as for any table.
  struct Restore {
    bool& flag;
    bool was;
    ~Restore() { flag = was; }
  } restore{cells_here, cells_here};
  cells_here = splicing && splicing->out == &out && out.prefix_size() == 0 && t.caption.long_caption.empty();
  if (cells_in_place(t)) {
    refused_cells(out, t);
    return;
  }
  // Besides the table, its text depends on the depth (deep tables are not
  // measured) and on the fill rule of cells; every table is drawn at the
  // full line width.
  const std::uint64_t flags = (std::uint64_t{nest.table_depth} << 2) | (in_cell ? 2 : 0);
  std::string held;
  tt::TextLines lines;
  std::string_view text = tt::table_text(*this, table_texts, t, columns, flags, held,
                                         [&](grid::LineShape& shape) { return draw_table(t, &shape); }, &lines);
  if (cells_in_place(t)) {
    refused_cells(out, t);  // refused as it was drawn just now
    return;
  }
  if (t.caption.long_caption.empty()) {
    tt::append_table(out, text, held, splicing, &lines.drawn, lines.read);
    return;
  }
  // Writing the caption may draw more tables, which would move a kept draft.
  if (text.data() != held.data()) {
    held = text;
    text = held;
  }
  std::string cap = table_caption(t.caption.long_caption);
  if (cap.empty()) {
    out.append(text);
    return;
  }
  if (text.empty() || tables.widening_refused(t)) {
    // A table directive needs a table: a table without rows, or one
    // written as its cells' contents, leaves its caption as text.
    blocks_laid(out, t.caption.long_caption, columns, false, false);
    if (!text.empty()) {
      out.append("\n\n");
      out.append(text);
    }
    return;
  }
  out.append(".. table:: " + cap + "\n\n   ");
  auto saved = out.push_prefix("   ");
  out.append(text);
  out.pop_prefix(saved);
}

namespace {

// What only the grid form holds: one column (whose blank cells a simple
// table would lose), cells spanning rows, or set column widths.
bool needs_grid(const ast::Table& t) {
  if (t.colspecs.size() == 1) return true;
  for (const ast::ColSpec& cs : t.colspecs)
    if (!cs.width.is_default && cs.width.value > 0) return true;
  for (const ast::Row* r : tt::all_rows(t))
    for (const ast::Cell& c : r->cells)
      if (c.row_span > 1) return true;
  return false;
}

}  // namespace

std::optional<std::vector<std::size_t>> State::simple_widths(const ast::Table& t, const table::Sections& sec) {
  const std::size_t n = t.colspecs.size();
  std::vector<std::size_t> widths(n, 0);
  bool fits = true;
  const Saved saved = save();
  for (int s = 0; s < 3 && fits; ++s) {
    for (std::size_t r = 0; r < sec.rows[s].size() && fits; ++r) {
      const std::vector<grid::Placement>& ps = sec.places[s][r];
      for (std::size_t i = 0; i < ps.size() && fits; ++i) {
        const std::size_t pos = ps[i].start;
        const ast::Cell& c = sec.rows[s][r]->cells[i];
        const std::size_t before = recorded();
        grid::CellLines lines = lay_cell(c, tt::kMeasureWidth);
        // A first cell of several lines would read as further rows, and a
        // line of rule characters (a nested simple table, an empty bullet item) would end the row.
        if (pos == 0 && lines.size() > 1) fits = false;
        std::size_t w = 0;
        for (std::size_t k = 0; k < lines.size(); ++k) {
          if (is_rule_line(lines[k])) fits = false;
          w = std::max(w, common::width::display_width(lines[k]));
        }
        if (recorded() == before) keep_draft(c, std::move(lines), w);
        if (ends_with_space(c)) ++w;
        widths[pos] = std::max(widths[pos], w);
      }
    }
  }
  restore(saved);
  if (!fits) return std::nullopt;
  // An empty column still needs its rule, or the column is lost.
  for (std::size_t& w : widths) w = std::max<std::size_t>(w, 1);
  std::size_t total = n - 1;
  for (std::size_t w : widths) total += w;
  if (total > columns) return std::nullopt;
  // A span underline right above a rule reads as one more, empty row.
  const grid::RowPlacements& last = !sec.rows[2].empty() ? sec.places[2] : sec.places[1];
  if ((!sec.rows[0].empty() && spans_columns(sec.places[0].back())) || (!last.empty() && spans_columns(last.back())))
    return std::nullopt;
  return widths;
}

std::string State::simple_table(const ast::Table& t, const table::Sections& sec, std::span<const std::size_t> widths) {
  const std::size_t n = t.colspecs.size();
  const std::string rule = common::table_layout::dash_rule(widths, '=');
  std::vector<std::string> lines{rule};
  for (std::size_t r = 0; r < sec.rows[0].size(); ++r) simple_row(*sec.rows[0][r], sec.places[0][r], widths, n, lines);
  bool head_content = false;
  for (const ast::Row* r : sec.rows[0])
    for (const ast::Cell& c : r->cells)
      if (!c.content.empty()) head_content = true;
  // A head with no rows after it is malformed: its rows stand alone.
  if (head_content && !(sec.rows[1].empty() && sec.rows[2].empty())) lines.push_back(rule);
  for (int s = 1; s < 3; ++s)
    for (std::size_t r = 0; r < sec.rows[s].size(); ++r) simple_row(*sec.rows[s][r], sec.places[s][r], widths, n, lines);
  lines.push_back(rule);
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

std::string State::draw_table(const ast::Table& t, grid::LineShape* shape) {
  if (shape) shape->clear();
  if (t.colspecs.empty()) return {};
  // Rows without cells hold nothing to write, and drawn they make a grid
  // of empty columns docutils refuses, or a table of blank rows.
  if (!has_cells(t)) return {};
  ++nest.table_depth;
  std::string text;
  // Past the measured depth only the grid form is considered.
  // The foot's rows close the body: a grid has one rule under its head
  // and no other, so a rule over the foot would make it malformed.
  tt::Sections sec(t, true);
  if (nest.table_depth > tt::kMeasuredDepth) {
    text = tt::grid_table<kGrid>(*this, t, columns, std::move(sec), shape);
  } else {
    std::optional<std::vector<std::size_t>> widths;
    if (!needs_grid(t)) widths = simple_widths(t, sec);
    text = widths ? simple_table(t, sec, *widths) : tt::grid_table<kGrid>(*this, t, columns, std::move(sec), shape);
  }
  if (!cell_drafts.empty())
    common::tables::each_row(t, [&](const ast::Row& r, std::size_t) {
      for (const ast::Cell& c : r.cells) cell_drafts.erase(&c);
    });
  --nest.table_depth;
  return text;
}

bool State::rewritable_cells(const ast::Table& t) {
  bool yes = true;
  common::TableNesting::for_each_part(t, [&](const ast::Blocks& bs) {
    if (!yes || &bs == &t.caption.long_caption) return;
    for (const ast::Block& b : bs) {
      switch (b.kind()) {
        case ast::Block::Kind::Plain: case ast::Block::Kind::CodeBlock: case ast::Block::Kind::RawBlock:
        case ast::Block::Kind::Header: case ast::Block::Kind::HorizontalRule: break;
        case ast::Block::Kind::Para: {
          const ast::Inlines& ins = b.as<ast::Block::Para>().content;
          yes = std::none_of(ins.begin(), ins.end(),
                             [](const ast::Inline& in) { return in.kind() == ast::Inline::Kind::LineBreak; });
          break;
        }
        case ast::Block::Kind::Table: {
          const ast::Table& inner = *b.as<ast::Block::Table>().table;
          yes = inner.caption.long_caption.empty() && nest.lays_out(inner);
          break;
        }
        default: yes = false;
      }
      if (!yes) return;
    }
  });
  return yes;
}

void State::refused_cells(PrefixedOut& out, const ast::Table& t) {
  // As the cells' texts at the full line width (the caption left out), at
  // the depth of the table (as when drawn).
  const bool was = in_cell;
  in_cell = true;
  ++nest.table_depth;
  common::write_table_cells(out, t, [&](const ast::Blocks& bs) {
    if (&bs != &t.caption.long_caption) blocks_laid(out, bs, columns, false, false);
  });
  --nest.table_depth;
  in_cell = was;
}

void State::table_cells(PrefixedOut& out, const ast::Table& t, std::size_t width) {
  common::write_table_cells(out, t, [&](const ast::Blocks& bs) { blocks_laid(out, bs, width, false, false); });
}

void State::simple_row(const ast::Row& row, std::span<const grid::Placement> places,
                       std::span<const std::size_t> widths, std::size_t n, std::vector<std::string>& lines) {
  std::vector<grid::CellLines> cells(n);
  for (std::size_t i = 0; i < places.size(); ++i) cells[places[i].start] = lay_cell(row.cells[i], tt::kMeasureWidth);
  // A row whose first column is blank would continue the row above, or
  // vanish when it is blank throughout: a lone backslash, which reads as
  // nothing, keeps the column filled.
  if (cells[0].empty()) cells[0] = grid::CellLines("\\");
  std::size_t height = 1;
  for (const auto& l : cells) height = std::max(height, l.size());
  for (std::size_t i = 0; i < height; ++i) lines.push_back(table::lay_simple_line(cells, widths, i));
  if (spans_columns(places)) lines.push_back(table::colspan_underline(places, widths));
}

}  // namespace velorin::writers::rst
