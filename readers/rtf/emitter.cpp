#include "readers/rtf/emitter.hpp"

#include <algorithm>
#include <limits>
#include <map>

#include "ast/unicode.hpp"
#include "core/limits.hpp"
#include "readers/common/formatting_runs.hpp"
#include "readers/common/table_grid.hpp"

namespace velorin::readers::rtf::emitter {

Emitter::Emitter(budget::PaddingBudget& padding, bool inline_mode)
    : padding_(padding), inline_mode_(inline_mode), frames_(1) {}

void Emitter::push_char(char32_t c, const CharFormat& f) {
  text_since_pard = true;
  if (f.hidden) return;
  resolve_space();
  if (!text_.empty() && !f.same_markup(text_format_)) flush_text();
  if (text_.empty()) text_format_ = f;
  if (f.caps) {
    std::string one;
    unicode::append_utf8(one, c);
    text_ += unicode::to_upper(one);
  } else {
    unicode::append_utf8(text_, c);
  }
  has_content = true;
}

void Emitter::push_node(ast::Inline node, const CharFormat& f) {
  text_since_pard = true;
  if (f.hidden) return;
  flush_text();
  resolve_space();
  frames_.back().atoms.push_back(Atom{Atom::Kind::Node, f, std::move(node)});
  has_content = true;
}

void Emitter::push_break(const CharFormat& f) {
  // A line break is not text here: LibreOffice still takes a list level
  // set after one.
  if (f.hidden) return;
  flush_text();
  resolve_space();
  frames_.back().atoms.push_back(Atom{Atom::Kind::Break, f, {}});
  has_content = true;
}

void Emitter::flush_text() {
  if (text_.empty()) return;
  frames_.back().atoms.push_back(Atom::text(text_format_, text_));
  text_.clear();
}

void Emitter::resolve_space() {
  if (!pending_space) return;
  CharFormat f = *pending_space;
  pending_space.reset();
  if (has_content || inline_mode_) {
    frames_.back().atoms.push_back(Atom{Atom::Kind::Space, f, {}});
    has_content = true;
  }
}

void Emitter::start_bookmark(std::string name, bool linked) {
  text_since_pard = true;
  flush_text();
  resolve_space();
  frames_.push_back(Frame{{}, std::move(name), linked});
}

void Emitter::end_bookmark() {
  flush_text();
  resolve_space();
  if (frames_.size() <= 1) return;
  Frame top = std::move(frames_.back());
  frames_.pop_back();
  if (fold_bookmark(std::move(top))) has_content = true;
}

bool Emitter::fold_bookmark(Frame frame) {
  ast::Inlines content = inlines::build_inlines(std::move(frame.atoms));
  bool anchor = content.empty() && frame.linked && frame.name && !frame.name->empty();
  if (content.empty() && !anchor) return false;
  ast::Attr attr;
  if (frame.name) attr.identifier = ast::Text(*frame.name);
  frames_.back().atoms.push_back(
      Atom{Atom::Kind::Node, CharFormat{}, ast::Inline::span(std::move(attr), std::move(content))});
  // An anchor is no text: spaces after it at a paragraph's start still go.
  return !anchor;
}

std::vector<Atom> Emitter::take_atoms() {
  flush_text();
  if (inline_mode_ && pending_space) {
    frames_.back().atoms.push_back(Atom{Atom::Kind::Space, *pending_space, {}});
  }
  pending_space.reset();
  while (frames_.size() > 1) {
    Frame top = std::move(frames_.back());
    frames_.pop_back();
    fold_bookmark(std::move(top));
  }
  has_content = false;
  std::vector<Atom> atoms = std::move(frames_.front().atoms);
  frames_.front().atoms.clear();
  return atoms;
}

namespace {

// A field's result is built apart from the runs around it: its formatting
// joins theirs.
ast::Inlines joined(std::vector<Atom> atoms) {
  ast::Inlines out = inlines::build_inlines(std::move(atoms));
  formatting_runs::join(out);
  return out;
}

}  // namespace

void Emitter::end_paragraph() {
  place_paragraph();
  restore_list_scope();
  text_since_pard = false;
}

void Emitter::place_paragraph() {
  std::vector<Atom> atoms = take_atoms();
  if (!atoms.empty() && atoms.back().kind == Atom::Kind::Break) atoms.pop_back();
  std::optional<inlines::CodeLine> code;
  if (!outline_level) code = inlines::mono_code_block(atoms);
  // Monospace text keeps its spaces; outside a code block those at the
  // paragraph's edges go, as proportional ones do, and a code line of
  // blanks alone is an empty paragraph.
  if (code && code->text.find_first_not_of(" \t") == std::string::npos) code.reset();
  if (!code && !inline_mode_) inlines::trim_edge_blanks(atoms);
  if (atoms.empty()) {
    // An empty paragraph outside the table ends it, as any paragraph does;
    // one with a border shows a line, which ends a list as well.
    if (!in_table && border_sides != 0 && !listed()) flush_list();
    if (!in_table) finish_table();
    return;
  }
  ast::Blocks made;
  if (outline_level) {
    std::int64_t level = static_cast<std::int64_t>(*outline_level) + 1;
    if (level > std::numeric_limits<std::int32_t>::max()) level = std::numeric_limits<std::int32_t>::max();
    if (level < 1) level = 1;
    made.push_back(ast::Block::header(static_cast<std::int32_t>(level), ast::Attr{},
                                      inlines::strip_heading_emphasis(joined(std::move(atoms)))));
  } else if (code) {
    // A link to an anchor on a code line goes to the code block; where the
    // line holds several, the others stay in a paragraph of their own
    // before it.
    ast::Attr attr;
    ast::Inlines others;
    for (ast::Text& name : code->anchors) {
      if (attr.identifier.empty()) {
        attr.identifier = std::move(name);
      } else {
        ast::Attr other;
        other.identifier = std::move(name);
        others.push_back(ast::Inline::span(std::move(other), {}));
      }
    }
    if (!others.empty()) made.push_back(ast::Block::para(std::move(others)));
    made.push_back(ast::Block::code_block(std::move(attr), ast::Text(code->text)));
  } else {
    made.push_back(ast::Block::para(joined(std::move(atoms))));
  }
  if (in_table) {
    // List items before the table come before it.
    flush_list();
    std::size_t d = depth();
    close_nested(d);
    TableState& t = table_at(d);
    if (listed()) {
      t.list_paragraphs.push_back(list_paragraph(std::move(made), t.list_paragraphs));
    } else {
      cell_lists(t);
      for (ast::Block& b : made) t.cell_blocks.push_back(std::move(b));
    }
  } else if (listed()) {
    finish_table();
    list_paragraphs_.push_back(list_paragraph(std::move(made), list_paragraphs_));
  } else {
    flush_list();
    finish_table();
    for (ast::Block& b : made) emit(std::move(b));
  }
}

void Emitter::close_list_scope(ScopeMark mark) {
  // A group that set nothing leaves what the groups around it set, after
  // it too, to stand.
  if (mark.sets == list_sets_) return;
  outer_list_ = std::move(mark.outer);
  if (!has_content) restore_list_scope();
}

void Emitter::restore_list_scope() {
  if (!outer_list_) return;
  in_list = outer_list_->in_list;
  levels = std::move(outer_list_->levels);
  list_number = outer_list_->list_number;
  list_level = outer_list_->list_level;
  outer_list_.reset();
}

// A section break ends the paragraph and any table before it: tables in
// two sections are two tables, even with no paragraph between them.
void Emitter::end_section() {
  end_paragraph();
  if (!in_table) finish_table();
}

const LevelDef* Emitter::level_def() const {
  if (!levels || list_level < 0 || static_cast<std::size_t>(list_level) >= levels->size()) return nullptr;
  return &(*levels)[static_cast<std::size_t>(list_level)];
}

bool Emitter::listed() const {
  if (!in_list) return false;
  const LevelDef* def = level_def();
  return !(def && def->style == kNoLabel);
}

namespace {

// The number of a level's item with `before` items ahead of it.
std::int32_t item_number(const LevelDef& def, std::int64_t before) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(def.start + before, std::numeric_limits<std::int32_t>::max()));
}

