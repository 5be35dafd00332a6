// The body: context, paragraph properties, top-level blocks, nested flows,
// display-math splits and heading bookmarks.
#include <limits>
#include <span>

#include "ast/plain.hpp"
#include "ast/unicode.hpp"
#include "core/media.hpp"
#include "core/stack.hpp"
#include "writers/docx/docx.hpp"
#include "writers/math/math.hpp"

namespace velorin::writers::docx::document {

using ast::Block;
using ast::Inline;

Ctx::Ctx() : omml(&math::omml::to_omml) {}

std::uint32_t Ctx::take_rel_id() {
  const std::uint32_t id = next_rel_id;
  if (next_rel_id != std::numeric_limits<std::uint32_t>::max()) ++next_rel_id;
  return id;
}

std::uint32_t Ctx::hyperlink_rel(std::string_view url) {
  ++relationship_uses;
  auto it = hyperlinks.find(std::string(url));
  if (it != hyperlinks.end()) return it->second;
  const std::uint32_t id = take_rel_id();
  hyperlinks.emplace(std::string(url), id);
  return id;
}

void Ctx::name_style(std::string_view name) {
  using core::container::xml::escape_attribute;
  std::string id, escaped;
  escape_attribute(style_id(name), id);
  escape_attribute(name, escaped);
  if (id != escaped) style_names.try_emplace(std::move(id), std::move(escaped));
}

// ------------------------------------------------------------ text helpers

std::string style_id(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    const std::size_t start = i;
    const char32_t c = unicode::decode_utf8(name, i);
    if (!unicode::is_white_space(c)) out.append(name.substr(start, i - start));
  }
  return out;
}

std::string clean_bookmark_name(std::string_view name) {
  bool keep = !name.empty();
  if (keep) {
    std::size_t i = 0;
    const char32_t first = unicode::decode_utf8(name, i);
    keep = (first < 0x80 && ((first >= 'a' && first <= 'z') || (first >= 'A' && first <= 'Z'))) ||
           (first >= 0xAA && unicode::is_alphabetic(first));
    std::size_t count = 1;
    while (keep && i < name.size()) {
      unicode::decode_utf8(name, i);
      keep = ++count <= 40;
    }
  }
  if (keep) return std::string(name);
  return "X" + core::media::sha1::hex(name).substr(1);
}

std::string heading_style(std::int32_t level) {
  const std::int32_t l = level < 2 ? 1 : level > 8 ? 9 : level;
  return "Heading" + std::to_string(l);
}

ast::Inlines meta_inlines(const ast::MetaValue& value) {
  using V = ast::MetaValue;
  if (value.is<V::MetaMap>()) return {};
  if (auto* l = value.get_if<V::MetaList>()) {
    ast::Inlines out;
    for (const auto& item : l->items) {
      if (!out.empty()) out.push_back(Inline::str(", "));
      ast::Inlines part = meta_inlines(item);
      for (auto& in : part) out.push_back(std::move(in));
    }
    return out;
  }
  if (auto* b = value.get_if<V::MetaBool>()) return {Inline::str(b->value ? "true" : "false")};
  if (auto* s = value.get_if<V::MetaString>()) return {Inline::str(s->text)};
  if (auto* i = value.get_if<V::MetaInlines>()) return i->content;
  if (auto* bl = value.get_if<V::MetaBlocks>()) {
    if (bl->content.size() != 1) return {};
    if (auto* p = bl->content.front().get_if<Block::Plain>()) return p->content;
    if (auto* p = bl->content.front().get_if<Block::Para>()) return p->content;
  }
  return {};
}

std::string blocks_plain_text(const ast::Blocks& blocks) {
  std::string out;
  for (const Block& b : blocks) {
    if (auto* p = b.get_if<Block::Plain>()) ast::push_plain_text(p->content, out);
    else if (auto* p = b.get_if<Block::Para>()) ast::push_plain_text(p->content, out);
    else if (auto* h = b.get_if<Block::Header>()) ast::push_plain_text(h->content, out);
    else if (auto* lb = b.get_if<Block::LineBlock>()) {
      for (const auto& line : lb->lines) ast::push_plain_text(line, out);
    } else if (auto* q = b.get_if<Block::BlockQuote>()) out += blocks_plain_text(q->content);
    else if (auto* f = b.get_if<Block::Figure>()) out += blocks_plain_text(f->content);
    else if (auto* d = b.get_if<Block::Div>()) out += blocks_plain_text(d->content);
  }
  return out;
}

