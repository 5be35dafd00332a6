// man blocks: paragraphs, lists, displays, tbl tables and the NOTES section.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "core/stack.hpp"
#include "writers/common/line_feeds.hpp"
#include "writers/common/lists.hpp"
#include "writers/common/nesting.hpp"
#include "writers/common/tables.hpp"
#include "writers/common/width.hpp"
#include "writers/man/man.hpp"
#include "writers/math/math.hpp"

namespace velorin::writers::man {
namespace {

using ast::Block;
using K = ast::Block::Kind;

constexpr std::string_view kLineGap = "\n.PD 0\n.P\n.PD\n";

std::string_view trim_line_feeds(std::string_view t) {
  while (!t.empty() && t.back() == '\n') t.remove_suffix(1);
  return t;
}

// A heading or term with no visible text: ".SS" or ".TP" with a blank
// line would take the next line, the body's text, as its own.
std::string not_blank(std::string text) {
  if (text.find_first_not_of(" \t") == std::string::npos) return "\\&";
  return text;
}

// For item k (from 0) the marker of start + k, right-aligned to the widest.
std::vector<std::string> ordered_markers(const ast::ListAttributes& a, std::size_t count) {
  std::vector<std::string> markers;
  markers.reserve(count);
  std::size_t widest = 0;
  for (std::size_t k = 0; k < count; ++k) {
    std::int64_t n = std::min<std::int64_t>(std::int64_t(a.start) + std::int64_t(k), std::numeric_limits<std::int32_t>::max());
    markers.push_back(common::lists::ordered_marker(static_cast<std::int32_t>(n), a.style, a.delim));
    widest = std::max(widest, common::width::display_width(markers.back()));
  }
  for (std::string& m : markers) {
    std::size_t w = common::width::display_width(m);
    if (w < widest) m.insert(0, widest - w, ' ');
  }
  return markers;
}

// The inlines of every Plain and Para of a caption, one after another.
ast::Inlines caption_inlines(const ast::Blocks& caption) {
  ast::Inlines out;
  for (const Block& b : caption) {
    if (!common::lists::is_text_block(b)) continue;
    const ast::Inlines& xs = common::lists::text_block_inlines(b);
    out.insert(out.end(), xs.begin(), xs.end());
  }
  return out;
}

std::string_view alignment_letter(ast::Alignment a) {
  switch (a) {
    case ast::Alignment::AlignRight: return "r";
    case ast::Alignment::AlignCenter: return "c";
    default: return "l";
  }
}

// Whether roff source opens with a request that starts a new paragraph,
// item, section or indented block, and so ends an open item. A line break
// or a font request keeps the item's indent: text after it joins the item.
bool raw_ends_item(std::string_view text) {
  if (text.empty() || (text[0] != '.' && text[0] != '\'')) return false;
  text.remove_prefix(1);
  while (!text.empty() && (text[0] == ' ' || text[0] == '\t')) text.remove_prefix(1);
  std::string_view name = text.substr(0, text.find_first_of(" \t\n"));
  static constexpr std::string_view kEnding[] = {"PP", "LP", "P", "IP", "TP", "TQ", "HP", "SH", "SS", "RS"};
  return std::find(std::begin(kEnding), std::end(kEnding), name) != std::end(kEnding);
}

}  // namespace

void State::end_open_item(std::string& out) {
  if (!pp_pending) return;
  out.append(".PP\n");
  pp_pending = false;
}

// Whether a block written straight under an item's head opens with a
// request that would end the item. Divs are opened by the caller, which
// looks at their blocks one by one.
bool State::opens_with_request(const Block& first) {
  switch (first.kind()) {
    case K::Plain:
    case K::Para:
    case K::CodeBlock:  // its untagged ".IP" keeps the item's indent
    case K::RawBlock:
      return false;
    case K::BulletList: return !first.as<Block::BulletList>().items.empty();
    case K::OrderedList: return !first.as<Block::OrderedList>().items.empty();
    case K::DefinitionList: return !first.as<Block::DefinitionList>().items.empty();
    case K::Figure: {
      // Its blocks are written as a block list, where anything but plain
      // text opens with a request; the caption is plain text after them.
      const auto& f = first.as<Block::Figure>();
      return !std::all_of(f.content.begin(), f.content.end(), [](const Block& b) { return b.is<Block::Plain>(); });
    }
    default: return true;
  }
}

// Whether the block's first line is a request that starts a new paragraph,
// item or indented block. Text, raw roff and the blocks opened into their
// contents (divs, figures, tables inside tables) are looked at as written.
bool State::opens_with_paragraph(const Block& b, bool compact) const {
  switch (b.kind()) {
    case K::Plain:
    case K::RawBlock:
    case K::Div:
    case K::Figure: return false;
    case K::Para: return !compact;
    case K::Table: return !in_table;
    default: return true;
  }
}

void State::blocks(std::string& out, std::span<const Block> bs) {
  const std::span<const Block> one[] = {bs};
  blocks(out, std::span<const std::span<const Block>>(one));
}

void State::blocks(std::string& out, std::span<const std::span<const Block>> runs) {
  core::stack::ensure_writer_stack([&] {
    bool any = false, after_header = false;
    item_open = false;
    for (std::span<const Block> run : runs) {
      for (const Block& b : run) {
        const bool was_open = item_open;
        // Text straight after an item would be set as more of that item:
        // a paragraph request is due before it.
        if (was_open) pp_pending = true;
        const bool was_pending = pp_pending;
        std::size_t before = out.size();
        if (any) out.push_back('\n');
        std::size_t start = out.size();
        if (opens_with_paragraph(b, after_header)) pp_pending = false;  // which ends the item itself
        block(out, b, after_header);
        after_header = b.is<Block::Header>();
        if (out.size() == start) {
          out.resize(before);
          item_open = was_open;
          pp_pending = was_pending;
          continue;
        }
        any = true;
        pp_pending = false;  // ended by the block's request, or written before its text
        switch (b.kind()) {
          case K::BulletList:
          case K::OrderedList:
          case K::DefinitionList:
          case K::CodeBlock:  // an untagged ".IP" paragraph
            item_open = true;
            break;
          case K::Div:
          case K::Figure: break;  // as their last block left it
          default: item_open = false;
        }
      }
    }
  });
}

void State::compact_then_rest(std::string& out, std::span<const Block> bs, std::string_view rest_open) {
  const std::span<const Block> one[] = {bs};
  compact_then_rest(out, std::span<const std::span<const Block>>(one), rest_open);
}

// The first block that prints anything compact, straight under the head;
// the others inside `rest_open` ... ".RE". The blocks come as runs read one
// after another, so that a definition's several bodies are never copied
// into one list. A div is opened into its blocks, so that only its first
// one goes under the head: a paragraph or list later in it would end the
// item.
void State::compact_then_rest(std::string& out, std::span<const std::span<const Block>> runs,
                              std::string_view rest_open) {
  // The runs still to write, the next one last.
  std::vector<std::span<const Block>> pending(runs.rbegin(), runs.rend());
  while (!pending.empty()) {
    std::span<const Block>& run = pending.back();
    if (run.empty()) {
      pending.pop_back();
      continue;
    }
    const Block& b = run.front();
    if (b.is<Block::Div>()) {
      run = run.subspan(1);
      pending.emplace_back(b.as<Block::Div>().content);
      continue;
    }
    // A block that opens with a request (a quote, a list, a paragraph
    // after others...) would end the item and set its text at the outer
    // margin: it goes with the others into the indented block.
    if (opens_with_request(b)) break;
    run = run.subspan(1);
    std::size_t before = out.size();
    out.push_back('\n');
    std::size_t start = out.size();
    block(out, b, true);
    if (out.size() != start) break;
    out.resize(before);  // printed nothing: the next block goes under the head
  }
  std::vector<std::span<const Block>> rest;
  rest.reserve(pending.size());
  for (auto r = pending.rbegin(); r != pending.rend(); ++r)
    if (!r->empty()) rest.push_back(*r);
  if (!rest.empty()) {
    out.append(rest_open);
    blocks(out, rest);
    out.append("\n.RE");
  }
}

void State::list_item(std::string& out, std::string_view marker, bool quoted, int indent, const ast::Blocks& bs) {
  out.append(".IP ");
  if (quoted) out.push_back('"');
  out.append(marker);
  if (quoted) out.push_back('"');
  out.push_back(' ');
  out.append(std::to_string(visible_width(marker) + 1));
  compact_then_rest(out, bs, "\n.RS " + std::to_string(indent) + "\n");
}

void State::block(std::string& out, const Block& b, bool compact) {
  switch (b.kind()) {
    case K::Plain: {
      std::string text = fill(fragments(b.as<Block::Plain>().content, {}), columns, true, wrap);
      if (!text.empty()) end_open_item(out);
      out.append(text);
      return;
    }
    case K::Para: {
      std::string text = fill(fragments(b.as<Block::Para>().content, {}), columns, true, wrap);
      if (!compact) out.append(text.empty() ? ".PP" : ".PP\n");
      else if (!text.empty()) end_open_item(out);
      out.append(text);
      return;
    }
    case K::LineBlock: {
      out.append(".PP\n");
      const auto& lines = b.as<Block::LineBlock>().lines;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out.append(kLineGap);
        out.append(inline_run(lines[i]));
      }
      return;
    }
    case K::CodeBlock: {
      std::string_view code = b.as<Block::CodeBlock>().text;
      // groff refuses a carriage return and most other line ends as input
      // (and drops them, gluing the lines): each is written as a line feed.
      const std::string line_ends = common::line_feeds::as_line_feeds(code);
      code = line_ends;
      // groff sets tab stops every half inch (five columns on a terminal)
      // from the indentation: a tab is written as the spaces that reach
      // the code's own stops, every eight columns.
      std::string expanded;
      if (code.find('\t') != std::string_view::npos) {
        expanded = common::tables::code_for_cell(code, 8);
        code = expanded;
      }
      out.append(".IP\n.EX");
      if (!code.empty()) {
        code = trim_line_feeds(code);
        std::size_t start = 0;
        while (true) {
          std::size_t nl = code.find('\n', start);
          out.push_back('\n');
          out.append(escape_line_start(escape_text(code.substr(start, nl == std::string_view::npos ? nl : nl - start))));
          if (nl == std::string_view::npos) break;
          start = nl + 1;
        }
      }
      out.append("\n.EE");
      return;
    }
    case K::RawBlock: {
      const auto& r = b.as<Block::RawBlock>();
      if (r.format != "man") return;
      std::string_view text = trim_line_feeds(r.text);
      if (text.empty()) return;
      if (raw_ends_item(text)) pp_pending = false;
      else end_open_item(out);
      out.append(text);
      return;
    }
    case K::BlockQuote:
      out.append(".RS\n");
      blocks(out, b.as<Block::BlockQuote>().content);
      out.append("\n.RE");
      return;
    case K::OrderedList: {
      const auto& l = b.as<Block::OrderedList>();
      std::vector<std::string> markers = ordered_markers(l.attrs, l.items.size());
      for (std::size_t i = 0; i < l.items.size(); ++i) {
        if (i) out.push_back('\n');
        list_item(out, markers[i], true, 4, l.items[i]);
      }
      return;
    }
    case K::BulletList: {
      const auto& items = b.as<Block::BulletList>().items;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out.push_back('\n');
        list_item(out, "\\(bu", false, 2, items[i]);
      }
      return;
    }
    case K::DefinitionList: {
      const auto& items = b.as<Block::DefinitionList>().items;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out.push_back('\n');
        out.append(".TP\n");
        out.append(not_blank(inline_run(items[i].term, true)));
        const auto& defs = items[i].definitions;
        std::vector<std::span<const Block>> runs(defs.begin(), defs.end());
        compact_then_rest(out, runs, "\n.RS\n");
      }
      return;
    }
    case K::Header: {
      const auto& h = b.as<Block::Header>();
      out.append(h.level <= 1 ? ".SH " : ".SS ");
      // The title is set in bold: code or emphasis in it returns to bold.
      out.append(not_blank(inline_run(h.content, true, Font{true, false, true})));
      return;
    }
    case K::HorizontalRule: out.append(".PP\n   *   *   *   *   *"); return;
    case K::Table: return table(out, *b.as<Block::Table>().table);
    case K::Figure: {
      const auto& f = b.as<Block::Figure>();
      std::size_t start = out.size();
      blocks(out, f.content);
      const bool open = item_open;
      std::string caption = fill_inlines(caption_inlines(f.caption->long_caption));
      item_open = open;
      if (!caption.empty()) {
        if (out.size() != start) out.push_back('\n');
        if (open) pp_pending = true;
        end_open_item(out);
        out.append(caption);
        item_open = false;
      }
      return;
    }
    case K::Div: blocks(out, b.as<Block::Div>().content); return;
  }
}

