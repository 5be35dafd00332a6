// Inline content as runs, and the paragraphs made only of runs: code, line
// blocks and the horizontal rule.
#include <limits>

#include "ast/unicode.hpp"
#include "core/stack.hpp"
#include "highlight/highlighter.hpp"
#include "writers/common/pictures.hpp"
#include "writers/common/uri.hpp"
#include "writers/docx/docx.hpp"

namespace velorin::writers::docx::document::runs {

using ast::Inline;

// Turns inlines into runs appended to a parent element, and builds the paragraphs that consist of
// such runs. The entry points wrap their inlines in a Seq and hand it to render_seq, which gathers
// neighbouring text in a buffer and calls itself for nested content with a changed copy of
// RunProps. Formatting so flows down by value, while hyperlink numbers, change ids and style names
// build up in the shared Ctx, which makes rendering order matter. Buffered text must be flushed
// before anything else is pushed, or the output changes order.
bool is_east_asian(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // ASCII bytes are never in the ranges below, so they are passed over without decoding.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    // decode_utf8 must move i past the character, as nothing else advances the loop here.
    const char32_t c = unicode::decode_utf8(text, i);
    // One character in these ranges marks the whole text. Kana such as U+3042 lies outside them
    // and does not count by itself.
    if ((c >= 0x4E00 && c <= 0xA4CF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE6F) ||
        (c >= 0xFF00 && c <= 0xFFEE) || (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2A700 && c <= 0x2EBEF) ||
        (c >= 0x2F800 && c <= 0x2FA1F) || (c >= 0x30000 && c <= 0x3134A))
      return true;
  }
  return false;
}

// The deleted flag is not tested, because it changes the text element and not the properties. A
// run without any property gets no w:rPr at all.
Element run_with_props(const RunProps& p) {
  Element r("w:r");
  if (!(p.style || p.vert_align || p.bold || p.italic || p.small_caps || p.strike || p.underline || p.east_asian))
    return r;
  // The children are pushed in the order the schema lays down for run properties, so a new
  // property has to go in at its place in that sequence.
  Element rpr("w:rPr");
  if (p.style) rpr.push(Element("w:rStyle").attr("w:val", style_id(*p.style)));
  if (p.east_asian) rpr.push(Element("w:rFonts").attr("w:hint", "eastAsia"));
  // Bold and italic have separate switches for complex scripts, so both are set together.
  if (p.bold) {
    rpr.push(Element("w:b"));
    rpr.push(Element("w:bCs"));
  }
  if (p.italic) {
    rpr.push(Element("w:i"));
    rpr.push(Element("w:iCs"));
  }
  if (p.small_caps) rpr.push(Element("w:smallCaps"));
  if (p.strike) rpr.push(Element("w:strike"));
  if (p.underline) rpr.push(Element("w:u").attr("w:val", "single"));
  if (p.vert_align) rpr.push(Element("w:vertAlign").attr("w:val", p.vert_align));
  r.push(std::move(rpr));
  return r;
}

namespace {

// Text inside a deletion has to be w:delText. Without xml:space a reader may drop spaces at the
// edges, and a run holding only " " would vanish.
Element text_element(bool deleted, std::string_view text) {
  return Element(deleted ? "w:delText" : "w:t").attr("xml:space", "preserve").text(text);
}

Element break_run(bool deleted) {
  RunProps plain;
  plain.deleted = deleted;
  return run_with_props(plain).child(Element("w:br"));
}

}  // namespace

Element text_run(const RunProps& props, std::string_view text) {
  Element r = run_with_props(props);
  r.push(text_element(props.deleted, text));
  return r;
}

namespace {

// Writes the buffer as one run with the East Asian flag gathered for it, in place of the one in
// props. The flag is cleared even when nothing was buffered, so the next text starts afresh.
void flush_text(std::string& buffer, bool& east_asian, const RunProps& props, Element& parent) {
  if (!buffer.empty()) {
    RunProps p = props;
    p.east_asian = east_asian;
    parent.push(text_run(p, buffer));
    buffer.clear();
  }
  east_asian = false;
}

// The inlines of one walk, with optional quotation marks standing as Str
// before and after them (so a Quoted needs no copy of its content).
struct Seq {
  // The marks and items are views, so the content must outlive the walk.
  std::string_view open;
  std::span<const Inline> items;
  std::string_view close;