// ------------------------------------------------------------ paragraphs

Element paragraph_props(OptStyle style, Numbering num, OptStyle align) {
  Element p("w:pPr");
  if (style) p.push(Element("w:pStyle").attr("w:val", style_id(*style)));
  if (num)
    p.push(Element("w:numPr")
               .child(Element("w:ilvl").attr("w:val", std::to_string(num->second)))
               .child(Element("w:numId").attr("w:val", std::to_string(num->first))));
  if (align) p.push(Element("w:jc").attr("w:val", std::string(*align)));
  return p;
}

Element styled_paragraph(OptStyle style, Numbering num, OptStyle align, const ast::Inlines& inlines, Ctx& ctx,
                         std::string_view mark) {
  Element p("w:p");
  p.push(paragraph_props(style, num, align));
  auto id = open_bookmark(mark, p, ctx);
  runs::render_runs(inlines, runs::RunProps{}, ctx, p);
  close_bookmark(id, p, ctx);
  return p;
}

Element paragraph(OptStyle style, const ast::Inlines& inlines, Ctx& ctx) {
  return styled_paragraph(style, std::nullopt, std::nullopt, inlines, ctx);
}

namespace {

const char* body_style(const Ctx& ctx) { return ctx.after_paragraph ? "BodyText" : "FirstParagraph"; }

bool is_blank(const Inline& in) { return in.is<Inline::Space>() || in.is<Inline::SoftBreak>(); }

// The Office Math of every display formula that converts, by position; empty
// when none does.
std::vector<std::optional<std::string>> converted_display_math(const ast::Inlines& inlines, Ctx& ctx) {
  std::vector<std::optional<std::string>> out;
  bool any = false;
  for (std::size_t i = 0; i < inlines.size(); ++i) {
    auto* m = inlines[i].get_if<Inline::Math>();
    if (!m || m->type != ast::MathType::DisplayMath) continue;
    auto markup = ctx.omml(m->text, true);
    if (!markup) continue;
    if (out.empty()) out.resize(inlines.size());
    out[i] = std::move(markup);
    any = true;
  }
  if (!any) out.clear();
  return out;
}

// The inlines of [begin, end) without leading and trailing blanks.
std::span<const Inline> trimmed(const ast::Inlines& inlines, std::size_t begin, std::size_t end) {
  while (begin < end && is_blank(inlines[begin])) ++begin;
  while (end > begin && is_blank(inlines[end - 1])) --end;
  return std::span<const Inline>(inlines.data() + begin, end - begin);
}

// Paragraphs of the text between converted formulas and of the formulas
// themselves; `style` null means the BodyText/FirstParagraph rule.
bool split_display(const ast::Inlines& inlines, const std::vector<std::optional<std::string>>& math, OptStyle style,
                   OptStyle align, Ctx& ctx, OpenElement& parent) {
  bool wrote = false;
  std::size_t start = 0;
  auto flush = [&](std::size_t end) {
    auto seg = trimmed(inlines, start, end);
    if (!seg.empty()) {
      Element p("w:p");
      p.push(paragraph_props(style ? style : OptStyle(body_style(ctx)), std::nullopt, align));
      runs::render_run_span(seg, runs::RunProps{}, ctx, p);
      parent.push(std::move(p));
      if (!style) ctx.after_paragraph = true;
      wrote = true;
    }
  };
  for (std::size_t i = 0; i < inlines.size(); ++i) {
    if (!math[i]) continue;
    flush(i);
    start = i + 1;
    Element p("w:p");
    p.push(paragraph_props(style ? style : OptStyle(body_style(ctx)), std::nullopt, align));
    p.push_raw(*math[i]);
    parent.push(std::move(p));
    if (!style) ctx.after_paragraph = false;
    wrote = true;
  }
  flush(inlines.size());
  return wrote;
}

const ast::Text* custom_style(const ast::Attr& attr) {
  for (const auto& [k, v] : attr.attributes)
    if (k == "custom-style") return &v;
  return nullptr;
}

// The style a Div gives its children, or nothing when it gives none.
std::optional<std::string> div_style(const ast::Attr& attr, Ctx& ctx) {
  const ast::Text* cs = custom_style(attr);
  if (cs && !cs->empty()) {
    ctx.name_style(cs->view());
    return std::string(cs->view());
  }
  if (attr.identifier == "refs") return std::string("Bibliography");
  return std::nullopt;
}

const FlowStyles& quote_styles() {
  static const FlowStyles s{"BlockText", "BlockText", std::string("BlockText")};
  return s;
}

// Raw Office markup goes in as it is; other formats are dropped. Bookmark
// ends held back for the paragraph after a note's table get one of their own
// before it: markup is never searched for a place to put them.
void raw_block(const Block::RawBlock& rb, OpenElement& parent, Ctx& ctx) {
  if (rb.format != "openxml") return;
  if (&parent == ctx.note_flow && after_table(parent, ctx)) {
    auto& ends = ctx.note_ends;
    const auto held = ends.begin() + static_cast<std::ptrdiff_t>(ctx.table_end->held_ends);
    if (held != ends.end()) {
      parent.push(note_ends_paragraph(std::span(held, ends.end()), ctx));
      ends.erase(held, ends.end());
    }
  }
  const std::string_view text = rb.text.view();
  const RawBlocks blocks = raw_blocks(text);
  // Markup opening with a table would join a table before it.
  if (blocks.opens_table) open_table(parent, ctx);
  // Markup that may write no block (bookmarks, a comment, an alternative
  // showing nothing) leaves a table before it the last block, and markup
  // ending in a table makes one the last: a table next would join it.
  const bool keeps_table = after_table(parent, ctx) && !blocks.written;
  parent.push_raw(text);
  if (blocks.ends_table) close_table(parent, ctx);
  else if (keeps_table) ++ctx.table_end->size;
  if (!blocks.written) count_mark(parent, ctx);
}

bool wants_paragraph(const ast::Inlines& inlines, const Ctx& ctx) { return !inlines.empty() || ctx.empty_paragraphs; }

// The blocks written alike at the top and inside quotes, cells and notes;
// false for the others.
bool render_shared(const Block& block, OpenElement& parent, Ctx& ctx) {
  switch (block.kind()) {
    case Block::Kind::RawBlock:
      raw_block(block.as<Block::RawBlock>(), parent, ctx);
      return true;
    case Block::Kind::BlockQuote:
      render_flow_blocks(block.as<Block::BlockQuote>().content, parent, ctx, quote_styles());
      return true;
    case Block::Kind::DefinitionList:
      lists::render_definition_list(block.as<Block::DefinitionList>(), parent, ctx);
      return true;
    case Block::Kind::HorizontalRule:
      parent.push(runs::horizontal_rule());
      return true;
    case Block::Kind::Table:
      render_table(*block.as<Block::Table>().table, parent, ctx, std::nullopt);
      return true;
    case Block::Kind::Figure:
      render_figure(block.as<Block::Figure>(), parent, ctx);
      return true;
    default:
      return false;
  }
}

void render_top_impl(const Block& block, OpenElement& parent, Ctx& ctx, OptStyle style) {
  keep_tables_apart(block, parent, ctx);
  if (render_shared(block, parent, ctx)) {
    // Raw markup leaves the choice of the next paragraph's style as it was.
    if (!block.is<Block::RawBlock>()) ctx.after_paragraph = false;
    return;
  }
  switch (block.kind()) {
    case Block::Kind::Plain:
    case Block::Kind::Para: {
      const ast::Inlines& inl =
          block.is<Block::Plain>() ? block.as<Block::Plain>().content : block.as<Block::Para>().content;
      if (style) {
        if (!wants_paragraph(inl, ctx)) return;
        parent.push(paragraph(style, inl, ctx));
        ctx.after_paragraph = true;
        return;
      }
      auto math = converted_display_math(inl, ctx);
      if (!math.empty()) {
        split_display(inl, math, std::nullopt, std::nullopt, ctx, parent);
        return;
      }
      if (!wants_paragraph(inl, ctx)) return;
      parent.push(paragraph(OptStyle(body_style(ctx)), inl, ctx));
      ctx.after_paragraph = true;
      return;
    }
    case Block::Kind::LineBlock:
      parent.push(runs::line_block_paragraph(style ? *style : body_style(ctx), block.as<Block::LineBlock>().lines, ctx));
      ctx.after_paragraph = true;
      return;
    case Block::Kind::CodeBlock: {
      const auto& cb = block.as<Block::CodeBlock>();
      bookmarked_code(cb, std::nullopt, parent, ctx);
      ctx.after_paragraph = false;
      return;
    }
    case Block::Kind::OrderedList:
      lists::render_ordered_items(block.as<Block::OrderedList>(), parent, ctx, 0, style);
      ctx.after_paragraph = false;
      return;
    case Block::Kind::BulletList:
      lists::render_bullet_list(block.as<Block::BulletList>().items, parent, ctx, 0, style);
      ctx.after_paragraph = false;
      return;
    case Block::Kind::Header: {
      const auto& h = block.as<Block::Header>();
      close_bookmarks(parent, ctx, h.level);
      if (h.attr->identifier.empty()) {
        parent.push(paragraph(heading_style(h.level), h.content, ctx));
      } else if (after_table(parent, ctx)) {
        // LibreOffice loses a bookmark that starts right after a table and
        // runs past the next paragraph: here it marks the heading alone.
        parent.push(
            styled_paragraph(heading_style(h.level), std::nullopt, std::nullopt, h.content, ctx, h.attr->identifier));
      } else {
        // The heading's bookmark runs on to the end of its section.
        if (auto id = open_bookmark(h.attr->identifier, parent, ctx)) ctx.bookmarks.push_back({h.level, *id});
        parent.push(paragraph(heading_style(h.level), h.content, ctx));
      }
      ctx.after_paragraph = false;
      return;
    }
    case Block::Kind::Div: {
      const auto& d = block.as<Block::Div>();
      auto id = open_bookmark(d.attr->identifier, parent, ctx);
      if (after_table(parent, ctx)) {
        // Right after a table only a bookmark ending by the next paragraph
        // survives LibreOffice: the Div's marks its start.
        close_bookmark(id, parent, ctx);
        id.reset();
      }
      std::optional<std::string> chosen = div_style(*d.attr, ctx);
      if (!chosen && style) chosen = std::string(*style);
      for (const Block& child : d.content) {
        render_top_block(child, parent, ctx, chosen ? OptStyle(*chosen) : std::nullopt);
      }
      close_bookmark(id, parent, ctx);
      return;
    }
    default:
      return;
  }
}

void render_flow_impl(const Block& block, OpenElement& parent, Ctx& ctx, const FlowStyles& s) {
  keep_tables_apart(block, parent, ctx);
  if (render_shared(block, parent, ctx)) return;
  switch (block.kind()) {
    case Block::Kind::Plain: {
      const auto& inl = block.as<Block::Plain>().content;
      if (wants_paragraph(inl, ctx)) parent.push(paragraph(s.plain, inl, ctx));
      return;
    }
    case Block::Kind::Para: {
      const auto& inl = block.as<Block::Para>().content;
      auto math = converted_display_math(inl, ctx);
      if (!math.empty()) {
        split_display(inl, math, OptStyle(s.paragraph), std::nullopt, ctx, parent);
        return;
      }
      if (wants_paragraph(inl, ctx)) parent.push(paragraph(s.paragraph, inl, ctx));
      return;
    }
    case Block::Kind::LineBlock:
      parent.push(runs::line_block_paragraph(s.paragraph, block.as<Block::LineBlock>().lines, ctx));
      return;
    case Block::Kind::CodeBlock: {
      const auto& cb = block.as<Block::CodeBlock>();
      bookmarked_code(cb, std::nullopt, parent, ctx);
      return;
    }
    case Block::Kind::OrderedList:
      lists::render_ordered_items(block.as<Block::OrderedList>(), parent, ctx, 0,
                                  s.list ? OptStyle(*s.list) : std::nullopt);
      return;
    case Block::Kind::BulletList:
      lists::render_bullet_list(block.as<Block::BulletList>().items, parent, ctx, 0,
                                s.list ? OptStyle(*s.list) : std::nullopt);
      return;
    case Block::Kind::Header: {
      const auto& h = block.as<Block::Header>();
      parent.push(styled_paragraph(heading_style(h.level), std::nullopt, std::nullopt, h.content, ctx,
                                   h.attr->identifier));
      return;
    }
    case Block::Kind::Div: {
      const auto& d = block.as<Block::Div>();
      // Links reach a Div in a cell, quote or note by its bookmark too.
      auto id = open_bookmark(d.attr->identifier, parent, ctx);
      const std::size_t before = parent.size();
      if (auto chosen = div_style(*d.attr, ctx)) {
        const FlowStyles inner{*chosen, *chosen, *chosen};
        render_flow_blocks(d.content, parent, ctx, inner);
      } else {
        render_flow_blocks(d.content, parent, ctx, s);
      }
      // The bookmark's end would otherwise hide from a cell that its last
      // block is no paragraph (or that it holds none), and word processors
      // drop such a cell. In a note the end goes into a paragraph after a
      // table anyway (see close_bookmark).
      if (id && parent.size() == before) {
        parent.push(closing_paragraph(parent, ctx));
      } else if (id && after_table(parent, ctx) && &parent != ctx.note_flow) {
        parent.push(closing_paragraph(parent, ctx));
      }
      close_bookmark(id, parent, ctx);
      return;
    }
    default:
      return;
  }
}

}  // namespace

