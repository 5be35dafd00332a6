// Tables of the plain-text writer: the simple and multiline text forms and
// the caption under them.
#include <algorithm>
#include <cmath>

#include "writers/common/table_layout.hpp"
#include "writers/common/tables.hpp"
#include "writers/common/width.hpp"
#include "writers/plain/plain.hpp"

namespace velorin::writers::plain {

using ast::Block;
namespace tl = common::table_layout;

namespace {

const ast::Inlines* cell_inlines(const ast::Cell& cell) {
  if (cell.content.empty()) return nullptr;
  const Block& b = cell.content.front();
  if (const auto* p = b.get_if<Block::Plain>()) return &p->content;
  if (const auto* p = b.get_if<Block::Para>()) return &p->content;
  return nullptr;
}

std::vector<ast::Alignment> alignments(const ast::Table& t) {
  std::vector<ast::Alignment> out;
  out.reserve(t.colspecs.size());
  for (const auto& c : t.colspecs) out.push_back(c.alignment);
  return out;
}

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

// Display widths of a cell's lines and words: the longest of each.
void measure(const Pieces& pieces, std::size_t& line_max, std::size_t& word_max) {
  std::size_t line = 0, word = 0;
  for (const Piece& p : pieces) {
    switch (p.kind) {
      case Piece::Kind::Text: {
        const std::size_t w = common::width::display_width(p.str);
        line += w;
        word += w;
        break;
      }
      case Piece::Kind::Space:
      case Piece::Kind::SoftBreak:
        line += 1;
        word = 0;
        break;
      case Piece::Kind::LineBreak:
        line = 0;
        word = 0;
        break;
    }
    line_max = std::max(line_max, line);
    word_max = std::max(word_max, word);
  }
}

}  // namespace

std::vector<std::string> State::simple_row(const ast::Row& row, std::size_t columns) {
  std::vector<std::string> out(columns);
  for (std::size_t c = 0; c < columns && c < row.cells.size(); ++c) {
    const ast::Inlines* in = cell_inlines(row.cells[c]);
    if (!in) continue;
    Pieces pieces;
    extend_pieces(*in, pieces);
    std::string text = join_pieces(pieces, ' ');
    std::size_t lead = text.find_first_not_of(' ');
    out[c] = lead == std::string::npos ? std::string() : text.substr(lead);
  }
  return out;
}

std::vector<Pieces> State::row_pieces(const ast::Row& row, std::size_t columns) {
  std::vector<Pieces> out(columns);
  for (std::size_t c = 0; c < columns && c < row.cells.size(); ++c)
    if (const ast::Inlines* in = cell_inlines(row.cells[c])) extend_pieces(*in, out[c]);
  return out;
}

std::string State::simple_table(const ast::Table& t) {
  const std::size_t n = t.colspecs.size();
  std::vector<std::vector<std::string>> head, body;
  for (const auto& r : t.head.rows) head.push_back(simple_row(r, n));
  for (const ast::Row* r : common::tables::table_rows(t.bodies)) body.push_back(simple_row(*r, n));
  std::vector<std::size_t> widths(n, 0);
  bool header = false;
  for (const auto* rows : {&head, &body})
    for (const auto& row : *rows)
      for (std::size_t c = 0; c < n; ++c) widths[c] = std::max(widths[c], common::width::display_width(row[c]) + 2);
  for (const auto& row : head)
    for (const auto& cell : row) header = header || !cell.empty();
  const auto aligns = alignments(t);
  std::vector<std::string> lines;
  auto lay = [&](const std::vector<std::string>& row) {
    std::vector<std::vector<std::string>> cells;
    cells.reserve(n);
    for (const auto& s : row) cells.push_back({s});
    for (auto& l : tl::lay_row(1, cells, widths, aligns)) lines.push_back(std::move(l));
  };
  const std::string rule = tl::dash_rule(widths);
  if (header) {
    for (const auto& row : head) lay(row);
    lines.push_back(rule);
    for (const auto& row : body) lay(row);
  } else {
    lines.push_back(rule);
    for (const auto& row : body) lay(row);
    lines.push_back(rule);
  }
  return tl::indent_lines(lines, 2);
}

std::string State::multiline_table(const ast::Table& t, std::size_t width) {
  const std::size_t n = t.colspecs.size();
  std::vector<std::vector<Pieces>> head, body;
  for (const auto& r : t.head.rows) head.push_back(row_pieces(r, n));
  for (const ast::Row* r : common::tables::table_rows(t.bodies)) body.push_back(row_pieces(*r, n));
  std::vector<std::size_t> natural(n, 0), minimal(n, 0);
  bool header = false;
  for (const auto* rows : {&head, &body})
    for (const auto& row : *rows)
      for (std::size_t c = 0; c < n; ++c) measure(row[c], natural[c], minimal[c]);
  for (const auto& row : head)
    for (const auto& cell : row)
      for (const Piece& p : cell) header = header || (p.is_text() && !p.str.empty());
  std::vector<std::size_t> widths(n);
  std::size_t total = n > 0 ? n - 1 : 0;
  for (std::size_t c = 0; c < n; ++c) {
    const auto& w = t.colspecs[c].width;
    if (!w.is_default && w.value > 0) {
      const double base = width > 0 ? static_cast<double>(width - 1) : 0.0;
      double v = std::floor(w.value * base);
      v = std::clamp(v, 0.0, static_cast<double>(width));
      widths[c] = std::max(static_cast<std::size_t>(v), minimal[c] + 2);
    } else {
      widths[c] = natural[c] + 2;
    }
    total += widths[c];
  }
  const auto aligns = alignments(t);
  const std::string full(total, '-');
  const std::string rule = tl::dash_rule(widths);
  std::vector<std::string> lines;
  if (header) {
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

std::string State::table(const ast::Table& t, std::size_t width) {
  if (t.colspecs.empty()) return {};
  ++table_depth;
  const std::size_t limit = std::min(columns, width);
  const tl::TableForm form = tl::table_form(t);
  // Cells holding several blocks or spanning are drawn in the multiline
  // form until grid drawing is available.
  std::string text = form == tl::TableForm::Simple ? simple_table(t) : multiline_table(t, limit);
  if (table_depth > 0) --table_depth;

  const std::size_t margin = form == tl::TableForm::Grid ? 0 : 2;
  Pieces pieces;
  for (const Block& b : t.caption.long_caption) {
    if (!pieces.empty()) pieces.push_back(Piece::line_break());
    if (const auto* p = b.get_if<Block::Plain>()) extend_pieces(p->content, pieces);
    else if (const auto* p = b.get_if<Block::Para>()) extend_pieces(p->content, pieces);
  }
  const bool has_caption =
      std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) { return p.is_text() && !p.str.empty(); });
  if (!has_caption) return text;
  if (!t.attr.empty()) {
    pieces.push_back(Piece::space());
    pieces.push_back(Piece::text(attr_text(t.attr)));
  }
  std::string filled = fill(pieces, limit > margin ? limit - margin : 0, 2, false);
  std::string pad(margin, ' ');
  std::string caption = common::fill::indent_block(filled, pad + ": ", pad);
  if (text.empty()) return caption;
  return text + "\n\n" + caption;
}

}  // namespace velorin::writers::plain
