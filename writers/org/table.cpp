// Org tables: cells placed on a column grid (spans reserve positions, cells
// are never merged), columns padded to display width, a rule after the head.
#include <algorithm>

#include "core/limits.hpp"
#include "core/saturating.hpp"
#include "writers/common/paragraph.hpp"
#include "writers/common/render.hpp"
#include "writers/common/text_tables.hpp"
#include "writers/common/width.hpp"
#include "writers/org/org.hpp"

namespace velorin::writers::org {

using common::width::display_width;

namespace {

// Cells are laid out as written: no table cell is wrapped.
constexpr std::size_t kCellWidth = core::limits::kOrgCellWidth;

// A paragraph cell asks one column more for a Space at either end.
std::size_t space_bonus(const ast::Blocks& bs) {
  if (bs.size() != 1) return 0;
  const ast::Inlines* xs = common::paragraph_inlines(bs[0]);
  if (!xs || xs->empty()) return 0;
  std::size_t bonus = xs->front().is<ast::Inline::Space>() ? 1 : 0;
  if (xs->size() > 1 && xs->back().is<ast::Inline::Space>()) ++bonus;
  return bonus;
}

// Each line of a table is a row of its own: a cell of several lines (its
// blocks, a list's items, hard breaks) is written on one, its lines joined
// by a space. (A hard break in a cell is written as a space already: its
// "\\" would show mid-line.)
std::vector<std::string> one_line(std::vector<std::string> lines) {
  if (lines.size() < 2) return lines;
  std::string joined;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view l = lines[i];
    std::size_t b = l.find_first_not_of(" \t");
    if (b == std::string_view::npos) continue;
    l.remove_prefix(b);
    while (!l.empty() && l.back() == ' ') l.remove_suffix(1);
    if (!joined.empty()) joined.push_back(' ');
    joined.append(l);
  }
  return {std::move(joined)};
}

// Org has no block inside a table's cell: a code block or a quote there
// shows its markup as the cell's text. A quote's blocks stand in the cell
// and a code block's lines, joined, are inline code. (A work list: quotes
// nest as deep as the document.)
bool holds_cell_blocks(const ast::Blocks& bs) {
  return std::any_of(bs.begin(), bs.end(), [](const ast::Block& b) {
    return b.is<ast::Block::CodeBlock>() || b.is<ast::Block::BlockQuote>();
  });
}

ast::Blocks cell_blocks_inline(const ast::Blocks& bs) {
  ast::Blocks out;
  std::vector<std::pair<const ast::Blocks*, std::size_t>> work{{&bs, 0}};
  while (!work.empty()) {
    auto& [list, at] = work.back();
    if (at == list->size()) {
      work.pop_back();
      continue;
    }
    const ast::Block& b = (*list)[at++];
    if (const auto* q = b.get_if<ast::Block::BlockQuote>()) {
      work.emplace_back(&q->content, 0);
    } else if (const auto* c = b.get_if<ast::Block::CodeBlock>()) {
      std::string joined;
      std::string_view text = c->text;
      while (!text.empty()) {
        std::size_t end = std::min(text.find('\n'), text.size());
        std::string_view line = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        std::size_t from = line.find_first_not_of(" \t");
        if (from == std::string_view::npos) continue;
        line = line.substr(from, line.find_last_not_of(" \t") + 1 - from);
        if (!joined.empty()) joined.push_back(' ');
        joined.append(line);
      }
      if (!joined.empty()) out.push_back(ast::Block::plain({ast::Inline::code(ast::Attr{}, std::move(joined))}));
    } else {
      out.push_back(b);
    }
  }
  return out;
}

}  // namespace

std::string render_rule(const std::vector<std::size_t>& widths) {
  std::string line = "|";
  for (std::size_t k = 0; k < widths.size(); ++k) {
    if (k) line.push_back('+');
    line.append(widths[k] + 2, '-');
  }
  line.push_back('|');
  return line;
}

