// Tables in markdown: the simple, multiline and grid text forms where the
// dialect has them, else pipe tables, else an HTML block.
#include <algorithm>
#include <utility>

#include "core/saturating.hpp"
#include "core/stack.hpp"
#include "writers/common/fill.hpp"
#include "writers/common/table_layout.hpp"
#include "writers/common/tables.hpp"
#include "writers/common/text_tables.hpp"
#include "writers/common/width.hpp"
#include "writers/html/html.hpp"
#include "writers/markdown/markdown.hpp"

namespace velorin::writers::markdown {

using ast::Block;
using ast::Inline;
using enum core::extensions::Extension;
namespace tl = common::table_layout;
namespace tt = common::text_tables;

namespace tables {

namespace {
// A hard break has no form on a pipe row's one line, wherever it stands in
// the cell's text: inside emphasis or a link it would be joined into a
// space. (An image's description is text of its own.)
bool holds_line_break(const ast::Inlines& in) {
  return core::stack::ensure_writer_stack([&] {
    return std::any_of(in.begin(), in.end(), [](const Inline& i) {
      if (i.is<Inline::LineBreak>()) return true;
      const ast::Inlines* c = i.is<Inline::Image>() ? nullptr : i.children();
      return c && holds_line_break(*c);
    });
  });
}

bool pipe_cell(const ast::Cell& cell) {
  if (cell.row_span > 1 || cell.col_span > 1) return false;
  if (cell.content.empty()) return true;
  if (cell.content.size() > 1) return false;
  const ast::Inlines* in = tt::cell_inlines(cell);
  if (!in) return false;
  return !holds_line_break(*in);
}

bool pipe_rows(const std::vector<ast::Row>& rows) {
  for (const auto& r : rows)
    for (const auto& c : r.cells)
      if (!pipe_cell(c)) return false;
  return true;
}
}  // namespace

bool pipe_representable(const ast::Table& t) {
  // A pipe table has one header line: further head rows would be lost.
  if (t.head.rows.size() > 1) return false;
  if (!pipe_rows(t.head.rows) || !pipe_rows(t.foot.rows)) return false;
  for (const auto& b : t.bodies)
    if (!pipe_rows(b.head) || !pipe_rows(b.body)) return false;
  return true;
}

std::string pipe_row(std::span<const std::string> cells, std::span<const std::size_t> widths,
                     std::span<const ast::Alignment> alignments) {
  std::string out = "|";
  for (std::size_t i = 0; i < widths.size(); ++i) {
    out += ' ';
    out += tl::pad_align(i < cells.size() ? std::string_view(cells[i]) : std::string_view(), widths[i],
                         i < alignments.size() ? alignments[i] : ast::Alignment::AlignDefault);
    out += " |";
  }
  return out;
}

std::string pipe_separator(std::span<const std::size_t> widths, std::span<const ast::Alignment> alignments) {
  std::string out = "|";
  for (std::size_t i = 0; i < widths.size(); ++i) {
    const std::size_t w = widths[i];
    switch (i < alignments.size() ? alignments[i] : ast::Alignment::AlignDefault) {
      case ast::Alignment::AlignLeft:
        out += ':';
        out.append(w + 1, '-');
        break;
      case ast::Alignment::AlignRight:
        out.append(w + 1, '-');
        out += ':';
        break;
      case ast::Alignment::AlignCenter:
        out += ':';
        out.append(w, '-');
        out += ':';
        break;
      case ast::Alignment::AlignDefault:
        out.append(w + 2, '-');
        break;
    }
    out += '|';
  }
  return out;
}

std::optional<std::string> attribute_suffix(const ast::Table& t) {
  if (t.attr.empty()) return std::nullopt;
  return attr_braces(t.attr);
}

std::string encode_html_block_blank_lines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && i > 0 && text[i - 1] == '\n') out += "&#10;";
    else out += text[i];
  }
  return out;
}

}  // namespace tables

namespace {
bool has_visible_text(std::span<const Piece> pieces) {
  return std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.is_text() && !p.str.empty(); });
}

