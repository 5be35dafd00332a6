// Tables of the HTML renderer: column widths, head, bodies, foot, spans and
// cell alignment.
#include <algorithm>
#include <cmath>

#include "writers/common/nesting.hpp"
#include "writers/html/html.hpp"
#include "writers/html/internal.hpp"

namespace velorin::writers::html {

using namespace std::string_view_literals;

namespace {

constexpr double kMaxPercent = 4294967295.0;

std::uint64_t clamp_percent(double p) {
  if (!(p >= 0.0)) return 0;  // negative or NaN
  if (p >= kMaxPercent) return static_cast<std::uint64_t>(kMaxPercent);
  return static_cast<std::uint64_t>(p);
}

std::string_view align_style(ast::Alignment a) {
  switch (a) {
    case ast::Alignment::AlignLeft: return "text-align: left;";
    case ast::Alignment::AlignRight: return "text-align: right;";
    case ast::Alignment::AlignCenter: return "text-align: center;";
    default: return {};
  }
}

std::string_view align_name(ast::Alignment a) {
  switch (a) {
    case ast::Alignment::AlignLeft: return "left";
    case ast::Alignment::AlignRight: return "right";
    case ast::Alignment::AlignCenter: return "center";
    default: return {};
  }
}

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

void open_section(Out& out, std::string_view name, const ast::Attr& attr, Flavor flavor) {
  out.push_back('<');
  out.append(name);
  render_attr_into(out, attr, false, flavor);
  out.push_back('>');
}

// Whether a table stands among the blocks at any depth. A table found is
// not looked into: a caption in it is its own table's matter, so every block
// is looked at by one caption's search at most.
bool holds_table(const ast::Blocks& blocks) {
  using ast::Block;
  std::vector<const ast::Blocks*> todo{&blocks};
  while (!todo.empty()) {
    const ast::Blocks& list = *todo.back();
    todo.pop_back();
    for (const Block& b : list) {
      if (b.is<Block::Table>()) return true;
      common::for_each_child_blocks(b, [&](const ast::Blocks& inner) { todo.push_back(&inner); });
      // The child walk leaves a figure's caption out; a table there counts.
      if (const auto* f = b.get_if<Block::Figure>()) todo.push_back(&f->caption->long_caption);
    }
  }
  return false;
}

// How a table's caption is written. In "caption" as its blocks, unless
// the element refuses them: in HTML 5 it takes no table (at any depth), in
// XHTML 1 (HTML 4, EPUB 2) only a line of text. Paragraphs are lines there,
// a break between them; other blocks, or a table in HTML 5, go with the
// table into the flavour's float, the caption before it.
CaptionForm caption_form(const ast::Blocks& caption, Flavor flavor) {
  if (caption.empty()) return CaptionForm::Blocks;
  if (!is_html4_family(flavor)) return holds_table(caption) ? CaptionForm::Before : CaptionForm::Blocks;
  bool para = false;
  for (const ast::Block& b : caption) {
    if (b.is<ast::Block::Para>()) para = true;
    else if (!b.is<ast::Block::Plain>()) return CaptionForm::Before;
  }
  return para ? CaptionForm::Lines : CaptionForm::Blocks;
}

}  // namespace

void colgroup_into(Out& out, const std::vector<ast::ColSpec>& specs, Flavor flavor) {
  bool any = false;
  for (const auto& s : specs) any = any || !s.width.is_default;
  if (!any) return;
  out.append("\n<colgroup>\n"sv);
  for (std::size_t i = 0; i < specs.size(); ++i) {
    if (i) out.push_back('\n');
    if (specs[i].width.is_default) {
      out.append("<col />"sv);
      continue;
    }
    out.append(is_html4_family(flavor) ? "<col width=\""sv : "<col style=\"width: "sv);
    append_uint(out, clamp_percent(std::floor(specs[i].width.value * 100.0)));
    out.append("%\" />"sv);
  }
  out.append("\n</colgroup>"sv);
}

void cell_attr_into(Out& out, const ast::Attr& attr, std::string_view style, Flavor flavor) {
  // A repeated attribute is looked for among the cell attributes only.
  const std::size_t from = out.size();
  render_id_into(out, attr.identifier);
  render_class_into(out, attr.classes);
  if (style.empty()) {
    render_keyvals_into(out, attr.attributes, flavor, {}, from);
    return;
  }
  bool has_style = false;
  for (const auto& kv : attr.attributes) has_style = has_style || kv.first == "style";
  if (!has_style) {
    out.push_back(MARK_SPACE);
    out.append("style=\""sv);
    out.append(style);
    out.push_back('"');
  }
  for (const auto& kv : attr.attributes) {
    if (kv.first != "style") {
      render_keyvals_into(out, {kv}, flavor, {}, from);
      continue;
    }
    std::string merged(style);
    merged.push_back(' ');
    std::string_view v = trim(kv.second);
    merged.append(v);
    if (v.empty() || v.back() != ';') merged.push_back(';');
    out.push_back(MARK_SPACE);
    out.append("style=\""sv);
    append_escaped(out, merged);
    out.push_back('"');
  }
}

void cell_attr_html4_into(Out& out, const ast::Attr& attr, ast::Alignment alignment, Flavor flavor) {
  const std::size_t from = out.size();
  render_id_into(out, attr.identifier);
  render_class_into(out, attr.classes);
  auto name = align_name(alignment);
  if (!name.empty()) {
    out.push_back(MARK_SPACE);
    out.append("align=\""sv);
    out.append(name);
    out.push_back('"');
  }
  render_keyvals_into(out, attr.attributes, flavor, {}, from);
}

void State::rows(Out& out, const std::vector<ast::Row>& rs, const std::vector<ast::Alignment>& aligns,
                 std::size_t column_count, bool is_header) {
  common::tables::RowSpanGrid grid(column_count);
  for (std::size_t i = 0; i < rs.size(); ++i) {
    if (i) out.push_back('\n');
    row(out, rs[i], aligns, column_count, is_header, 0, grid);
  }
}

void State::row(Out& out, const ast::Row& r, const std::vector<ast::Alignment>& aligns,
                std::size_t column_count, bool is_header, std::int32_t row_head_columns,
                common::tables::RowSpanGrid& grid) {
  watch_attr(r.attr);
  open_section(out, "tr", r.attr, flavor);
  out.push_back('\n');
  const std::size_t head_cols = row_head_columns > 0 ? static_cast<std::size_t>(row_head_columns) : 0;
  if (r.cells.empty()) {
    // A row needs a cell of its own: the HTML 4 and XHTML 1 grammars
    // require one, and HTML's table model counts a row on which no cell
    // begins as an error (browsers give it no height). One empty cell
    // keeps the row, in HTML 5 only where row spans from above leave a
    // column free (else it would widen the table); covers still advance.
    // The slots of a row without cells are the columns covered from the
    // first on, so a free column is left when they are fewer.
    const std::size_t covered = grid.place_slots(r.cells).size();
    if (covered < column_count || column_count == 0 || is_html4_family(flavor))
      out.append(is_header || row_head_columns > 0 ? "<th></th>\n"sv : "<td></td>\n"sv);
    out.append("</tr>"sv);
    return;
  }
  bool first = true;
  for (const auto& slot : grid.place_slots(r.cells)) {
    if (!slot.is_placed()) continue;
    if (!first) out.push_back('\n');
    first = false;
    const ast::Cell& cell = *slot.cell;
    watch_attr(cell.attr);
    const std::size_t c = slot.column;
    const std::string_view name = is_header || c < head_cols ? "th"sv : "td"sv;
    out.push_back('<');
    out.append(name);
    if (cell.col_span != 1) {
      out.push_back(MARK_SPACE);
      out.append("colspan=\""sv);
      append_int(out, cell.col_span);
      out.push_back('"');
    }
    if (cell.row_span != 1) {
      out.push_back(MARK_SPACE);
      out.append("rowspan=\""sv);
      append_int(out, cell.row_span);
      out.push_back('"');
    }
    ast::Alignment align = cell.alignment;
    if (align == ast::Alignment::AlignDefault)
      align = c < column_count && c < aligns.size() ? aligns[c] : ast::Alignment::AlignDefault;
    if (is_html4_family(flavor)) cell_attr_html4_into(out, cell.attr, align, flavor);
    else cell_attr_into(out, cell.attr, align_style(align), flavor);
    out.push_back('>');
    blocks(out, cell.content);
    out.append("</"sv);
    out.append(name);
    out.push_back('>');
  }
  out.append("\n</tr>"sv);
}

void State::table(Out& out, const ast::Table& t) {
  const CaptionForm form = caption_form(t.caption.long_caption, flavor);
  if (form != CaptionForm::Before) return table_element(out, t, form);
  float_open(out, nullptr);
  float_caption(out, t.caption.long_caption, false);
  out.push_back('\n');
  table_element(out, t, CaptionForm::Before);
  float_close(out);
}

void State::table_element(Out& out, const ast::Table& t, CaptionForm caption) {
  watch_attr(t.attr);
  watch_attr(t.head.attr);
  watch_attr(t.foot.attr);
  for (const auto& body : t.bodies) watch_attr(body.attr);
  out.append("<table"sv);
  render_attr_into(out, t.attr, false, flavor);
  bool any_width = false;
  double sum = 0.0;
  for (const auto& s : t.colspecs) {
    if (s.width.is_default) continue;
    any_width = true;
    sum += s.width.value;
  }
  if (any_width && sum < 1.0) {
    out.push_back(MARK_SPACE);
    out.append("style=\"width:"sv);
    append_uint(out, clamp_percent(std::round(sum * 100.0)));
    out.append("%;\""sv);
  }
  out.push_back('>');
  if (caption == CaptionForm::Lines) {
    // Paragraphs as lines of text, which the caption takes.
    out.append("\n<caption>"sv);
    bool first = true;
    for (const ast::Block& b : t.caption.long_caption) {
      const ast::Inlines& line =
          b.is<ast::Block::Para>() ? b.as<ast::Block::Para>().content : b.as<ast::Block::Plain>().content;
      if (line.empty()) continue;
      if (!first) out.append("<br />\n"sv);
      first = false;
      inlines(out, line);
    }
    out.append("</caption>"sv);
  } else if (caption == CaptionForm::Blocks && !t.caption.long_caption.empty()) {
    out.append("\n<caption>"sv);
    blocks(out, t.caption.long_caption);
    out.append("</caption>"sv);
  }
  colgroup_into(out, t.colspecs, flavor);

  std::vector<ast::Alignment> aligns;
  aligns.reserve(t.colspecs.size());
  for (const auto& s : t.colspecs) aligns.push_back(s.alignment);
  const std::size_t ncols = t.colspecs.size();

  // XHTML holds no empty tbody, and a table needs a tbody or rows of its
  // own: a table whose bodies have no rows keeps its head and foot rows in
  // one tbody there.
  const bool xhtml = is_html4_family(flavor);
  auto has_rows = [](const ast::TableBody& b) { return !b.head.empty() || !b.body.empty(); };
  const bool body_rows = std::any_of(t.bodies.begin(), t.bodies.end(), has_rows);
  if (xhtml && !body_rows && (!t.head.rows.empty() || !t.foot.rows.empty())) {
    out.append("\n<tbody>\n"sv);
    if (!t.head.rows.empty()) rows(out, t.head.rows, aligns, ncols, true);
    if (!t.head.rows.empty() && !t.foot.rows.empty()) out.push_back('\n');
    if (!t.foot.rows.empty()) rows(out, t.foot.rows, aligns, ncols, false);
    out.append("\n</tbody>\n</table>"sv);
    return;
  }

  if (!t.head.rows.empty()) {
    out.push_back('\n');
    open_section(out, "thead", t.head.attr, flavor);
    out.push_back('\n');
    rows(out, t.head.rows, aligns, ncols, true);
    out.append("\n</thead>"sv);
  }
  auto foot = [&] {
    open_section(out, "tfoot", t.foot.attr, flavor);
    out.push_back('\n');
    rows(out, t.foot.rows, aligns, ncols, false);
    out.append("\n</tfoot>\n"sv);
  };
  // XHTML (1.0 and EPUB 2's 1.1) takes the foot before the bodies.
  const bool foot_first = xhtml && !t.foot.rows.empty() && body_rows;
  if (foot_first) {
    out.push_back('\n');
    foot();
  }
  for (const auto& body : t.bodies) {
    if (xhtml && !has_rows(body)) continue;
    out.push_back('\n');
    open_section(out, "tbody", body.attr, flavor);
    common::tables::RowSpanGrid head_grid(ncols);
    for (const auto& r : body.head) {
      out.push_back('\n');
      row(out, r, aligns, ncols, true, 0, head_grid);
    }
    if (!body.head.empty()) out.push_back('\n');
    common::tables::RowSpanGrid body_grid(ncols);
    for (const auto& r : body.body) {
      out.push_back('\n');
      row(out, r, aligns, ncols, false, body.row_head_columns, body_grid);
    }
    out.append("\n</tbody>"sv);
  }
  if (xhtml ? !body_rows : t.bodies.empty()) out.push_back('\n');
  if (!t.foot.rows.empty() && !foot_first) foot();
  out.append("\n</table>"sv);
}

}  // namespace velorin::writers::html