ast::Block make_list(std::uint8_t style, std::int32_t start, std::vector<ast::Blocks> items) {
  if (style == 255) return ast::Block::bullet_list(std::move(items));
  ast::ListAttributes la{start, static_cast<ast::ListNumberStyle>(style), ast::ListNumberDelim::Period};
  return ast::Block::ordered_list(la, std::move(items));
}

}  // namespace

ListParagraph Emitter::list_paragraph(ast::Blocks blocks, const std::vector<ListParagraph>& pending) {
  ListParagraph lp{std::move(blocks), list_number, list_level, 1, 255, {}};
  // The levels above that hold items so far: where the paragraph opens a
  // list after a break, it goes on under them. Only a list's first
  // paragraph needs them.
  if (pending.empty() || pending.back().list_number != list_number) {
    for (auto it = item_counts_.lower_bound({list_number, 0}), end = item_counts_.lower_bound({list_number, list_level});
         it != end; ++it) {
      LevelAbove above{it->first.second, 1, 255};
      const auto at = static_cast<std::size_t>(above.level);
      if (levels && at < levels->size() && (*levels)[at].style != 255) {
        above.style = (*levels)[at].style;
        above.number = item_number((*levels)[at], it->second - 1);
      }
      lp.above.push_back(above);
    }
  }
  std::int64_t before = count_list_item();
  if (const LevelDef* def = level_def(); def && def->style != 255) {
    lp.start = item_number(*def, before);
    lp.style = def->style;
  }
  return lp;
}