// The caption's paragraphs as pieces, a hard break between those that write
// something, and the table's attributes after them; nothing when the
// caption's own pieces hold no text. Breaks ending a paragraph are left
// out: they show nothing, and a backslash ending the caption would read
// back as text. A caption after a ": " marker that ends in braces of its
// own (an anchor's) takes an empty attribute block when the table has
// none, so that those braces stay the caption's rather than read back as
// the table's attributes.
std::optional<Pieces> caption_pieces(State& st, const ast::Table& t, bool marked) {
  const std::string brk = st.commonmark || st.has(escaped_line_breaks) ? "\\" : "  ";
  Pieces pieces, block;
  bool text = false;
  for (const Block& b : t.caption.long_caption) {
    block.clear();
    const ast::Inlines* content = nullptr;
    if (const auto* p = b.get_if<Block::Plain>()) content = &p->content;
    else if (const auto* p = b.get_if<Block::Para>()) content = &p->content;
    if (content) {
      std::span<const Inline> shown(*content);
      while (!shown.empty() && (shown.back().is<Inline::LineBreak>() || shown.back().is<Inline::Space>() ||
                                shown.back().is<Inline::SoftBreak>()))
        shown = shown.first(shown.size() - 1);
      st.extend_pieces(shown, block);
    }
    // A block that writes nothing takes no break: a line ending in one
    // with nothing after it would read back as a backslash.
    if (block.empty()) continue;
    if (!pieces.empty()) {
      pieces.push_back(Piece::text(brk));
      pieces.push_back(Piece::line_break());
    }
    text = text || has_visible_text(block);
    for (Piece& piece : block) pieces.push_back(std::move(piece));
  }
  if (!text) return std::nullopt;
  if (auto suffix = tables::attribute_suffix(t)) {
    pieces.push_back(Piece::space());
    pieces.push_back(Piece::text(*suffix));
  } else if (marked && st.has(table_attributes) && pieces.back().is_text() && pieces.back().str.ends_with('}')) {
    pieces.push_back(Piece::text("{}"));
  }
  return pieces;
}
}  // namespace

tt::SimpleCell State::simple_cell(const ast::Inlines& inlines) {
  std::size_t from = 0, to = inlines.size();
  if (from < to && inlines[from].is<Inline::Space>()) ++from;
  if (from < to && inlines[to - 1].is<Inline::Space>()) --to;
  const std::size_t removed = inlines.size() - (to - from);
  std::string text;
  if (removed == 0) {
    text = inlines_oneline(inlines);
  } else {
    const ast::Inlines trimmed(inlines.begin() + static_cast<std::ptrdiff_t>(from),
                               inlines.begin() + static_cast<std::ptrdiff_t>(to));
    text = inlines_oneline(trimmed);
  }
  const std::size_t w = common::width::display_width(text) + removed;
  return {std::move(text), w};
}

std::string State::simple_table(const ast::Table& t, std::size_t width) { return tt::simple_table(*this, t, width); }
std::string State::multiline_table(const ast::Table& t, std::size_t width) {
  return tt::multiline_table(*this, t, width);
}
std::string State::grid_table(const ast::Table& t, std::size_t width) { return tt::grid_table(*this, t, width); }

std::vector<std::string> State::pipe_cells(const ast::Row* row, std::size_t columns) {
  std::vector<std::string> out(columns);
  if (!row) return out;
  for (std::size_t i = 0; i < columns && i < row->cells.size(); ++i) {
    const ast::Inlines* in = tt::cell_inlines(row->cells[i]);
    if (!in) continue;
    // A row is one line: a break left in an image's description (plain
    // text there) is a space.
    const bool outer = std::exchange(one_line, true);
    const std::string text = inlines_oneline(*in);
    one_line = outer;
    std::string& cell = out[i];
    cell.reserve(text.size());
    for (char c : text) {
      if (c == '|') cell += '\\';
      cell += c;
    }
  }
  return out;
}

std::string State::html_table(const ast::Table& t, core::WrapMode mode) {
  ast::Blocks one;
  one.push_back(Block::table(t));
  return tables::encode_html_block_blank_lines(
      html::render_with_flavor(one, html::Flavor::Html5, mode, 72, false, nullptr));
}

std::string State::github_table(const ast::Table& t, std::size_t width) {
  if (!tables::pipe_representable(t)) return html_table(t, wrap);
  const std::size_t n = t.colspecs.size();
  std::string out;
  if (n == 0) {
    // Two lines of pipes stand for a table without columns; a caption
    // follows them as it follows any other.
    out = "||\n||";
  } else {
    const auto aligns = tt::alignments(t);
    const std::vector<std::string> header = pipe_cells(t.head.rows.empty() ? nullptr : &t.head.rows.front(), n);
    std::vector<std::vector<std::string>> body;
    for (const ast::Row* r : common::tables::table_rows(t.bodies)) body.push_back(pipe_cells(r, n));
    for (const ast::Row& r : t.foot.rows) body.push_back(pipe_cells(&r, n));

    std::vector<std::size_t> widths(n, 3);
    for (std::size_t i = 0; i < n; ++i) {
      widths[i] = std::max(widths[i], common::width::display_width(header[i]));
      for (const auto& row : body) widths[i] = std::max(widths[i], common::width::display_width(row[i]));
    }
    std::size_t total = 0;
    for (std::size_t w : widths) total += w;
    std::vector<std::size_t> row_widths = widths, rule_widths = widths;
    if (total > width) {
      // Too wide for the line: padding would only make it longer.
      std::fill(row_widths.begin(), row_widths.end(), 0);
      std::fill(rule_widths.begin(), rule_widths.end(), 2);
    }
    out = tables::pipe_row(header, row_widths, aligns);
    out += '\n';
    out += tables::pipe_separator(rule_widths, aligns);
    for (const auto& row : body) {
      out += '\n';
      out += tables::pipe_row(row, row_widths, aligns);
    }
  }

  const auto pieces = caption_pieces(*this, t, false);
  if (!pieces) return out;
  return out + "\n\n" + common::render::fill(*pieces, {.width = width, .wrap = wrap});
}