  std::size_t size() const { return items.size() + (open.empty() ? 0 : 1) + (close.empty() ? 0 : 1); }
  // The inline at i, or null for a mark.
  const Inline* at(std::size_t i) const {
    // An opening mark takes index 0 and shifts the items by one. With both marks and two items the
    // size is 4: index 2 is items[1], and index 3 runs past the items and gives null for the
    // closing mark.
    if (!open.empty()) {
      if (i == 0) return nullptr;
      --i;
    }
    return i < items.size() ? &items[i] : nullptr;
  }
  // The text of a Str or a mark at i, or null.
  const std::string_view* str(std::size_t i, std::string_view& scratch) const {
    // The result points at the caller's scratch, so the next call with the same scratch overwrites
    // it.
    if (const Inline* in = at(i)) {
      auto* s = in->get_if<Inline::Str>();
      if (!s) return nullptr;
      scratch = s->text.view();
      return &scratch;
    }
    scratch = (!open.empty() && i == 0) ? open : close;
    return &scratch;
  }
};

// The classes are tried in their order, and the result views the attribute's own text.
std::optional<std::string_view> first_known_class(const ast::Attr& attr, const highlight::Highlighter& h) {
  for (const auto& c : attr.classes)
    if (h.is_known(c)) return c.view();
  return std::nullopt;
}

void inline_code(const Inline::Code& code, const RunProps& props, Ctx& ctx, Element& parent) {
  if (ctx.highlighter) {
    if (auto lang = first_known_class(*code.attr, *ctx.highlighter)) {
      auto lines = ctx.highlighter->highlight(*lang, code.text);
      if (!lines) return;
      for (std::size_t i = 0; i < lines->size(); ++i) {
        if (i > 0) parent.push(break_run(props.deleted));
        for (const auto& token : (*lines)[i]) {
          // Token runs start from fresh properties, as a run has room for one character style.
          // Only the deleted flag is carried over, since it decides the text element.
          RunProps tp;
          tp.style = std::string(highlight::token_kind_name(token.kind)) + "Tok";
          tp.deleted = props.deleted;
          parent.push(run_with_props(tp).child(text_element(props.deleted, token.text)));
        }
      }
      return;
    }
  }
  RunProps p = props;
  p.style = std::string("VerbatimChar");
  p.east_asian = is_east_asian(code.text);
  parent.push(text_run(p, code.text));
}

// Declared ahead because links, spans and render_seq_impl call each other through it.
void render_seq(const Seq& seq, const RunProps& props, Ctx& ctx, Element& parent);

void recurse(std::span<const Inline> inlines, const RunProps& props, Ctx& ctx, Element& parent) {
  render_seq(Seq{{}, inlines, {}}, props, ctx, parent);
}

void link(const Inline::Link& l, const RunProps& props, Ctx& ctx, Element& parent) {
  // A link can itself be a target (a contents entry its heading links back to).
  auto id = open_bookmark(l.attr->identifier, parent, ctx);
  Element h("w:hyperlink");
  // The content is rendered before this link asks for its own number, so whatever the content
  // registers in ctx comes first.
  recurse(l.content, props.with_style("Hyperlink"), ctx, h);
  std::string_view url = common::uri::trimmed_target(l.target->url);
  // A target such as "#intro" points into the document and needs only an anchor. Other targets go
  // through a numbered relationship, which the relationship part must also list.
  if (!url.empty() && url.front() == '#') {
    h.attr("w:anchor", clean_bookmark_name(url.substr(1)));
  } else {
    h.attr("r:id", "rId" + std::to_string(ctx.hyperlink_rel(url)));
  }
  parent.push(std::move(h));
  close_bookmark(id, parent, ctx);
}

// Word's schema lets a tracked change hold runs but not links: a link (or
// a field) inside an insertion or deletion goes around the change, which
// moves inside it, as word processors write it. The pieces after the first
// take ids of their own from `next_id`.
void push_tracked(Element change, Element& parent, std::uint32_t& next_id) {
  const auto bump = [&] {
    const std::uint32_t id = next_id;
    // The counter stays at the maximum instead of wrapping round to 0 and going through the low
    // ids again.
    if (next_id != std::numeric_limits<std::uint32_t>::max()) ++next_id;
    return std::to_string(id);
  };
  const auto around = [](const Element& e) { return e.is("w:hyperlink") || e.is("w:fldSimple"); };
  // Only direct children are looked at here; deeper links are met by the recursion below. A change
  // without any goes out whole and keeps its id.
  bool splits = false;
  for (const auto& c : change.children)
    if (const Element* e = c.element(); e && around(*e)) splits = true;
  if (!splits) {
    parent.push(std::move(change));
    return;
  }
  // The shell carries name and attributes but no children, so each piece repeats the author and
  // date.
  Element shell(change.name);
  shell.attributes = change.attributes;
  Element piece = shell;
  bool first = true;
  auto flush = [&] {
    // Nothing is written between two adjacent links or before a leading one, so no id is spent
    // there and a leading link keeps the original id.
    if (piece.children.empty()) return;
    // With change id 5 and next_id 6, the children run, link, run become change 5, a link holding
    // change 6, and change 7.
    if (!first)
      for (auto& [k, v] : piece.attributes)
        if (k == "w:id") v = bump();
    first = false;
    parent.push(std::move(piece));
    // piece has just been moved from and must be refilled before more children are added.
    piece = shell;
  };
  for (auto& c : change.children) {
    Element* e = c.element();
    if (!e || !around(*e)) {
      piece.children.push_back(std::move(c));
      continue;
    }
    flush();
    Element outer(e->name);
    outer.attributes = e->attributes;
    Element inner = shell;
    if (!first)
      for (auto& [k, v] : inner.attributes)
        if (k == "w:id") v = bump();
    first = false;
    inner.children = std::move(e->children);
    // The link's content may itself hold a link or field, so it is split by the same rules,
    // drawing on the same id counter.
    push_tracked(std::move(inner), outer, next_id);
    parent.push(std::move(outer));
  }
  flush();
}

void span(const Inline::Span& s, const RunProps& props, Ctx& ctx, Element& parent) {
  const ast::Attr& attr = *s.attr;
  auto has = [&](std::string_view cls) {
    for (const auto& c : attr.classes)
      if (c == cls) return true;
    return false;
  };
  auto bump = [](std::uint32_t& counter) {
    const std::uint32_t id = counter;
    if (counter != std::numeric_limits<std::uint32_t>::max()) ++counter;
    return id;
  };
  // The cases are tried in order and the first match returns. A comment mark or tracked change
  // thus never reaches the bookmark and custom style handling below.
  switch (comment_mark(attr)) {
    case CommentMark::Start: open_comment(attr, s.content, parent, ctx); return;
    case CommentMark::End: close_comment(attr, props, parent, ctx); return;
    case CommentMark::None: break;
  }
  if (has("insertion")) {
    // The id is taken before the content is rendered, so an outer insertion has a lower id than
    // those nested in it.
    Element e = tracked_change("w:ins", bump(ctx.next_insertion_id), attr);
    recurse(s.content, props, ctx, e);
    push_tracked(std::move(e), parent, ctx.next_insertion_id);
    return;
  }
  if (has("deletion")) {
    Element e = tracked_change("w:del", bump(ctx.next_deletion_id), attr);
    RunProps p = props;
    // Set on a copy and passed down, so text at any depth of the deletion becomes w:delText while
    // the siblings after it stay normal.
    p.deleted = true;
    recurse(s.content, p, ctx, e);
    push_tracked(std::move(e), parent, ctx.next_deletion_id);
    return;
  }
  auto id = open_bookmark(attr.identifier, parent, ctx);
  const ast::Text* custom = nullptr;
  // The first custom-style attribute decides, even when it is empty; an empty one counts as none.
  for (const auto& [k, v] : attr.attributes)
    if (k == "custom-style") {
      custom = &v;
      break;
    }
  if (custom && !custom->empty()) {
    ctx.name_style(custom->view());
    recurse(s.content, props.with_style(*custom), ctx, parent);
  } else {
    recurse(s.content, props, ctx, parent);
  }
  close_bookmark(id, parent, ctx);
}

void render_seq_impl(const Seq& seq, const RunProps& props, Ctx& ctx, Element& parent) {
  std::string buf;
  // Tells whether the text in buf is East Asian. A run has a single font hint, so text of the
  // other kind may not join it.
  bool flag = false;
  const std::size_t n = seq.size();
  std::string_view scratch;
  auto flush = [&] { flush_text(buf, flag, props, parent); };
  std::size_t i = 0;
  while (i < n) {
    if (auto* first = seq.str(i, scratch)) {
      // Adjacent texts are joined before they are classified, so one East Asian character decides
      // for the whole stretch. The copy is needed because the next str call reuses scratch.
      std::string joined(*first);
      std::size_t j = i + 1;
      while (j < n) {
        auto* t = seq.str(j, scratch);
        if (!t) break;
        joined += *t;
        ++j;
      }
      i = j;
      const bool e = is_east_asian(joined);
      // Buffered "abc" followed by East Asian text gives two runs, while "abc" followed by "def"
      // stays one.
      if (!buf.empty() && e != flag) flush();
      if (buf.empty()) flag = e;
      buf += joined;
      continue;
    }
    const Inline& in = *seq.at(i);
    ++i;
    switch (in.kind()) {
      case Inline::Kind::Str: break;  // joined above
      case Inline::Kind::Space: {
        std::string_view next_scratch;
        const std::string_view* next = i < n ? seq.str(i, next_scratch) : nullptr;
        // A space joins the buffered text only when text follows as well; at an edge or next to
        // other inlines it gets a run of its own.
        if (next && !buf.empty()) {
          // "a", Space, "b" thus ends up as the single run "a b". After East Asian text the space
          // instead leads the Latin text that follows, or stands alone between two East Asian
          // texts, so it never falls under the East Asian hint.
          if (!flag) {
            buf += ' ';
          } else if (!is_east_asian(*next)) {
            flush();
            buf = " ";
          } else {
            flush();
            parent.push(text_run(props, " "));
          }
        } else {
          flush();
          parent.push(text_run(props, " "));
        }
        break;
      }
      case Inline::Kind::SoftBreak:
        flush();
        parent.push(text_run(props, " "));
        break;
      case Inline::Kind::LineBreak:
        flush();
        parent.push(run_with_props(props).child(Element("w:br")));
        break;
      case Inline::Kind::Emph: {
        flush();
        // Each formatting case changes a copy, so the inlines after this one keep the outer
        // properties.
        RunProps p = props;
        p.italic = true;
        recurse(in.as<Inline::Emph>().content, p, ctx, parent);
        break;
      }
      case Inline::Kind::Strong: {
        flush();
        RunProps p = props;
        p.bold = true;
        recurse(in.as<Inline::Strong>().content, p, ctx, parent);
        break;
      }
      case Inline::Kind::Underline: {
        flush();
        RunProps p = props;
        p.underline = true;
        recurse(in.as<Inline::Underline>().content, p, ctx, parent);
        break;
      }
      case Inline::Kind::Strikeout: {
        flush();
        RunProps p = props;
        p.strike = true;
        recurse(in.as<Inline::Strikeout>().content, p, ctx, parent);
        break;
      }
      case Inline::Kind::SmallCaps: {
        flush();
        RunProps p = props;
        p.small_caps = true;
        recurse(in.as<Inline::SmallCaps>().content, p, ctx, parent);
        break;
      }
      case Inline::Kind::Superscript: {
        flush();
        RunProps p = props;
        // There is one vertical alignment per run, so a subscript nested in a superscript replaces
        // it instead of adding to it.
        p.vert_align = "superscript";
        recurse(in.as<Inline::Superscript>().content, p, ctx, parent);
        break;
      }
      case Inline::Kind::Subscript: {
        flush();
        RunProps p = props;
        p.vert_align = "subscript";
        recurse(in.as<Inline::Subscript>().content, p, ctx, parent);
        break;
      }
      case Inline::Kind::Quoted: {
        flush();
        const auto& q = in.as<Inline::Quoted>();
        const bool single = q.type == ast::QuoteType::SingleQuote;
        // The marks count as text at the ends of the sequence, so they join the words next to
        // them: a quoted single word becomes one run, not three.
        render_seq(Seq{single ? "\xE2\x80\x98" : "\xE2\x80\x9C", q.content, single ? "\xE2\x80\x99" : "\xE2\x80\x9D"},
                   props, ctx, parent);
        break;
      }
      case Inline::Kind::Cite:
        flush();
        recurse(in.as<Inline::Cite>().content, props, ctx, parent);
        break;
      case Inline::Kind::Code:
        flush();
        inline_code(in.as<Inline::Code>(), props, ctx, parent);
        break;
      case Inline::Kind::Math: {
        flush();
        const auto& m = in.as<Inline::Math>();
        const bool display = m.type == ast::MathType::DisplayMath;
        // Without converted markup the source is shown between dollar signs: x^2 becomes $x^2$
        // inline and $$x^2$$ on display.
        if (auto markup = ctx.omml(m.text, display)) {
          parent.push_raw(*markup);
        } else {
          const std::string_view d = display ? "$$" : "$";
          std::string text(d);
          text += m.text.view();
          text += d;
          parent.push(text_run(props, text));
        }
        break;
      }
      case Inline::Kind::RawInline: {
        flush();
        const auto& r = in.as<Inline::RawInline>();
        // The text goes in as markup, unescaped. Raw content in other formats writes nothing.
        if (r.format == "openxml") parent.push_raw(r.text);
        break;
      }
      case Inline::Kind::Link:
        flush();
        link(in.as<Inline::Link>(), props, ctx, parent);
        break;
      case Inline::Kind::Image: {
        flush();
        const auto& img = in.as<Inline::Image>();
        auto drawing = image_drawing_for(img, ctx);
        if (!common::picture_stand_in(img, drawing.has_value(),
                                      [&](const ast::Inlines& d) { recurse(d, props, ctx, parent); }))
          parent.push(run_with_props(props).child(std::move(*drawing)));
        break;
      }
      case Inline::Kind::Note:
        flush();
        figures::note_reference(in, props, ctx, parent);
        break;
      case Inline::Kind::Span:
        flush();
        span(in.as<Inline::Span>(), props, ctx, parent);
        break;
    }
  }
  flush();
}

// Nested inlines come back through here and not straight to render_seq_impl, so the stack is
// checked on each level of nesting.
void render_seq(const Seq& seq, const RunProps& props, Ctx& ctx, Element& parent) {
  core::stack::ensure_writer_stack([&] { render_seq_impl(seq, props, ctx, parent); });
}

}  // namespace