// A list's numbers run on through whatever interrupts it (a code block or
// a plain paragraph between its items, a deeper level): the item is
// numbered by the items of its list and level so far, and it restarts the
// levels below it.
std::int64_t Emitter::count_list_item() {
  auto key = std::make_pair(list_number, list_level);
  std::int64_t before = item_counts_[key]++;
  auto deeper = item_counts_.upper_bound(key);
  auto end = item_counts_.upper_bound({list_number, std::numeric_limits<std::int32_t>::max()});
  item_counts_.erase(deeper, end);
  return before;
}

void Emitter::emit(ast::Block block) {
  blocks_.push_back(std::move(block));
  if (sink_) {
    (*sink_)(blocks_);
    blocks_.clear();
  }
}

std::size_t Emitter::depth() const {
  if (!in_table) return 0;
  return static_cast<std::size_t>(
      std::clamp<std::int64_t>(table_depth, 1, static_cast<std::int64_t>(core::limits::kRtfTableDepth)));
}

// The table at `depth` (1 the outermost), opening the tables in cells that
// lead down to it.
TableState& Emitter::table_at(std::size_t depth) {
  if (depth <= 1) return table_;
  while (nested_.size() < depth - 1) {
    // List items of the cell come before the table that opens in it.
    cell_lists(nested_.empty() ? table_ : nested_.back());
    nested_.emplace_back();
  }
  return nested_[depth - 2];
}

// Tables nested deeper than `depth` end, each a block of the cell that
// holds it.
void Emitter::close_nested(std::size_t depth) {
  std::size_t keep = depth <= 1 ? 0 : depth - 1;
  while (nested_.size() > keep) {
    TableState t = std::move(nested_.back());
    nested_.pop_back();
    if (auto block = build_table(t)) (nested_.empty() ? table_ : nested_.back()).cell_blocks.push_back(std::move(*block));
  }
}

