/*
 * Picks the form a plain-text table is drawn in and turns its cells into space-padded text lines.
 * The choice in table_form reads only the document tree and is separate from the drawing helpers.
 * A multiline body runs through extend_multiline_body, which wraps each row's cells with
 * filled_cells, takes the tallest cell as the row's height and has lay_row set the wrapped lines
 * side by side through pad_align. Cells, widths and alignments are matched by index, so the spans
 * passed along must share one column order.
 */
#include "writers/common/paragraph.hpp"
#include "writers/common/table_layout.hpp"

#include <algorithm>

#include "ast/unicode.hpp"
#include "writers/common/tables.hpp"
#include "writers/common/width.hpp"

namespace velorin::writers::common::table_layout {

namespace {

bool is_paragraph(const ast::Block& b) {
  return b.kind() == ast::Block::Kind::Plain || b.kind() == ast::Block::Kind::Para;
}

// Removes trailing white space (any Unicode White_Space character).
void trim_end(std::string& s) {
  while (!s.empty()) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so a multi-byte space
    // is removed whole and no character is cut in half.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t i = start;
    char32_t c = unicode::decode_utf8(s, i);
    // A decode that stops short of the end means the tail is not one whole character; it is kept
    // as text.
    if (i != s.size() || !unicode::is_white_space(c)) return;
    s.resize(start);
  }
}

}  // namespace

TableForm table_form(const ast::Table& table) {
  if (!table.foot.rows.empty()) return TableForm::Grid;
  // Only remembered, not returned at once: a later cell may still call for Grid, which takes
  // precedence.
  bool line_break = false;
  for (const ast::Row* r : tables::all_rows(table)) {
    for (const ast::Cell& c : r->cells) {
      if (c.row_span > 1 || c.col_span > 1) return TableForm::Grid;
      if (c.content.size() > 1) return TableForm::Grid;
      if (c.content.size() == 1) {
        if (!is_paragraph(c.content[0])) return TableForm::Grid;
        for (const ast::Inline& in : *paragraph_inlines(c.content[0]))
          if (in.kind() == ast::Inline::Kind::LineBreak) line_break = true;
      }
    }
  }
  if (line_break) return TableForm::Multiline;
  for (const ast::ColSpec& cs : table.colspecs)
    if (!cs.width.is_default && cs.width.value > 0) return TableForm::Multiline;
  return TableForm::Simple;
}

std::string indent_lines(std::span<const std::string> lines, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    if (!lines[i].empty()) out.append(n, ' ');
    out += lines[i];
  }
  return out;
}

std::string dash_rule(std::span<const std::size_t> widths, char fill) {
  std::string out;
  for (std::size_t i = 0; i < widths.size(); ++i) {
    if (i > 0) out.push_back(' ');
    out.append(widths[i], fill);
  }
  return out;
}

std::string pad_align(std::string_view text, std::size_t width, ast::Alignment alignment) {
  std::size_t w = width::display_width(text);
  // The sizes are unsigned, so a text wider than the column must be caught before subtracting or
  // the padding would wrap to a huge count.
  std::size_t pad = w < width ? width - w : 0;
  std::size_t before = 0;
  // An odd space left by centring goes after the text: "ab" in width 7 gets 2 spaces before and 3
  // after.
  if (alignment == ast::Alignment::AlignRight)
    before = pad;
  else if (alignment == ast::Alignment::AlignCenter)
    before = pad / 2;
  std::string out;
  // Counts bytes, not display columns: each padding space adds one byte to the text's own.
  out.reserve(text.size() + pad);
  out.append(before, ' ');
  out.append(text);
  out.append(pad - before, ' ');
  return out;
}

std::vector<std::vector<std::string>> filled_cells(std::span<const fill::Pieces> cells,
                                                   std::span<const std::size_t> widths) {
  std::vector<std::vector<std::string>> out;
  out.reserve(cells.size());
  for (std::size_t i = 0; i < cells.size(); ++i)
    out.push_back(fill::fill_lines(cells[i], i < widths.size() ? widths[i] : 0));
  return out;
}

std::vector<std::string> lay_row(std::size_t line_count,
                                 std::span<const std::vector<std::string>> cells,
                                 std::span<const std::size_t> widths,
                                 std::span<const ast::Alignment> alignments) {
  std::vector<std::string> lines;
  lines.reserve(line_count);
  for (std::size_t k = 0; k < line_count; ++k) {
    std::string line;
    for (std::size_t j = 0; j < cells.size(); ++j) {
      // A cell with fewer lines than the row yields empty text that is still padded, which keeps
      // the columns to its right in place.
      std::string_view text = k < cells[j].size() ? std::string_view(cells[j][k]) : "";
      std::string padded =
          pad_align(text, j < widths.size() ? widths[j] : 0,
                    j < alignments.size() ? alignments[j] : ast::Alignment::AlignDefault);
      // Trims before joining, so the padding of earlier columns stays even when the last cell is
      // blank.
      if (j + 1 == cells.size()) trim_end(padded);
      if (j > 0) line.push_back(' ');
      line += padded;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

void extend_multiline_body(std::vector<std::string>& out,
                           std::span<const std::vector<fill::Pieces>> rows,
                           std::span<const std::size_t> widths,
                           std::span<const ast::Alignment> alignments) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    std::vector<std::vector<std::string>> cells = filled_cells(rows[i], widths);
    // Starts at 1 so that a row whose cells have no lines still takes up one line.
    std::size_t height = 1;
    for (const auto& c : cells) height = std::max(height, c.size());
    for (std::string& line : lay_row(height, cells, widths, alignments))
      out.push_back(std::move(line));
    if (i + 1 < rows.size() || rows.size() == 1) out.emplace_back();
  }
}

}  // namespace velorin::writers::common::table_layout
