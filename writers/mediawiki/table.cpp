// MediaWiki tables: "{|" syntax with header and data cells, spans and
// alignment as cell attributes.
#include <algorithm>
#include <string>
#include <utility>

#include "core/stack.hpp"
#include "writers/common/html_attr.hpp"
#include "writers/common/paragraph.hpp"
#include "writers/common/text_tables.hpp"
#include "writers/mediawiki/mediawiki.hpp"

namespace velorin::writers::mediawiki {

namespace html_attr = common::html_attr;
using common::tables::RowSpanGrid;

namespace {

// Gives null for any alignment but the three listed, and cell_items then writes no style at all.
const char* align_style(ast::Alignment a) {
  switch (a) {
    case ast::Alignment::AlignLeft: return "style=\"text-align: left;\"";
    case ast::Alignment::AlignRight: return "style=\"text-align: right;\"";
    case ast::Alignment::AlignCenter: return "style=\"text-align: center;\"";
    default: return nullptr;
  }
}

void add_item(std::string& items, std::string_view item) {
  if (!items.empty()) items += ' ';
  items += item;
}

// Collects a cell's attributes as items parted by single spaces, in a fixed order: id, class,
// rowspan, colspan, style, then the remaining pairs. An empty result matters to table_row, which
// then leaves out the bar between attributes and content.
std::string cell_items(const ast::Cell& cell, ast::Alignment column_align) {
  std::string items;
  const ast::Attr& a = cell.attr;
  if (!a.identifier.empty()) add_item(items, "id=\"" + html_attr::escape_xml(a.identifier, true) + "\"");
  if (!a.classes.empty()) {
    std::string joined;
    for (std::size_t i = 0; i < a.classes.size(); ++i) {
      if (i) joined += ' ';
      joined += a.classes[i].view();
    }
    add_item(items, "class=\"" + html_attr::escape_xml(joined, true) + "\"");
  }
  if (cell.row_span != 1) add_item(items, "rowspan=\"" + std::to_string(cell.row_span) + "\"");
  if (cell.col_span != 1) add_item(items, "colspan=\"" + std::to_string(cell.col_span) + "\"");
  // The cell's own alignment wins and AlignDefault defers to the column: a default cell in an
  // AlignRight column is written with text-align: right.
  const ast::Alignment align = cell.alignment == ast::Alignment::AlignDefault ? column_align : cell.alignment;
  if (const char* style = align_style(align)) add_item(items, style);
  for (const auto& [key, value] : a.attributes) {
    // Keys come from the document: one that is no attribute name is left
    // out rather than breaking the row.
    const bool known = html_attr::is_known_attribute(key);
    if (!html_attr::is_attribute_name(key, !known)) continue;
    // A known key is written as it stands and another one gets a prefix: the key x, if not known,
    // becomes data-x.
    std::string item = known ? std::string(key.view()) : "data-" + key.str();
    item += "=\"";
    item += html_attr::escape_xml(value, true);
    item += '"';
    add_item(items, item);
  }
  return items;
}

}  // namespace

void State::table(const ast::Table& t) {
  ast::Attr attr = t.attr;
  // Works on a copy, as t is const; wikitable is put ahead of the table's own classes, which are
  // kept.
  attr.classes.insert(attr.classes.begin(), ast::Text("wikitable"));
  out += "{|";
  out += html_attr::render_attr_tokens(attr, html_attr::escape_attr);
  if (!t.caption.long_caption.empty()) {
    out += "\n|+ ";
    // A caption of paragraphs only stays on its line, the paragraphs apart
    // by breaks: on lines of their own, a later paragraph opening with "|"
    // or "!" was read as a cell (HTML captions of several paragraphs).
    const auto& cap = t.caption.long_caption;
    // Both flags are put back afterwards, since this table may itself stand in a cell whose
    // remaining text still depends on them.
    const bool outer_text = std::exchange(in_table_text, true);
    const bool outer_header = std::exchange(in_header_cell, false);
    if (std::all_of(cap.begin(), cap.end(), [](const ast::Block& b) { return common::paragraph_inlines(b); })) {
      const bool outer = std::exchange(single_line, true);
      for (std::size_t i = 0; i < cap.size(); ++i) {
        if (i) out += "<br />";
        inlines(*common::paragraph_inlines(cap[i]), false);
      }
      single_line = outer;
    } else {
      block_seq_trimmed(cap, false);
    }
    in_table_text = outer_text;
    in_header_cell = outer_header;
  }
  const std::vector<ast::Alignment> aligns = common::text_tables::alignments(t);

  // Each call starts a new grid, so a row span reaches later rows of the same section but not from
  // the head into a body, nor from a body's own head into its rows.
  auto section = [&](const std::vector<ast::Row>& rows, bool header, std::int32_t row_head) {
    RowSpanGrid grid(aligns.size());
    for (const ast::Row& r : rows) table_row(r, aligns, header, row_head, grid);
  };
  section(t.head.rows, true, 0);
  for (const ast::TableBody& b : t.bodies) {
    section(b.head, true, 0);
    section(b.body, false, b.row_head_columns);
  }
  section(t.foot.rows, true, 0);
  out += "\n|}";
}

void State::table_row(const ast::Row& row, const std::vector<ast::Alignment>& aligns, bool header,
                      std::int32_t row_head, RowSpanGrid& grid) {
  out += "\n|-";
  out += html_attr::render_attr_tokens(row.attr, html_attr::escape_attr);
  // A negative count is taken as 0 before the cast; as an unsigned number, -1 would turn every
  // column into a header column.
  const std::size_t heads = row_head > 0 ? static_cast<std::size_t>(row_head) : 0;
  for (const common::tables::GridSlot& slot : grid.place_slots(row.cells)) {
    if (!slot.is_placed()) continue;
    const ast::Cell& cell = *slot.cell;
    out += '\n';
    const std::size_t line = out.size();
    // Compares grid columns, not positions in the row: with one head column filled by a span from
    // above, the row's first cell lands in column 1 and is a data cell.
    const bool header_cell = header || slot.column < heads;
    out += header_cell ? "! " : "| ";
    const ast::Alignment column_align =
        slot.column < aligns.size() ? aligns[slot.column] : ast::Alignment::AlignDefault;
    const std::string items = cell_items(cell, column_align);
    if (!items.empty()) {
      out += items;
      out += "| ";
    }
    const std::size_t content = out.size();
    const bool outer = std::exchange(in_table_text, true);
    const bool outer_header = std::exchange(in_header_cell, header_cell);
    block_seq_trimmed(cell.content, false);
    in_table_text = outer;
    in_header_cell = outer_header;
    // An empty cell loses its trailing space: "| " shrinks to "|", and with items the cut falls
    // after the second bar, as in | id="a"|.
    if (out.size() == content) out.resize(items.empty() ? line + 1 : content - 1);
  }
}

}  // namespace velorin::writers::mediawiki
