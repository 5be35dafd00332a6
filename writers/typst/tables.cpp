// Typst tables: a centred #table inside a #figure, one line per row, cells
// filled so that a cell's last word keeps the start of the next cell.
#include <algorithm>
#include <cstdio>

#include "writers/common/paragraph.hpp"
#include "writers/common/width.hpp"
#include "writers/typst/internal.hpp"

namespace velorin::writers::typst::tables {
namespace {

using ast::Block;
using ast::Cell;
using inline_::Fragment;
using inline_::Fragments;
using common::width::display_width;

std::string cell_prefix(const Cell& c) {
  std::string parts;
  if (c.row_span != 1) parts = "rowspan: " + std::to_string(c.row_span);
  if (c.col_span != 1) {
    if (!parts.empty()) parts += ", ";
    parts += "colspan: " + std::to_string(c.col_span);
  }
  return parts.empty() ? parts : "table.cell(" + parts + ")";
}

// Every line after the first, when not empty, starts with the indent.
std::string indent_continuation(std::string_view text, std::string_view indent) {
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  for (bool first = true;; first = false) {
    std::size_t nl = text.find('\n', start);
    std::string_view piece = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    if (!first) {
      out.push_back('\n');
      if (!piece.empty()) out.append(indent);
    }
    out.append(piece);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

// The inlines of a cell that holds one Plain or Para, else null.
const ast::Inlines* single_text_block(const Cell& c) {
  return c.content.size() == 1 ? common::paragraph_inlines(c.content[0]) : nullptr;
}

// What a cell is measured and written from, prepared once.
struct Prepared {
  std::string prefix;
  Fragments fragments;  // a single Plain or Para
  std::string rendered; // any other blocks
  std::size_t lead = 0; // width of its leading unbreakable text
  bool breaks = false;  // the leading text ends at a break point
};

Prepared prepare(const Cell& c, const Params& p) {
  Prepared r;
  r.prefix = cell_prefix(c);
  if (c.content.empty()) return r;
  if (const ast::Inlines* xs = single_text_block(c)) {
    r.fragments = inline_::fragments(*xs, p);
    for (const Fragment& f : r.fragments) {
      if (!f.is_word()) {
        r.breaks = true;
        break;
      }
      r.lead += display_width(f.str);
    }
    return r;
  }
  r.rendered = blocks_text(c.content, p);
  std::size_t nl = r.rendered.find('\n');
  r.lead = display_width(std::string_view(r.rendered).substr(0, nl));
  r.breaks = nl != std::string::npos;
  return r;
}

// The cells of one line, joined with ", ". The prefix and suffix stand
// around them on the line and count only for widths.
std::string render_row(const std::vector<const Cell*>& cells, std::string_view prefix, std::string_view suffix,
                       std::size_t indent, const Params& p) {
  std::size_t width = p.wrap == core::WrapMode::Auto ? p.columns : kUnbounded;
  std::string indent_text(indent, ' ');
  std::vector<Prepared> prep;
  prep.reserve(cells.size());
  for (const Cell* c : cells) prep.push_back(prepare(*c, p));

  // reserve[i]: what must stay on the line after cell i's last word, from
  // the cells after it, found right to left in one pass.
  std::size_t n = cells.size();
  std::vector<std::size_t> reserve(n, 0);
  std::size_t tail = display_width(suffix);  // from cell i+1 on, or the suffix
  for (std::size_t i = n; i-- > 0;) {
    reserve[i] = 1 + tail;
    const Prepared& c = prep[i];
    std::size_t here = display_width(c.prefix) + 3 + c.lead;
    tail = c.breaks ? here : here + 1 + tail;
  }

  std::string out;
  std::size_t col = display_width(prefix);
  for (std::size_t i = 0; i < n; ++i) {
    if (i) {
      out.append(", ");
      col += 2;
    }
    const Cell& cell = *cells[i];
    Prepared& c = prep[i];
    std::string text = c.prefix;
    if (cell.content.empty()) {
      text += "[]";
    } else if (const ast::Inlines* xs = single_text_block(cell)) {
      std::string filled = inline_::fill_with(c.fragments, width, col + display_width(c.prefix) + 1, indent,
                                              p.preserve(), reserve[i]);
      text += "[" + indent_continuation(filled, indent_text);
      text += !xs->empty() && xs->back().is<ast::Inline::Space>() ? " ]" : "]";
    } else {
      if (!cell.content.back().is<Block::Plain>()) c.rendered.push_back('\n');
      text += "[" + indent_continuation(c.rendered, indent_text) + "\n" + indent_text + "]";
    }
    std::size_t nl = text.rfind('\n');
    col = nl == std::string::npos ? col + display_width(text) : display_width(std::string_view(text).substr(nl + 1));
    out.append(text);
  }
  return out;
}

std::vector<const Cell*> cells_of(const std::vector<ast::Row>& rows) {
  std::vector<const Cell*> out;
  for (const ast::Row& r : rows) {
    for (const Cell& c : r.cells) out.push_back(&c);
  }
  return out;
}

void emit_rows(std::string& out, const std::vector<ast::Row>& rows, const Params& p) {
  for (const ast::Row& r : rows) {
    std::vector<const Cell*> cells;
    cells.reserve(r.cells.size());
    for (const Cell& c : r.cells) cells.push_back(&c);
    out.append("    ");
    out.append(render_row(cells, "    ", ",", 4, p));
    out.append(",\n");
  }
}

std::string column_width(const ast::ColSpec& c) {
  if (c.width.is_default) return "auto";
  char buf[512];
  int len = std::snprintf(buf, sizeof buf, "%.2f", c.width.value * 100);
  std::string number = len > 0 && static_cast<std::size_t>(len) < sizeof buf ? std::string(buf, len) : "0";
  return escape::trim_decimals(number) + "%";
}

std::string_view alignment_word(ast::Alignment a) {
  switch (a) {
    case ast::Alignment::AlignLeft: return "left";
    case ast::Alignment::AlignRight: return "right";
    case ast::Alignment::AlignCenter: return "center";
    case ast::Alignment::AlignDefault: break;
  }
  return "auto";
}

std::string caption_text(const ast::Blocks& caption, const Params& table_params) {
  // Captions fill to the line width whatever the table's wrap mode.
  Params p = table_params;
  p.wrap = core::WrapMode::Auto;
  if (const ast::Inlines* xs = caption.size() == 1 ? common::paragraph_inlines(caption[0]) : nullptr) {
    return "[" + inline_::inline_run(*xs, p) + "]";
  }
  std::string body = blocks_text(caption, p);
  if (!caption.back().is<Block::Plain>()) body.push_back('\n');
  return "[" + indent_continuation(body, "  ") + "\n  ]";
}

}  // namespace

std::string render_table(const ast::Table& t, const Params& outer) {
  // The cells are written one table deeper; the caption stands outside.
  Params p = outer;
  ++p.table_depth;
  std::string columns;
  bool all_default = std::all_of(t.colspecs.begin(), t.colspecs.end(),
                                 [](const ast::ColSpec& c) { return c.width.is_default; });
  if (all_default) {
    columns = std::to_string(t.colspecs.size());
  } else {
    columns = "(";
    for (std::size_t i = 0; i < t.colspecs.size(); ++i) {
      if (i) columns += ", ";
      columns += column_width(t.colspecs[i]);
    }
    columns += ")";
  }
  std::string align = "(";
  for (const ast::ColSpec& c : t.colspecs) {
    align += alignment_word(c.alignment);
    align += ",";
  }
  align += ")";

  std::string body = "    columns: " + columns + ",\n    align: " + align + ",\n";
  constexpr std::string_view kRule = "    table.hline(),\n";
  if (!t.head.rows.empty()) {
    body += "    table.header(" + render_row(cells_of(t.head.rows), "    table.header(", ",),", 6, p) + ",),\n";
    body += kRule;
  }
  for (const ast::TableBody& b : t.bodies) {
    emit_rows(body, b.head, p);
    if (!b.head.empty()) body += kRule;
    emit_rows(body, b.body, p);
  }
  if (!t.foot.rows.empty()) {
    body += kRule;
    body += "    table.footer(" + render_row(cells_of(t.foot.rows), "    table.footer(", ",),", 6, p) + ",),\n";
  }
  std::string out = "#figure(\n  align(center)[#table(\n" + body + "  )]\n";
  if (!t.caption.long_caption.empty()) out += "  , caption: " + caption_text(t.caption.long_caption, outer) + "\n";
  out += "  , kind: table\n  )";
  if (auto l = label(t.attr.identifier)) out += "\n" + *l;
  return out;
}

}  // namespace velorin::writers::typst::tables