namespace {
bool empty_cell(const ast::Cell& c) {
  const ast::Inlines* in = tt::cell_inlines(c);
  return !in || std::all_of(in->begin(), in->end(), [](const Inline& i) {
    return i.is<Inline::Space>() || i.is<Inline::SoftBreak>() ||
           (i.is<Inline::Str>() && i.as<Inline::Str>().text.empty());
  });
}
bool empty_row(const ast::Row& r) { return std::all_of(r.cells.begin(), r.cells.end(), empty_cell); }
}  // namespace

std::string_view State::table(const ast::Table& t, std::size_t width, std::string& held) {
  const std::uint64_t flags = (nest.table_depth << 2) | (in_html_link ? 2 : 0);
  return tt::table_text(*this, table_texts, t, width, flags, held, [&] { return draw_table(t, width); });
}

std::string State::draw_table(const ast::Table& t, std::size_t width) {
  const auto other_form = [&] { return has(pipe_tables) ? github_table(t, width) : html_table(t, wrap); };
  if (!has(grid_tables) && !has(multiline_tables) && !has(simple_tables)) return other_form();
  const std::size_t w = std::min(columns, width);
  // No columns, no table to hold the caption: its blocks stand alone.
  if (t.colspecs.empty()) return blocks_text(t.caption.long_caption, w, {});
  tl::TableForm form = tl::table_form(t);
  // Only forms the dialect reads: the simple form's content fits the
  // multiline one, and every table fits a grid.
  if (form == tl::TableForm::Simple && !has(simple_tables))
    form = has(multiline_tables) ? tl::TableForm::Multiline : tl::TableForm::Grid;
  if (form == tl::TableForm::Multiline && !has(multiline_tables)) form = tl::TableForm::Grid;
  if (form == tl::TableForm::Grid && !has(grid_tables)) return other_form();
  if (form != tl::TableForm::Grid) {
    // A row of empty cells is a blank line in the simple and multiline
    // forms, which ends the table; only a grid draws it.
    const auto body = common::tables::table_rows(t.bodies);
    if (std::any_of(body.begin(), body.end(), [](const ast::Row* r) { return empty_row(*r); })) {
      if (!has(grid_tables)) return other_form();
      form = tl::TableForm::Grid;
    }
  }
  const bool header =
      std::any_of(t.head.rows.begin(), t.head.rows.end(), [](const ast::Row& r) { return !empty_row(r); });
  if (form != tl::TableForm::Grid && header && common::tables::table_rows(t.bodies).empty()) {
    // A header over no rows reads as a heading (simple) or as nothing
    // (multiline): only a grid keeps it.
    if (!has(grid_tables)) return other_form();
    form = tl::TableForm::Grid;
  }
  if (form == tl::TableForm::Simple && t.colspecs.size() == 1 && header) {
    // One header line over one dash run reads as a setext heading.
    if (has(multiline_tables)) form = tl::TableForm::Multiline;
    else if (has(grid_tables)) form = tl::TableForm::Grid;
    else return other_form();
  }
  ++nest.table_depth;
  const std::size_t notes_before = notes.size();
  std::string text = form == tl::TableForm::Simple      ? simple_table(t, w)
                     : form == tl::TableForm::Multiline ? multiline_table(t, w)
                                                        : grid_table(t, w);
  if (form == tl::TableForm::Simple && text.starts_with("    ")) {
    // A header line indented four columns (a short right-aligned first
    // cell) reads as code; the multiline and grid forms open on a rule.
    notes.resize(notes_before);  // drawn again below
    if (has(multiline_tables)) form = tl::TableForm::Multiline;
    else if (has(grid_tables)) form = tl::TableForm::Grid;
    if (form == tl::TableForm::Simple) {
      if (nest.table_depth > 0) --nest.table_depth;
      return other_form();
    }
    text = form == tl::TableForm::Multiline ? multiline_table(t, w) : grid_table(t, w);
  }
  if (nest.table_depth > 0) --nest.table_depth;
  if (form != tl::TableForm::Grid && nest.tables->widening_refused(t)) {
    // Padding the columns costs more than the allowance pays: the forms
    // that need no padding keep the table.
    notes.resize(notes_before);
    return other_form();
  }

  const auto pieces = caption_pieces(*this, t, true);
  if (!pieces) return text;
  const std::size_t indent = form == tl::TableForm::Grid ? 0 : 2;
  const std::string pad(indent, ' ');
  const std::string filled = common::render::fill(*pieces, {.width = core::saturating_sub(w, indent), .wrap = wrap, .first_column = 2});
  std::string caption = common::fill::indent_block(filled, pad + ": ", pad);
  if (text.empty()) return caption;
  return text + "\n\n" + caption;
}

}  // namespace velorin::writers::markdown