bool styled_flow_with_display(std::string_view style, OptStyle align, const ast::Inlines& inlines, Ctx& ctx,
                              OpenElement& parent) {
  auto math = converted_display_math(inlines, ctx);
  if (math.empty()) math.resize(inlines.size());
  return split_display(inlines, math, OptStyle(style), align, ctx, parent);
}

bool has_display_math(const ast::Inlines& inlines, Ctx& ctx) { return !converted_display_math(inlines, ctx).empty(); }

void render_top_block(const Block& block, OpenElement& parent, Ctx& ctx, OptStyle style) {
  core::stack::ensure_writer_stack([&] { render_top_impl(block, parent, ctx, style); });
}

void render_flow(const Block& block, OpenElement& parent, Ctx& ctx, const FlowStyles& styles) {
  core::stack::ensure_writer_stack([&] { render_flow_impl(block, parent, ctx, styles); });
}

void render_flow_blocks(const ast::Blocks& blocks, OpenElement& parent, Ctx& ctx, const FlowStyles& styles) {
  for (const Block& b : blocks) {
    render_flow(b, parent, ctx, styles);
  }
}

// ------------------------------------------------------------ bookmarks

namespace {

Element bookmark_end(std::uint32_t id) { return Element("w:bookmarkEnd").attr("w:id", std::to_string(id)); }

// A bookmark written right after a table leaves it the last block.
void keep_table_end(const OpenElement& parent, Ctx& ctx) {
  if (after_table(parent, ctx)) ++ctx.table_end->size;
  count_mark(parent, ctx);
}
void keep_table_end(const Element&, Ctx&) {}

template <class Parent>
std::optional<std::uint32_t> open_bookmark_in(std::string_view name, Parent& parent, Ctx& ctx) {
  if (name.empty()) return std::nullopt;
  // A repeated identifier keeps the place it first marked: a second bookmark
  // of the same name would be renamed by word processors or take the links.
  std::string clean = clean_bookmark_name(name);
  if (!ctx.bookmark_names.insert(clean).second) return std::nullopt;
  const std::uint32_t id = ctx.next_bookmark_id++;
  keep_table_end(parent, ctx);
  parent.push(Element("w:bookmarkStart").attr("w:id", std::to_string(id)).attr("w:name", std::move(clean)));
  return id;
}

template <class Parent>
void close_bookmark_in(std::optional<std::uint32_t> id, Parent& parent, Ctx& ctx) {
  if (!id) return;
  keep_table_end(parent, ctx);
  parent.push(bookmark_end(*id));
}

}  // namespace