void render_runs(const ast::Inlines& inlines, const RunProps& props, Ctx& ctx, Element& parent) {
  render_seq(Seq{{}, inlines, {}}, props, ctx, parent);
}

void render_runs_after(std::string_view prefix, const ast::Inlines& inlines, const RunProps& props, Ctx& ctx,
                       Element& parent) {
  // The prefix takes the place of an opening mark and so shares a run with the text that follows
  // it.
  render_seq(Seq{prefix, inlines, {}}, props, ctx, parent);
}

void render_run_span(std::span<const Inline> inlines, const RunProps& props, Ctx& ctx, Element& parent) {
  render_seq(Seq{{}, inlines, {}}, props, ctx, parent);
}

Element code_paragraph(const ast::Attr& attr, std::string_view code, Numbering num,
                       const std::shared_ptr<highlight::Highlighter>& highlighter) {
  Element p("w:p");
  p.push(paragraph_props(OptStyle("SourceCode"), num, std::nullopt));
  if (highlighter) {
    if (auto lang = first_known_class(attr, *highlighter)) {
      std::string_view text = code;
      // One final newline is dropped so that it does not count as a further, empty line for the
      // highlighter.
      if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
      auto lines = highlighter->highlight(*lang, text);
      if (!lines) return p;
      for (std::size_t i = 0; i < lines->size(); ++i) {
        // A newline inside a text element does not break the line, so lines are parted by w:br.
        if (i > 0) p.push(Element("w:r").child(Element("w:br")));
        for (const auto& token : (*lines)[i]) {
          RunProps tp;
          tp.style = std::string(highlight::token_kind_name(token.kind)) + "Tok";
          p.push(run_with_props(tp).child(text_element(false, token.text)));
        }
      }
      return p;
    }
  }
  RunProps vp;
  vp.style = std::string("VerbatimChar");
  std::size_t start = 0;
  // "a\nb" gives run "a", a break and run "b". Empty code still gives one empty run, and a final
  // newline leaves a break and an empty run at the end.
  while (true) {
    const std::size_t nl = code.find('\n', start);
    if (start > 0) p.push(Element("w:r").child(Element("w:br")));
    p.push(text_run(vp, code.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start)));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return p;
}

Element line_block_paragraph(std::string_view style, const std::vector<ast::Inlines>& lines, Ctx& ctx) {
  Element p("w:p");
  p.push(paragraph_props(OptStyle(style), std::nullopt, std::nullopt));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) p.push(Element("w:r").child(Element("w:br")));
    // Each line is its own walk, so neither buffered text nor the East Asian flag crosses a break.
    render_runs(lines[i], RunProps{}, ctx, p);
  }
  return p;
}

// Uses the v and o prefixes without declaring them, so the root of the part it goes into has to
// bind both.
Element horizontal_rule() {
  return Element("w:p").child(Element("w:r").child(Element("w:pict").child(Element("v:rect")
                                                                              .attr("style", "width:0;height:1.5pt")
                                                                              .attr("o:hralign", "center")
                                                                              .attr("o:hrstd", "t")
                                                                              .attr("o:hr", "t"))));
}

}  // namespace velorin::writers::docx::document::runs