void State::table(std::string& out, const ast::Table& t) {
  if (in_table) {
    std::vector<std::span<const Block>> runs;
    common::TableNesting::for_each_part(t, [&](const ast::Blocks& bs) { runs.emplace_back(bs); });
    blocks(out, runs);
    return;
  }
  struct Restore {
    bool& flag;
    ~Restore() { flag = false; }
  } restore{in_table};
  in_table = true;
  out.append(".PP\n");
  std::string caption;
  for (const Block& b : t.caption.long_caption) {
    if (!common::lists::is_text_block(b)) continue;
    if (!caption.empty()) caption.append(kLineGap);
    caption.append(fill(fragments(common::lists::text_block_inlines(b), {}), columns, false, wrap));
  }
  if (!caption.empty()) {
    out.append(caption);
    out.push_back('\n');
  }
  out.append(".TS\ntab(@);\n");
  bool all_default = std::all_of(t.colspecs.begin(), t.colspecs.end(),
                                 [](const ast::ColSpec& c) { return c.width.is_default; });
  // A row whose cells run past the declared columns gets columns of its
  // own: tbl drops data entries beyond the format.
  const std::size_t format_columns = common::tables::grid_columns(t, t.colspecs.size(), true);
  const ast::ColSpec extra{};
  for (std::size_t i = 0; i < format_columns; ++i) {
    if (i) out.push_back(' ');
    const ast::ColSpec& c = i < t.colspecs.size() ? t.colspecs[i] : extra;
    out.append(alignment_letter(c.alignment));
    if (all_default) continue;
    if (c.width.is_default) {
      out.append("w(0.0n)");
    } else {
      char buf[512];
      int len = std::snprintf(buf, sizeof buf, "%.1f", c.width.value * 70);
      out.append("w(");
      out.append(len > 0 && static_cast<std::size_t>(len) < sizeof buf ? std::string_view(buf, len) : "0.0");
      out.append("n)");
    }
  }
  out.append(".\n");

  common::tables::RowSpanGrid grid(t.colspecs.size());
  auto row = [&](const ast::Row& r) {
    std::vector<common::tables::GridSlot> slots = grid.place_slots(r.cells);
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (i) out.push_back('@');
      out.append("T{\n");
      if (slots[i].is_placed()) {
        const ast::Cell& c = *slots[i].cell;
        std::size_t start = out.size();
        if (c.content.size() == 1 && common::lists::is_text_block(c.content[0])) {
          const ast::Inlines& xs = common::lists::text_block_inlines(c.content[0]);
          if (!xs.empty() && xs.front().is<ast::Inline::Space>()) out.append("\\ ");
        }
        std::size_t text_start = out.size();
        blocks(out, c.content);
        if (out.size() == text_start) out.resize(start);
        else out.push_back('\n');
      }
      out.append("T}");
    }
    out.push_back('\n');
  };
  const auto& head = t.head.rows;
  if (!head.empty()) {
    row(head.front());
    out.append("_\n");
    for (std::size_t i = 1; i < head.size(); ++i) row(head[i]);
  }
  for (const ast::TableBody& b : t.bodies) {
    for (const ast::Row& r : b.head) row(r);
    for (const ast::Row& r : b.body) row(r);
  }
  for (const ast::Row& r : t.foot.rows) row(r);
  out.append(".TE");
}