void Emitter::cell_lists(TableState& t) {
  if (t.list_paragraphs.empty()) return;
  build_lists(t.list_paragraphs, [&t](ast::Block b) { t.cell_blocks.push_back(std::move(b)); });
}

void Emitter::finish_cell(TableState& t) {
  cell_lists(t);
  ast::Cell cell;
  cell.content = std::move(t.cell_blocks);
  t.cell_blocks.clear();
  t.cells.push_back(std::move(cell));
  t.column_count = std::max(t.column_count, t.cells.size());
}

namespace {

void add_row(TableState& t) {
  t.column_count = std::max(t.column_count, t.cells.size());
  // The row keeps the edges of the cells it writes, so a long definition
  // repeated over many short rows costs nothing more.
  RowGeometry g;
  g.left = t.definition.left;
  const std::size_t n = std::min(t.cells.size(), t.definition.edges.size());
  g.edges.assign(t.definition.edges.begin(), t.definition.edges.begin() + static_cast<std::ptrdiff_t>(n));
  g.vmerge.assign(t.definition.vmerge.begin(), t.definition.vmerge.begin() + static_cast<std::ptrdiff_t>(n));
  t.geometry.push_back(std::move(g));
  ast::Row row;
  row.cells = std::move(t.cells);
  t.cells.clear();
  t.rows.push_back(std::move(row));
}

}  // namespace

void Emitter::end_cell() {
  end_paragraph();
  close_nested(1);
  flush_list();
  finish_cell(table_);
}

void Emitter::end_row() {
  end_paragraph();
  close_nested(1);
  if (!table_.cell_blocks.empty() || !table_.list_paragraphs.empty()) finish_cell(table_);
  if (!table_.cells.empty()) add_row(table_);
  in_table = false;
}

void Emitter::end_nested_cell() {
  end_paragraph();
  std::size_t d = std::max<std::size_t>(depth(), 2);
  close_nested(d);
  finish_cell(table_at(d));
}

void Emitter::end_nested_row() {
  end_paragraph();
  std::size_t d = std::max<std::size_t>(depth(), 2);
  close_nested(d);
  TableState& t = table_at(d);
  if (!t.cell_blocks.empty() || !t.list_paragraphs.empty()) finish_cell(t);
  if (!t.cells.empty()) add_row(t);
}

void Emitter::start_row_definition() {
  TableState& t = table_at(std::max<std::size_t>(depth(), 1));
  t.cellx_count = 0;
  t.definition = RowGeometry{};
  t.next_vmerge = 0;
}

void Emitter::add_cell_boundary(std::int32_t right) {
  TableState& t = table_at(std::max<std::size_t>(depth(), 1));
  ++t.cellx_count;
  t.column_count = std::max(t.column_count, t.cellx_count);
  t.definition.edges.push_back(right);
  t.definition.vmerge.push_back(t.next_vmerge);
  t.next_vmerge = 0;
}

void Emitter::set_row_left(std::int32_t left) { table_at(std::max<std::size_t>(depth(), 1)).definition.left = left; }

void Emitter::mark_vertical_merge(bool first) {
  table_at(std::max<std::size_t>(depth(), 1)).next_vmerge = first ? 1 : 2;
}

