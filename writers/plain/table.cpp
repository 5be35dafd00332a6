// Tables of the plain-text writer: the simple and multiline text forms and
// the grid form, and the caption under them.
#include <algorithm>
#include <cmath>

#include "core/saturating.hpp"
#include "writers/common/table_layout.hpp"
#include "writers/common/text_tables.hpp"
#include "writers/common/width.hpp"
#include "writers/plain/plain.hpp"

namespace velorin::writers::plain {

using ast::Block;
namespace tl = common::table_layout;

namespace {

// Builds the brace form from the identifier, then classes, then key-value pairs. The opening brace
// alone has size 1, so a space goes in only from the second part on: identifier t with class wide
// gives {#t .wide}.
std::string attr_text(const ast::Attr& attr) {
  std::string out = "{";
  auto part = [&](std::string_view p) {
    if (out.size() > 1) out += ' ';
    out += p;
  };
  if (!attr.identifier.empty()) part("#" + attr.identifier.str());
  for (const auto& c : attr.classes) part("." + c.str());
  for (const auto& [k, v] : attr.attributes) part(k.str() + "=\"" + v.str() + "\"");
  out += '}';
  return out;
}

}  // namespace

namespace tt = common::text_tables;

// Leading spaces go before the width is measured, so the width matches the text that is returned;
// a cell of spaces alone becomes empty with width 0.
tt::SimpleCell State::simple_cell(const ast::Inlines& inlines) {
  Pieces pieces;
  extend_pieces(inlines, pieces);
  std::string text = join_pieces(pieces, ' ');
  const std::size_t lead = text.find_first_not_of(' ');
  text = lead == std::string::npos ? std::string() : text.substr(lead);
  // Measured ahead of the return because the braces there are evaluated left to right and the text
  // has been moved from by then.
  const std::size_t w = common::width::display_width(text);
  return {std::move(text), w};
}

std::string State::cell_text(const ast::Blocks& blocks, std::size_t width) {
  return blocks_text(blocks, width, {});
}

std::string State::simple_table(const ast::Table& t, std::size_t width) { return tt::simple_table(*this, t, width); }
std::string State::multiline_table(const ast::Table& t, std::size_t width) {
  return tt::multiline_table(*this, t, width);
}
std::string State::grid_table(const ast::Table& t, std::size_t width) { return tt::grid_table(*this, t, width); }

std::string_view State::table(const ast::Table& t, std::size_t width, std::string& held) {
  // The table is drawn at no more than the columns, so one text serves
  // every wider width.
  const std::size_t limit = std::min(columns, width);
  // No columns, no table to hold the caption: its blocks stand alone.
  if (t.colspecs.empty()) {
    // The returned view points into held, so the caller has to keep held alive and unchanged while
    // it uses the view.
    held = blocks_text(t.caption.long_caption, limit, {});
    return held;
  }
  // The depth sits above two low bits, so the small caps bit cannot collide with it: depth 1
  // inside small caps gives 4 | 2 = 6, outside them 4.
  const std::uint64_t flags = (nest.table_depth << 2) | (small_caps_depth ? 2 : 0);
  return tt::table_text(*this, table_texts, t, limit, flags, held, [&] { return draw_table(t, limit); });
}

std::string State::draw_table(const ast::Table& t, std::size_t width) {
  ++nest.table_depth;
  const std::size_t limit = std::min(columns, width);
  const tl::TableForm form = tl::table_form(t);
  std::string text = form == tl::TableForm::Simple      ? simple_table(t, limit)
                     : form == tl::TableForm::Multiline ? multiline_table(t, limit)
                                                        : grid_table(t, limit);
  // Lowered before the caption is built, so only the cells are rendered at the deeper level.
  if (nest.table_depth > 0) --nest.table_depth;

  const std::size_t margin = form == tl::TableForm::Grid ? 0 : 2;
  Pieces pieces;
  // Only Plain and Para blocks add words; a block of another kind leaves at most the line break
  // before it.
  for (const Block& b : t.caption.long_caption) {
    if (!pieces.empty()) pieces.push_back(Piece::line_break());
    if (const auto* p = b.get_if<Block::Plain>()) extend_pieces(p->content, pieces);
    else if (const auto* p = b.get_if<Block::Para>()) extend_pieces(p->content, pieces);
  }
  // Breaks and empty strings do not count as a caption. Without one the attributes are not written
  // either, since they only ever follow caption text.
  const bool has_caption =
      std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.is_text() && !p.str.empty(); });
  if (!has_caption) return text;
  if (!t.attr.empty()) {
    pieces.push_back(Piece::space());
    pieces.push_back(Piece::text(attr_text(t.attr)));
  }
  // The 2 is the width of the colon and space that the first line receives afterwards. With a
  // limit of 72 a simple table's caption is filled to 70, its first line starting at column 2, and
  // the two-space margin then restores the full width.
  std::string filled = fill(pieces, core::saturating_sub(limit, margin), 2, false);
  std::string pad(margin, ' ');
  std::string caption = common::fill::indent_block(filled, pad + ": ", pad);
  if (text.empty()) return caption;
  return text + "\n\n" + caption;
}

}  // namespace velorin::writers::plain