std::vector<RenderedRow> State::lay_grid(const std::vector<const ast::Row*>& rows, std::size_t ncols) {
  grid::ColumnPlacer placer(ncols);
  std::vector<RenderedRow> out(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::vector<grid::Placement>& places = placer.next(*rows[r]);
    out[r].reserve(places.size());
    for (std::size_t i = 0; i < places.size(); ++i) {
      const ast::Blocks& written = rows[r]->cells[i].content;
      const bool inline_blocks = holds_cell_blocks(written);
      ast::Blocks flat;
      if (inline_blocks) flat = cell_blocks_inline(written);
      const ast::Blocks& content = inline_blocks ? flat : written;
      PrefixedOut o = common::render::output(nest.allowance, false);
      ++nest.table_depth;
      const bool cell = std::exchange(in_cell, true);
      blocks(o, content, kCellWidth, false);
      in_cell = cell;
      --nest.table_depth;
      RenderedCell rc;
      rc.lines = one_line(common::text_tables::split_lines(o.text()));
      for (const auto& l : rc.lines) rc.width = std::max(rc.width, display_width(l));
      rc.width += space_bonus(content);
      out[r].emplace_back(places[i], std::move(rc));
    }
  }
  return out;
}

void State::table(PrefixedOut& out, const ast::Table& t) {
  std::string caption = caption_line(t.caption.long_caption);
  const std::size_t ncols = t.colspecs.size();
  if (ncols == 0) {
    out.append(caption);
    return;
  }
  const std::vector<const ast::Row*> rows = common::text_tables::all_rows(t);
  const std::size_t head = t.head.rows.size();

  auto grid = lay_grid(rows, ncols);
  // A cell that spans counts toward its first column only.
  std::vector<std::size_t> widths(ncols, 0);
  for (const auto& row : grid)
    for (const auto& [place, cell] : row) widths[place.start] = std::max(widths[place.start], cell.width);

  // Org reads a row without padding as well. A table wider than the line
  // pads every line of it to its columns, which grows with the product of a
  // long cell and many rows: that padding draws on the nesting allowance,
  // and a table it does not pay for is written unpadded.
  std::size_t drawn = 1;
  for (std::size_t w : widths) drawn = core::saturating_add(drawn, core::saturating_add(w, 3));
  if (drawn > columns && nest.allowance) {
    std::size_t lines = 1;
    for (const auto& row : grid) {
      std::size_t height = 1;
      for (const auto& [place, cell] : row) height = std::max(height, cell.lines.size());
      lines = core::saturating_add(lines, height);
    }
    if (!nest.allowance->take(core::saturating_mul(drawn - columns, lines))) std::fill(widths.begin(), widths.end(), 0);
  }

  // Without rows there is nothing for a caption keyword to attach to: the
  // caption stays text.
  if (rows.empty()) {
    out.append(caption);
    return;
  }
  // The caption keyword belongs to the element after it.
  if (!caption.empty()) {
    out.append("#+caption: ");
    out.append(caption);
    out.append("\n");
  }
  std::string line;
  for (std::size_t r = 0; r < grid.size(); ++r) {
    std::size_t height = 1;
    for (const auto& [place, cell] : grid[r]) height = std::max(height, cell.lines.size());
    for (std::size_t i = 0; i < height; ++i) {
      line.assign("|");
      std::size_t next = 0;
      for (std::size_t k = 0; k < ncols; ++k) {
        std::string_view text;
        while (next < grid[r].size() && grid[r][next].first.start < k) ++next;
        if (next < grid[r].size() && grid[r][next].first.start == k && i < grid[r][next].second.lines.size())
          text = grid[r][next].second.lines[i];
        if (k) line.push_back('|');
        line.push_back(' ');
        line.append(text);
        const std::size_t w = display_width(text);
        if (widths[k] > w) line.append(widths[k] - w, ' ');
        line.push_back(' ');
      }
      line.push_back('|');
      if (r || i) out.append("\n");
      out.append(line);
    }
    if (head > 0 && r + 1 == head) {
      out.append("\n");
      out.append(render_rule(widths));
    }
  }
}

}  // namespace velorin::writers::org