std::optional<std::uint32_t> open_bookmark(std::string_view name, OpenElement& parent, Ctx& ctx) {
  return open_bookmark_in(name, parent, ctx);
}

std::optional<std::uint32_t> open_bookmark(std::string_view name, Element& parent, Ctx& ctx) {
  return open_bookmark_in(name, parent, ctx);
}

void close_bookmark(std::optional<std::uint32_t> id, OpenElement& parent, Ctx& ctx) {
  if (id && &parent == ctx.note_flow && ctx.note_text && after_table(parent, ctx)) {
    // LibreOffice holds a note's table in a frame and renames a bookmark
    // ending beside it; one ending in the next paragraph keeps its name.
    // That paragraph is not written yet (the note's closing one when the
    // table ends the note): the end waits for it.
    ctx.note_ends.emplace_back(ctx.note_text->size(), *id);
    return;
  }
  close_bookmark_in(id, parent, ctx);
}

void close_bookmark(std::optional<std::uint32_t> id, Element& parent, Ctx& ctx) { close_bookmark_in(id, parent, ctx); }

void count_mark(const OpenElement& flow, Ctx& ctx) {
  if (&flow == ctx.marks.flow) ++ctx.marks.count;
}

bool after_table(const OpenElement& flow, const Ctx& ctx) {
  return ctx.table_end && ctx.table_end->flow == &flow && ctx.table_end->size == flow.size();
}