// Rows whose cells have different edges share one grid, a cell spanning the
// columns between its edges, and cells that go on a vertical merge join the
// cell above. False, changing nothing, when a row's edges do not place its
// cells (missing or not rising) or the grid would cost more filler than the
// conversion allows.
bool Emitter::lay_on_grid(TableState& t) {
  if (t.geometry.size() != t.rows.size()) return false;
  std::vector<double> all;
  std::size_t widest = 0;
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    const RowGeometry& g = t.geometry[i];
    if (g.edges.size() != t.rows[i].cells.size()) return false;
    std::int64_t at = g.left;
    for (auto e : g.edges) {
      if (e <= at) return false;
      at = e;
    }
    all.push_back(g.left);
    all.insert(all.end(), g.edges.begin(), g.edges.end());
    widest = std::max(widest, g.edges.size());
  }
  const table_grid::EdgeGrid grid(std::move(all), 20);
  // Rows that all keep to one grid cell by cell need none of this.
  bool needed = false;
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    const RowGeometry& g = t.geometry[i];
    needed = needed || grid.line(g.left) > 0;
    for (std::size_t k = 0; k < g.edges.size(); ++k) {
      const std::size_t from = grid.line(k ? g.edges[k - 1] : g.left), to = grid.line(g.edges[k]);
      if (to <= from) return false;
      needed = needed || to - from > 1 || g.vmerge[k] != 0;
    }
  }
  if (!needed) return false;
  const std::size_t columns = grid.columns();
  // The empty cells that carry short rows to the grid's edge, charged once.
  std::size_t filler = 0;
  for (const RowGeometry& g : t.geometry)
    filler += columns - (g.edges.empty() ? grid.line(g.left) : grid.line(g.edges.back()));
  if (filler > 0 && !padding_.take(filler)) return false;
  // A continuation with no merged cell of its edges above stands as a cell
  // of its own, keeping its text.
  table_grid::OpenMerges merges;
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    const RowGeometry& g = t.geometry[i];
    std::vector<ast::Cell> cells;
    const std::size_t first = grid.line(g.left);
    if (first > 0) {
      ast::Cell skip;
      skip.col_span = static_cast<std::int32_t>(std::min<std::size_t>(first, INT32_MAX));
      cells.push_back(std::move(skip));
    }
    for (std::size_t k = 0; k < g.edges.size(); ++k) {
      ast::Cell& cell = t.rows[i].cells[k];
      const table_grid::OpenMerges::Columns span{grid.line(k ? g.edges[k - 1] : g.left), grid.line(g.edges[k])};
      const auto* above = merges.above(span);
      if (g.vmerge[k] == 2 && above) {
        ast::Cell& top = t.rows[above->first].cells[above->second];
        if (top.row_span < INT32_MAX) ++top.row_span;
        for (auto& b : cell.content) top.content.push_back(std::move(b));
        merges.keep(span, *above);
        continue;
      }
      if (g.vmerge[k] == 1) merges.keep(span, {i, cells.size()});
      cell.col_span = static_cast<std::int32_t>(std::min<std::size_t>(span.second - span.first, INT32_MAX));
      cells.push_back(std::move(cell));
    }
    merges.next_row();
    // A row that ends short of the grid gets empty cells to its edge.
    const std::size_t end = g.edges.empty() ? first : grid.line(g.edges.back());
    cells.resize(cells.size() + (columns - end));
    t.rows[i].cells = std::move(cells);
  }
  t.column_count = columns;
  return true;
}

std::optional<ast::Block> Emitter::build_table(TableState& t) {
  // Table paragraphs after the last cell mark (no closing \cell) are a
  // cell of their own, not lost.
  if (!t.cell_blocks.empty() || !t.list_paragraphs.empty()) finish_cell(t);
  if (!t.cells.empty()) add_row(t);
  if (t.rows.empty()) {
    t.geometry.clear();
    t.column_count = 0;
    return std::nullopt;
  }
  // Columns that no row writes (declared by \cellx alone) and filler cells
  // draw on the conversion's budget; past it the table keeps the columns
  // its rows write and rows stay short.
  if (!lay_on_grid(t)) {
    std::size_t written = 0;
    for (const ast::Row& row : t.rows) written = std::max(written, row.cells.size());
    if (t.column_count > written && !padding_.take(t.column_count - written)) t.column_count = written;
    for (ast::Row& row : t.rows) padding_.pad_row(row.cells, t.column_count);
  }
  std::size_t n = std::max<std::size_t>(t.column_count, 1);
  ast::Table table;
  table.colspecs.assign(n, ast::ColSpec{});
  ast::TableBody body;
  body.body = std::move(t.rows);
  table.bodies.push_back(std::move(body));
  t.rows.clear();
  t.geometry.clear();
  t.column_count = 0;
  return ast::Block::table(std::move(table));
}

