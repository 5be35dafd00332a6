// Blocks, lists and tables of the content builder.
#include <utility>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <utility>

#include "core/container/xml.hpp"
#include "core/stack.hpp"
#include "writers/common/tables.hpp"
#include "writers/odt/odt.hpp"

namespace velorin::writers::odt {
namespace {

using core::container::xml::escape_attribute;

bool is_display_math(const ast::Inline& x) {
  auto* m = x.get_if<ast::Inline::Math>();
  return m && m->type == ast::MathType::DisplayMath;
}

bool is_space(const ast::Inline& x) { return x.is<ast::Inline::Space>() || x.is<ast::Inline::SoftBreak>(); }

// Raw text counts only in a format is_opendocument accepts: an unstyled paragraph of spaces and
// foreign raw text is empty, and paragraph_rule drops it unless keep_empty_paragraphs is set.
bool is_content(const ast::Inline& x) {
  if (is_space(x)) return false;
  if (auto* r = x.get_if<ast::Inline::RawInline>()) return is_opendocument(r->format);
  return true;
}

// Names a column by its zero-based index: 0 is A, 25 is Z, 26 is AA. Traced for 27: n starts at
// 28, drops to 27 and gives B, then 27 / 26 = 1 drops to 0 and gives A, so the result is AB.
std::string column_letters(std::size_t c) {
  std::string out;
  // Bijective base 26: A..Z, AA..
  std::size_t n = c + 1;
  while (n > 0) {
    // There is no digit for zero in these names, hence the step down before each remainder;
    // without it, index 25 would come out as BA instead of Z.
    --n;
    out.insert(out.begin(), static_cast<char>('A' + n % 26));
    n /= 26;
  }
  return out;
}

// Turns a fraction into a share of 65535, cut to a whole number: 0.5 gives 32767. NaN and anything
// not above zero give 0, and too large a value gives the maximum, because converting a double
// outside the integer's range is undefined.
std::uint64_t column_width_units(double w) {
  double v = w * 65535.0;
  if (std::isnan(v) || v <= 0) return 0;
  if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

// Rounds a fraction to whole percent, so 0.75 gives 75. The bounds of 9.2e18 lie just inside the
// 64-bit range, so the cast between them is always defined.
std::int64_t rounded_percent(double sum) {
  double v = std::round(sum * 100.0);
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(v);
}

}  // namespace

Builder::Builder(const core::WriterOptions& opts, MathToMathml m)
    : options(opts), math(m),
      keep_empty_paragraphs(opts.extensions.contains(core::Extension::empty_paragraphs)) {}

// A null style means running text, where first_paragraph picks the style; otherwise it names the
// style for paragraphs and line blocks. The pointer is passed down, so the string must live until
// the call returns.
void Builder::render_block(const ast::Block& block, const std::string* style) {
  core::stack::ensure_writer_stack([&] { render_block_impl(block, style); });
}

void Builder::render_blocks(const ast::Blocks& blocks) {
  static const std::string kQuotations = "Quotations";
  for (const auto& b : blocks) render_block(b, &kQuotations);
}

// A case that ends in break lets the next unstyled paragraph count as a first one. Those that
// return leave first_paragraph as their content left it, so a Div passes on what its last block
// set.
void Builder::render_block_impl(const ast::Block& block, const std::string* style) {
  using B = ast::Block;
  switch (block.kind()) {
    case B::Kind::Plain:
      paragraph_rule(block.as<B::Plain>().content, style);
      return;
    case B::Kind::Para:
      paragraph_rule(block.as<B::Para>().content, style);
      return;
    case B::Kind::LineBlock:
      line_block(block.as<B::LineBlock>().lines, style);
      return;
    case B::Kind::CodeBlock: {
      // Its first line holds the bookmark links to the block reach.
      const auto& c = block.as<B::CodeBlock>();
      add_mark(c.attr->identifier);
      code_block(c.text);
      break;
    }
    case B::Kind::RawBlock: {
      const auto& raw = block.as<B::RawBlock>();
      if (is_opendocument(raw.format)) out += raw.text.view();
      break;
    }
    case B::Kind::BlockQuote:
      first_paragraph = true;
      render_blocks(block.as<B::BlockQuote>().content);
      break;
    case B::Kind::OrderedList: {
      const auto& l = block.as<B::OrderedList>();
      ordered_list(l.attrs, l.items);
      break;
    }
    case B::Kind::BulletList:
      bullet_list(block.as<B::BulletList>().items);
      break;
    case B::Kind::DefinitionList:
      definition_list(block.as<B::DefinitionList>().items);
      break;
    case B::Kind::Header:
      heading(block.as<B::Header>());
      break;
    case B::Kind::HorizontalRule:
      // Pending bookmarks need an element to stand in, so the rule's paragraph is opened for them
      // instead of being self-closed.
      if (marks_.empty()) {
        out += "<text:p text:style-name=\"Horizontal_20_Line\" />";
      } else {
        out += "<text:p text:style-name=\"Horizontal_20_Line\">";
        put_marks(out);
        out += "</text:p>";
      }
      break;
    case B::Kind::Table:
      table(*block.as<B::Table>().table);
      break;
    case B::Kind::Figure: {
      const auto& f = block.as<B::Figure>();
      figure(*f.attr, *f.caption, f.content);
      break;
    }
    case B::Kind::Div: {
      const auto& d = block.as<B::Div>();
      div(*d.attr, d.content, style);
      return;
    }
  }
  first_paragraph = true;
}

void Builder::paragraph_rule(const ast::Inlines& inlines, const std::string* style) {
  bool has_display = false;
  for (const auto& x : inlines) has_display |= is_display_math(x);
  // Display math gets paragraphs of its own. A text a, a space, the formula, a space and b are cut
  // at 2 and 3 into three pieces, and trimming leaves a, the formula and b.
  if (has_display) {
    std::size_t i = 0;
    while (i < inlines.size()) {
      bool display = is_display_math(inlines[i]);
      std::size_t j = i;
      while (j < inlines.size() && is_display_math(inlines[j]) == display) ++j;
      std::size_t a = i, z = j;
      if (!display) {
        while (a < z && is_space(inlines[a])) ++a;
        while (z > a && is_space(inlines[z - 1])) --z;
      }
      bool content = display;
      for (std::size_t k = a; k < z && !content; ++k) content = is_content(inlines[k]);
      if (content) flowing_paragraph(std::span<const ast::Inline>(inlines.data() + a, z - a));
      i = j;
    }
    return;
  }
  if (style) {
    paragraph(*style, inlines);
    return;
  }
  bool content = false;
  for (const auto& x : inlines) content = content || is_content(x);
  if (content || keep_empty_paragraphs) flowing_paragraph(inlines);
}

void Builder::flowing_paragraph(std::span<const ast::Inline> inlines) {
  // The opening tag goes in at this offset after the walk, which has to append to out and leave
  // what stands before it alone. An offset stays good when out grows.
  std::size_t at = out.size();
  // The bookmarks are taken first: a note's paragraphs come out in the walk.
  std::string marks;
  put_marks(marks);
  walk(inlines, 0);
  // Read after the walk, so blocks rendered inside it, such as a note's, have a say in the flag.
  std::string_view style = first_paragraph ? "First_20_paragraph" : "Text_20_body";
  first_paragraph = false;
  std::string open = "<text:p text:style-name=\"";
  open += style;
  open += "\">";
  open += marks;
  out.insert(at, open);
  out += "</text:p>";
}

void Builder::line_block(const std::vector<ast::Inlines>& lines, const std::string* style) {
  std::string name;
  if (style) {
    name = *style;
  } else {
    name = first_paragraph ? "First_20_paragraph" : "Text_20_body";
    first_paragraph = false;
  }
  out += "<text:p text:style-name=\"";
  // Escaped because the name can come from a custom-style attribute in the document.
  escape_attribute(name, out);
  out += "\">";
  put_marks(out);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "<text:line-break />";
    walk(lines[i], 0);
  }
  out += "</text:p>";
}

void Builder::heading(const ast::Block::Header& h) {
  // The style names stop at 6 while the outline level runs on: level 8 gives Heading_20_6 with
  // outline level 8, and 0 or less gives 1 for both.
  std::int32_t n = std::clamp<std::int32_t>(h.level, 1, 6);
  // Outline levels stop at 10; deeper ones make the file unreadable.
  std::int32_t level = std::clamp<std::int32_t>(h.level, 1, 10);
  out += "<text:h text:style-name=\"Heading_20_" + std::to_string(n) + "\" text:outline-level=\"" +
         std::to_string(level) + "\">";
  put_marks(out);
  const auto& id = h.attr->identifier;
  // Claimed once for both ends, so start and end are written as a pair or not at all.
  const bool marked = claim_mark(id);
  if (marked) mark_end("start", id, out);
  walk(h.content, 0);
  if (marked) mark_end("end", id, out);
  out += "</text:h>";
}

// Returns true the first time a non-empty name is seen in this builder. A later element with the
// same identifier gets no bookmark, so the name is written once.
bool Builder::claim_mark(const ast::Text& id) { return !id.empty() && mark_names_.insert(id.str()).second; }

void Builder::point_mark(const ast::Text& id, std::string& to) {
  if (!claim_mark(id)) return;
  to += "<text:bookmark text:name=\"";
  escape_attribute(id, to);
  to += "\" />";
}

void Builder::mark_end(std::string_view which, const ast::Text& id, std::string& to) {
  to += "<text:bookmark-";
  to += which;
  to += " text:name=\"";
  escape_attribute(id, to);
  to += "\" />";
}

// Puts the bookmark in marks_ rather than in out, as it must stand inside a paragraph; whatever
// calls put_marks next gives it one.
void Builder::add_mark(const ast::Text& id) { point_mark(id, marks_); }

void Builder::marks_paragraph(std::string_view style) {
  if (marks_.empty()) return;
  out += "<text:p text:style-name=\"";
  escape_attribute(style, out);
  out += "\">";
  put_marks(out);
  out += "</text:p>";
}

void Builder::div(const ast::Attr& attr, const ast::Blocks& blocks, const std::string* style) {
  // A section may not stand in a list item; the content is kept without it.
  // Nor may it stand in a note.
  bool section = !attr.identifier.empty() && lists_.empty() && note_depth_ == 0;
  // Done even when no section is opened, so a Div in a list item or note can still be linked to.
  add_mark(attr.identifier);
  if (section) {
    out += "<text:section text:name=\"";
    escape_attribute(attr.identifier, out);
    out += "\">";
  }
  std::string custom;
  for (const auto& [k, v] : attr.attributes) {
    if (k == "custom-style") {
      custom = v.str();
      break;
    }
  }
  // An empty custom-style counts as none, and the style from outside then carries on. When custom
  // is used, inner points into this frame, which outlives the loop below.
  const std::string* inner = custom.empty() ? style : &custom;
  for (const auto& b : blocks) render_block(b, inner);
  // No paragraph took the bookmarks (the Div is empty or holds only raw
  // blocks): an empty one keeps them in the Div, where links expect them.
  marks_paragraph(inner ? std::string_view(*inner) : std::string_view("Text_20_body"));
  if (section) out += "</text:section>";
}

void Builder::code_block(std::string_view text) {
  // One final newline is dropped: a, newline, b, newline gives two paragraphs, not three. Empty
  // text still gives one paragraph, since the loop writes before it tests for the end.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  std::size_t start = 0;
  while (true) {
    std::size_t nl = text.find('\n', start);
    std::string_view line = text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    out += "<text:p text:style-name=\"Preformatted_20_Text\">";
    put_marks(out);
    push_verbatim(line);
    out += "</text:p>";
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
}

// The caller must have pushed the entry for this list onto lists_, and the items keep their state
// in it. Only the first item can carry a start value.
void Builder::list_items(const std::vector<ast::Blocks>& items, const std::string& item_style,
                         std::optional<std::int32_t> start) {
  for (const auto& item : items) {
    lists_.back().header = false;
    lists_.back().item_start = out.size();
    if (start && &item == &items.front()) {
      // Word processors take the start number from the first item, not the
      // list; it cannot be negative there.
      out += "<text:list-item text:start-value=\"" + std::to_string(std::max<std::int32_t>(*start, 0)) + "\">";
      // Set back as if the tag were the short one without the attribute, so that the length test
      // after the content also holds for this item.
      lists_.back().item_start = out.size() - std::string_view("<text:list-item>").size();
    } else {
      out += "<text:list-item>";
    }
    for (const auto& b : item) render_block(b, &item_style);
    // Looked up after the content is written: a table in the item closes and reopens the lists,
    // which turns the item into a header and moves item_start.
    const OpenList& l = lists_.back();
    std::string_view tag = l.header ? "text:list-header" : "text:list-item";
    // The tag name plus two brackets is the length of the opening tag, 14 + 2 = 16 for
    // text:list-item. If nothing follows it, its last character is replaced to close it in place.
    if (out.size() == l.item_start + tag.size() + 2) {
      out.pop_back();
      out += "/>";
    } else {
      out += "</";
      out += tag;
      out += '>';
    }
  }
}

// The first block of the first item decides for the whole list; an empty list or an empty first
// item counts as tight.
static bool loose_list(const std::vector<ast::Blocks>& items) {
  return !items.empty() && !items[0].empty() && !items[0][0].is<ast::Block::Plain>();
}

void Builder::bullet_list(const std::vector<ast::Blocks>& items) {
  out += "<text:list text:style-name=\"List_20_1\">";
  first_paragraph = true;
  // While this entry is on lists_, Divs open no section, and a table outside a note closes and
  // reopens the list around itself.
  lists_.push_back({"List_20_1"});
  list_items(items, loose_list(items) ? "List_20_Bullet" : "List_20_Bullet_20_Tight");
  lists_.pop_back();
  out += "</text:list>";
}

void Builder::ordered_list(const ast::ListAttributes& attrs, const std::vector<ast::Blocks>& items) {
  using S = ast::ListNumberStyle;
  using D = ast::ListNumberDelim;
  std::string name;
  bool plain_style = attrs.style == S::DefaultStyle || attrs.style == S::Decimal;
  bool plain_delim = attrs.delim == D::DefaultDelim || attrs.delim == D::Period;
  // Decimal numbers with a period share one fixed style. Other combinations get a style of their
  // own, L1, L2 and so on, written to list_styles once for each list.
  if (plain_style && plain_delim) {
    name = "Numbering_20_1";
  } else {
    ++list_count;
    name = "L" + std::to_string(list_count);
    std::string_view format = "1";
    switch (attrs.style) {
      case S::LowerRoman: format = "i"; break;
      case S::UpperRoman: format = "I"; break;
      case S::LowerAlpha: format = "a"; break;
      case S::UpperAlpha: format = "A"; break;
      default: break;
    }
    std::string_view suffix = (attrs.delim == D::TwoParens || attrs.delim == D::OneParen) ? ")" : ".";
    list_styles += "<text:list-style style:name=\"" + name + "\">";
    // All ten levels get the same number format and differ in indentation: level 3 starts at 2 *
    // 0.1972 = 0.3944in.
    for (int k = 1; k <= 10; ++k) {
      char indent[32];
      std::snprintf(indent, sizeof indent, "%.4fin", (k - 1) * 0.1972);
      list_styles += "<text:list-level-style-number text:level=\"" + std::to_string(k) +
                     "\" text:style-name=\"Numbering_20_Symbols\" style:num-format=\"";
      list_styles += format;
      list_styles += '"';
      if (attrs.delim == D::TwoParens) list_styles += " style:num-prefix=\"(\"";
      list_styles += " style:num-suffix=\"";
      list_styles += suffix;
      list_styles += "\"><style:list-level-properties text:space-before=\"";
      list_styles += indent;
      list_styles += "\" text:min-label-width=\"0.1965in\" text:min-label-distance=\"0.1in\" />"
                     "</text:list-level-style-number>";
    }
    list_styles += "</text:list-style>";
  }
  std::string escaped;
  escape_attribute(name, escaped);
  out += "<text:list text:style-name=\"" + escaped + "\">";
  first_paragraph = true;
  // A list inside another belongs to the outer list's numbering, which
  // word processors carry on from an earlier list at the same level: after
  // one, even a start of 1 is written.
  bool carries_on = false;
  // Sets the outer list's flag and reads its old value in one step. This must come before the push
  // below, while back() is still the outer list.
  if (!lists_.empty()) carries_on = std::exchange(lists_.back().holds_ordered, true);
  lists_.push_back({escaped});
  list_items(items, loose_list(items) ? "List_20_Number" : "List_20_Number_20_Tight",
             attrs.start != 1 || carries_on ? std::optional<std::int32_t>(attrs.start) : std::nullopt);
  lists_.pop_back();
  out += "</text:list>";
}

void Builder::definition_list(const std::vector<ast::DefinitionItem>& items) {
  if (items.empty()) return;
  bool loose = !items[0].definitions.empty() && !items[0].definitions[0].empty() &&
               !items[0].definitions[0][0].is<ast::Block::Plain>();
  std::string_view term = loose ? "Definition_20_Term" : "Definition_20_Term_20_Tight";
  const std::string definition = loose ? "Definition_20_Definition" : "Definition_20_Definition_20_Tight";
  for (const auto& item : items) {
    out += "<text:p text:style-name=\"";
    out += term;
    out += "\">";
    put_marks(out);
    walk(item.term, 0);
    out += "</text:p>";
    for (const auto& def : item.definitions) {
      std::size_t at = out.size();
      for (const auto& b : def) render_block(b, &definition);
      // A definition that wrote nothing still gets a paragraph, so the term does not stand without
      // one.
      if (out.size() == at) out += "<text:p text:style-name=\"" + definition + "\"></text:p>";
    }
  }
}

void Builder::figure(const ast::Attr& attr, const ast::Caption& caption, const ast::Blocks& blocks) {
  static const std::string kFigure = "FigureWithCaption";
  // The picture's paragraph, or the caption's, holds the bookmark.
  add_mark(attr.identifier);
  for (const auto& b : blocks) render_block(b, &kFigure);
  if (!caption.long_caption.empty()) caption_block("FigureCaption", caption.long_caption);
}

// Flattens the caption to one paragraph, with a line break between the runs that
// collect_caption_runs finds. The style is written unescaped, so callers must pass a fixed name.
void Builder::caption_block(std::string_view style, const ast::Blocks& blocks) {
  std::vector<const ast::Inlines*> runs;
  collect_caption_runs(blocks, runs);
  out += "<text:p text:style-name=\"";
  out += style;
  out += "\">";
  put_marks(out);
  for (std::size_t i = 0; i < runs.size(); ++i) {
    if (i) out += "<text:line-break />";
    walk(*runs[i], 0);
  }
  out += "</text:p>";
}

// A table may not stand in a list item: the open lists are closed around it
// and reopened after it, continuing their numbering, with the rest of the
// item in a list header.
void Builder::close_lists_for_table() {
  // Innermost first. An item already reopened after an earlier table stands in a header, so its
  // closing tag differs.
  for (std::size_t i = lists_.size(); i-- > 0;) {
    out += lists_[i].header ? "</text:list-header>" : "</text:list-item>";
    out += "</text:list>";
  }
}

void Builder::reopen_lists_after_table() {
  for (auto& l : lists_) {
    out += "<text:list text:style-name=\"" + l.style + "\" text:continue-numbering=\"true\">";
    l.item_start = out.size();
    l.header = true;
    out += "<text:list-header>";
  }
}

// A name is the entry's position plus one, so the first key is P1. Entries must not be removed or
// reordered once a name has gone into out.
std::string Builder::generated_para_style(ParaStyleKey key) {
  for (std::size_t i = 0; i < para_styles.size(); ++i)
    if (para_styles[i] == key) return "P" + std::to_string(i + 1);
  para_styles.push_back(key);
  return "P" + std::to_string(para_styles.size());
}

// Notes cannot hold tables in word processors, which drop them: in a note
// the caption and the cells' blocks are written in reading order instead.
void Builder::table_in_note(const ast::Table& t) {
  static const std::string kFootnote = "Footnote";
  if (!t.caption.long_caption.empty()) caption_block("TableCaption", t.caption.long_caption);
  auto rows = [&](const std::vector<ast::Row>& rs) {
    for (const ast::Row& r : rs)
      for (const ast::Cell& c : r.cells)
        for (const ast::Block& b : c.content) render_block(b, &kFootnote);
  };
  rows(t.head.rows);
  for (const ast::TableBody& body : t.bodies) {
    rows(body.head);
    rows(body.body);
  }
  rows(t.foot.rows);
  marks_paragraph(kFootnote);
}

void Builder::table(const ast::Table& t) {
  // The caption's paragraph or the first cell's holds the bookmark.
  add_mark(t.attr.identifier);
  // Returns before table_count goes up, so a table in a note uses no number.
  if (note_depth_ > 0) return table_in_note(t);
  bool in_list = !lists_.empty();
  if (in_list) close_lists_for_table();
  // Cells start with no open lists, so a list in a cell begins at the first level and a table in a
  // cell does not close the lists around this one. The clear is needed because a moved-from
  // container has no promised content.
  auto saved_lists = std::move(lists_);
  lists_.clear();

  if (!t.caption.long_caption.empty()) caption_block("TableCaption", t.caption.long_caption);
  std::uint64_t number = ++table_count;
  std::string name = "Table" + std::to_string(number);
  const std::size_t declared = table_column_count(t);
  // Row spans run on across head, bodies and foot: one placer for the
  // table. Cells past the declared columns, and those that row spans from
  // above push past them, get columns of their own rather than being cut.
  using common::tables::ColumnPlacer;
  ColumnPlacer::Options placement;
  placement.past = ColumnPlacer::Past::Add;
  placement.overlap = ColumnPlacer::Overlap::Wait;
  const std::size_t n = common::tables::grid_columns(t, declared, placement);
  placement.limit = n;
  bool explicit_widths = false;
  for (const auto& c : t.colspecs)
    if (!c.width.is_default) explicit_widths = true;
  // Widths fitted to the page: a default column beside given ones would
  // otherwise get no width at all.
  std::vector<double> widths;
  double sum = 0;
  if (explicit_widths) {
    widths = common::tables::fitted_column_widths(t.colspecs);
    // The sum serves twice: fitted widths of 0.25 and 0.75 give the table a relative width of
    // 100%, and a third column beyond them takes the mean, 0.5.
    for (double w : widths) sum += w;
  }
  table_styles += "<style:style style:name=\"" + name +
                  "\" style:family=\"table\"><style:table-properties table:align=\"center\"";
  if (explicit_widths) table_styles += " style:rel-width=\"" + std::to_string(rounded_percent(sum)) + "%\"";
  table_styles += " /></style:style>";
  std::vector<std::string> letters;
  letters.reserve(n);
  for (std::size_t c = 0; c < n; ++c) {
    letters.push_back(column_letters(c));
    table_styles += "<style:style style:name=\"" + name + "." + letters.back() + "\" style:family=\"table-column\"";
    if (!explicit_widths) {
      table_styles += " />";
      continue;
    }
    // Columns beyond the specifications take the mean width.
    std::uint64_t w = column_width_units(c < widths.size() ? widths[c] : sum / static_cast<double>(widths.size()));
    table_styles += "><style:table-column-properties style:rel-column-width=\"" + std::to_string(w) +
                    "*\" /></style:style>";
  }
  out += "<table:table table:name=\"" + name + "\" table:style-name=\"" + name + "\">";
  for (std::size_t c = 0; c < n; ++c)
    out += "<table:table-column table:style-name=\"" + name + "." + letters[c] + "\" />";
  ColumnPlacer placer(declared, placement);
  if (!t.head.rows.empty()) {
    out += "<table:table-header-rows>";
    table_rows(t.head.rows, true, n, n, t.colspecs, placer);
    out += "</table:table-header-rows>";
  }
  for (const auto& body : t.bodies) {
    // A body's own head rows get heading paragraphs in all n columns too, but keep the cell style
    // of ordinary rows and stay outside the header rows element.
    table_rows(body.head, false, n, n, t.colspecs, placer);
    std::size_t heads = body.row_head_columns > 0 ? static_cast<std::size_t>(body.row_head_columns) : 0;
    table_rows(body.body, false, heads, n, t.colspecs, placer);
  }
  table_rows(t.foot.rows, false, 0, n, t.colspecs, placer);
  out += "</table:table>";

  // Restored first, because reopening writes the new item_start and header into these entries.
  lists_ = std::move(saved_lists);
  if (in_list) reopen_lists_after_table();
}

void Builder::table_rows(const std::vector<ast::Row>& rows, bool head, std::size_t heading_columns, std::size_t n,
                         const std::vector<ast::ColSpec>& colspecs, common::tables::ColumnPlacer& placer) {
  std::string_view cell_style = head ? "TableHeaderRowCell" : "TableRowCell";
  struct Placed {
    std::size_t cell, column, span;
  };
  std::vector<Placed> placed;
  for (const auto& row : rows) {
    if (n == 0) {
      out += "<table:table-row></table:table-row>";
      continue;
    }
    out += "<table:table-row>";
    // Covered columns are left out; the placer stops at the first free
    // column after the row's cells.
    placed.clear();
    // Becomes the first column after the row's last cell or covered run. With four columns and a
    // single cell spanning two it is 2, so columns 2 and 3 are left for the loop at the end of the
    // row.
    std::size_t end = 0;
    placer.place_runs(
        row.cells,
        [&](std::size_t i, std::size_t c, std::size_t s) {
          placed.push_back({i, c, s});
          end = c + s;
        },
        [&](std::size_t c, std::size_t run) { end = c + run; });
    for (const Placed& p : placed) {
      const ast::Cell& cell = row.cells[p.cell];
      const std::size_t c = p.column, s = p.span;
      // The row span comes from the cell, with less than 1 read as 1; the column span is the one
      // the placer granted, which may differ from the cell's own.
      std::uint64_t r = cell.row_span < 1 ? 1 : static_cast<std::uint64_t>(cell.row_span);
      ast::Alignment align = cell.alignment;
      if (align == ast::Alignment::AlignDefault && c < colspecs.size()) align = colspecs[c].alignment;
      bool heading = c < heading_columns;
      // Most cells take one of the two fixed styles: no string of their own.
      static const std::string kHeading = "Table_20_Heading", kContents = "Table_20_Contents";
      std::string generated;
      const std::string* para = heading ? &kHeading : &kContents;
      if (align == ast::Alignment::AlignRight || align == ast::Alignment::AlignCenter) {
        generated = generated_para_style({heading, align == ast::Alignment::AlignRight});
        para = &generated;
      }
      out += "<table:table-cell table:style-name=\"";
      out += cell_style;
      out += "\" office:value-type=\"string\"";
      if (s >= 2) out += " table:number-columns-spanned=\"" + std::to_string(s) + "\"";
      if (r >= 2) out += " table:number-rows-spanned=\"" + std::to_string(r) + "\"";
      out += '>';
      std::size_t at = out.size();
      for (const auto& b : cell.content) render_block(b, para);
      // The table's bookmark stays in its first cell, empty or not.
      marks_paragraph(*para);
      if (out.size() == at) {
        out.pop_back();
        out += "/>";
      } else {
        out += "</table:table-cell>";
      }
    }
    // Every free column of the row gets a cell.
    for (std::size_t c = end; c < n; ++c) {
      if (placer.covered_from_above(c)) continue;
      out += "<table:table-cell table:style-name=\"";
      out += cell_style;
      // Bookmarks are still pending here when no cell before took them, as in a table whose first
      // row has no cells; this filler cell then holds them.
      if (marks_.empty()) {
        out += "\" office:value-type=\"string\" />";
        continue;
      }
      out += "\" office:value-type=\"string\">";
      marks_paragraph(c < heading_columns ? "Table_20_Heading" : "Table_20_Contents");
      out += "</table:table-cell>";
    }
    out += "</table:table-row>";
  }
}

}  // namespace velorin::writers::odt