void open_table(OpenElement& parent, Ctx& ctx) {
  // Word processors join two tables with no paragraph between into one.
  if (after_table(parent, ctx)) parent.push(closing_paragraph(parent, ctx));
}

void close_table(OpenElement& parent, Ctx& ctx) {
  ctx.table_end = Ctx::TableEnd{&parent, parent.size(), ctx.note_ends.size()};
}

namespace {

// Whether blocks write nothing (empty paragraphs that are left out).
bool writes_nothing(const ast::Blocks& blocks, const Ctx& ctx) {
  if (ctx.empty_paragraphs) return blocks.empty();
  for (const Block& b : blocks) {
    const ast::Inlines* inl = b.is<Block::Plain>() ? &b.as<Block::Plain>().content
                              : b.is<Block::Para>() ? &b.as<Block::Para>().content
                                                    : nullptr;
    if (!inl || !inl->empty()) return false;
  }
  return true;
}

// The first block a block writes is a table: an uncaptioned table, a figure
// held in a table (all but a lone picture), or a Div whose first block is
// one. A Div's first child is asked next, and gets the Div's answer.
bool leads_with_table(const Block& block, Ctx& ctx) {
  const Block* b = &block;
  bool table = ctx.table_lead.table;
  if (b != ctx.table_lead.next) {
    while (b->is<Block::Div>() && !b->as<Block::Div>().content.empty()) b = &b->as<Block::Div>().content.front();
    if (auto* t = b->get_if<Block::Table>()) table = writes_nothing(t->table->caption.long_caption, ctx);
    else if (auto* f = b->get_if<Block::Figure>()) {
      const Inline::Image* image = lone_image(f->content);
      table = !image || !image_drawable(*image, ctx);
    }
    else table = false;
  }
  const auto* d = block.get_if<Block::Div>();
  ctx.table_lead = {d && !d->content.empty() ? &d->content.front() : nullptr, table};
  return table;
}

}  // namespace