std::string render_body(const ast::Document& document, const core::WriterOptions& options, MathToInlines math) {
  State st;
  st.columns = options.columns_or_default();
  st.wrap = options.wrap;
  st.math = math;
  std::string body;
  st.blocks(body, document.blocks);
  if (!st.notes.empty()) {
    if (!body.empty()) body.push_back('\n');
    body.append(".SH NOTES");
    for (std::size_t n = 0; n < st.notes.size(); ++n) {
      body.append("\n.SS [" + std::to_string(n + 1) + "]");
      if (!st.notes[n].empty()) {
        body.push_back('\n');
        body.append(st.notes[n]);
      }
    }
  }
  core::trim_trailing_line_feeds(body);
  return body;
}

core::Result<std::string> ManWriter::write(const ast::Document& document, const core::WriterOptions& options) const {
  return render_body(document, options, &math::to_inlines);
}

std::optional<std::string_view> ManWriter::default_template() const {
  // The first line asks man to run tbl, which the tables need.
  static constexpr std::string_view kTemplate =
      "'\\\" t\n"
      ".\\\" Automatically generated by velorin\n"
      ".TH \"$title$\" \"$section$\" \"$date$\" \"$footer$\"\n"
      "$body$\n"
      "$if(author)$\n"
      ".SH AUTHORS\n"
      "$for(author)$$author$$sep$; $endfor$.\n"
      "$endif$\n";
  return kTemplate;
}

}  // namespace velorin::writers::man