void Emitter::finish_table() {
  close_nested(1);
  if (auto block = build_table(table_)) emit(std::move(*block));
}

namespace {

// The list that starts at `begin` (a list of its first paragraph's level,
// below an item of `parent_level`) into `out`; returns the paragraphs it
// takes, and in `height` the lists one inside another that it makes (1 for
// a flat list).
std::size_t build_one_list(std::vector<ListParagraph>& paragraphs, std::size_t begin, std::size_t depth,
                           std::int64_t parent_level, ast::Block& out, std::size_t& height,
                           std::int32_t* top_level = nullptr) {
  std::size_t end = paragraphs.size();
  height = 1;
  if (begin >= end) {
    out = ast::Block::bullet_list({});
    return 0;
  }
  std::int32_t number = paragraphs[begin].list_number, level = paragraphs[begin].list_level;
  std::vector<ast::Blocks> items;
  std::size_t i = begin;
  for (;;) {
    const ListParagraph& first = paragraphs[i];
    while (i < end && paragraphs[i].list_number == number && paragraphs[i].list_level == level) {
      ast::Blocks item = std::move(paragraphs[i].blocks);
      ++i;
      // Deeper paragraphs are a list inside this item; the list goes on
      // with the items of its own level after them.
      while (i < end && depth < core::limits::kRtfListDepth && paragraphs[i].list_level > level) {
        ast::Block nested;
        std::size_t nested_height = 0;
        i += build_one_list(paragraphs, i, depth + 1, level, nested, nested_height);
        height = std::max(height, nested_height + 1);
        item.push_back(std::move(nested));
      }
      items.push_back(std::move(item));
    }
    out = make_list(first.style, first.start, std::move(items));
    items.clear();
    // Items that skipped a level (2 straight after 0, then 1) sit in an
    // item of that level without a paragraph of its own, which counts
    // among its list's items as LibreOffice numbers them.
    bool shallower = i < end && paragraphs[i].list_number == number && paragraphs[i].list_level < level &&
                     paragraphs[i].list_level > parent_level;
    if (!shallower || depth + height >= core::limits::kRtfListDepth) {
      if (top_level) *top_level = level;
      return i - begin;
    }
    items.push_back(ast::Blocks{});
    items.back().push_back(std::move(out));
    ++height;
    level = paragraphs[i].list_level;
  }
}

}  // namespace

template <class Out>
void Emitter::build_lists(std::vector<ListParagraph>& paragraphs, Out out) {
  std::size_t i = 0;
  while (i < paragraphs.size()) {
    ast::Block block;
    std::size_t height = 0;
    std::int32_t top = 0;
    std::vector<LevelAbove> above = std::move(paragraphs[i].above);
    i += build_one_list(paragraphs, i, 0, std::numeric_limits<std::int64_t>::min(), block, height, &top);
    // A list that goes on deeper after a break keeps its level: it nests
    // under an item with no text of its own for each level above it, as
    // Word and LibreOffice show it.
    for (auto it = above.rbegin(); it != above.rend() && height < core::limits::kRtfListDepth; ++it) {
      if (it->level >= top) continue;
      std::vector<ast::Blocks> holder(1);
      holder[0].push_back(std::move(block));
      block = make_list(it->style, it->number, std::move(holder));
      ++height;
    }
    out(std::move(block));
  }
  paragraphs.clear();
}

void Emitter::flush_list() {
  if (list_paragraphs_.empty()) return;
  build_lists(list_paragraphs_, [this](ast::Block b) { emit(std::move(b)); });
}

ast::Blocks Emitter::finish_blocks() {
  end_paragraph();
  flush_list();
  finish_table();
  return std::move(blocks_);
}

}  // namespace velorin::readers::rtf::emitter