void keep_tables_apart(const Block& block, OpenElement& parent, Ctx& ctx) {
  // The paragraph open_table would write goes before the bookmarks of the
  // block (and of the Divs around its table): written after them, it would
  // leave them on the table before.
  if (after_table(parent, ctx) && leads_with_table(block, ctx)) parent.push(closing_paragraph(parent, ctx));
}

Element closing_paragraph(const OpenElement& flow, const Ctx& ctx) {
  Element p("w:p");
  if (&flow == ctx.note_flow) p.push(paragraph_props(OptStyle("FootnoteText"), std::nullopt, std::nullopt));
  return p;
}

void close_flow(OpenElement& flow, Ctx& ctx) {
  // A cell or a note ends with a paragraph, as word processors write them:
  // they reject a cell ending in a table, or read its neighbour into it.
  if (after_table(flow, ctx)) flow.push(closing_paragraph(flow, ctx));
  if (ctx.table_end && ctx.table_end->flow == &flow) ctx.table_end.reset();
  flow.close();
}

Element note_ends_paragraph(std::span<const Ctx::NoteEnd> ends, const Ctx& ctx) {
  Element p = closing_paragraph(*ctx.note_flow, ctx);
  for (const auto& end : ends) p.push(bookmark_end(end.second));
  return p;
}

std::string with_note_ends(std::string_view text, Ctx& ctx) {
  // Only tags the writer wrote itself are read here, whose attribute values
  // hold no ">" (escaped): raw markup after a table got the ends before it
  // (see raw_block), and the next block is a paragraph or ends the note.
  const auto& ends = ctx.note_ends;
  std::string out;
  out.reserve(text.size() + ends.size() * 32);
  std::size_t pos = 0;
  std::size_t k = 0;
  auto starts = [&](std::string_view tag) { return text.substr(pos, tag.size()) == tag; };
  auto tag_end = [&] {
    const std::size_t gt = text.find('>', pos);
    return gt == std::string_view::npos ? text.size() : gt + 1;
  };
  while (k < ends.size()) {
    out.append(text.substr(pos, ends[k].first - pos));
    pos = ends[k].first;
    const std::size_t first = k;
    auto take = [&] {
      while (k < ends.size() && ends[k].first <= pos) ++k;
    };
    take();
    // Bookmarks written after the table stay beside it, as they were.
    while (starts("<w:bookmarkStart ") || starts("<w:bookmarkEnd ")) {
      const std::size_t next = tag_end();
      out.append(text.substr(pos, next - pos));
      pos = next;
      take();
    }
    const std::span<const Ctx::NoteEnd> marks(ends.data() + first, k - first);
    if (!(starts("<w:p>") || starts("<w:p ") || starts("<w:p/>"))) {
      // Nothing else follows a table in a note; should it, the ends get a
      // paragraph of their own.
      note_ends_paragraph(marks, ctx).render_into(out);
      continue;
    }
    std::string inner;
    for (const auto& mark : marks) bookmark_end(mark.second).render_into(inner);
    std::size_t next = tag_end();
    std::string_view open = text.substr(pos, next - pos);
    pos = next;
    if (open.ends_with("/>")) {
      // An empty paragraph opens to hold them.
      open.remove_suffix(2);
      while (open.ends_with(' ')) open.remove_suffix(1);
      out.append(open).append(">").append(inner).append("</w:p>");
      continue;
    }
    out.append(open);
    if (starts("<w:pPr>")) {
      const std::size_t close = text.find("</w:pPr>", pos);
      next = close == std::string_view::npos ? text.size() : close + 8;
    } else if (starts("<w:pPr")) {
      next = tag_end();
    } else {
      next = pos;
    }
    out.append(text.substr(pos, next - pos)).append(inner);
    pos = next;
  }
  out.append(text.substr(pos));
  ctx.note_ends.clear();
  return out;
}

void close_bookmarks(OpenElement& parent, Ctx& ctx, std::int32_t level) {
  while (!ctx.bookmarks.empty() && ctx.bookmarks.back().level >= level) {
    close_bookmark(ctx.bookmarks.back().id, parent, ctx);
    ctx.bookmarks.pop_back();
  }
}


namespace {
template <class Parent>
void bookmarked_code_in(const ast::Block::CodeBlock& cb, Numbering num, Parent& parent, Ctx& ctx) {
  auto id = open_bookmark(cb.attr->identifier, parent, ctx);
  parent.push(runs::code_paragraph(*cb.attr, cb.text, num, ctx.highlighter));
  close_bookmark(id, parent, ctx);
}
}  // namespace

void bookmarked_code(const ast::Block::CodeBlock& cb, Numbering num, OpenElement& parent, Ctx& ctx) {
  bookmarked_code_in(cb, num, parent, ctx);
}
void bookmarked_code(const ast::Block::CodeBlock& cb, Numbering num, Element& parent, Ctx& ctx) {
  bookmarked_code_in(cb, num, parent, ctx);
}

}  // namespace velorin::writers::docx::document
