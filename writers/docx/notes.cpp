// Footnotes: reference and marker runs, note bodies, and the one-style
// blocks of notes and captions.
#include "core/stack.hpp"
#include "writers/common/pictures.hpp"
#include "writers/docx/docx.hpp"

namespace velorin::writers::docx::document::figures {

using ast::Block;
using ast::Inline;

void render_styled_block(const Block& block, OpenElement& parent, Ctx& ctx, std::string_view style) {
  if (auto* p = block.get_if<Block::Para>()) {
    if (has_display_math(p->content, ctx)) {
      styled_flow_with_display(style, std::nullopt, p->content, ctx, parent);
    } else if (!p->content.empty() || ctx.empty_paragraphs) {
      parent.push(paragraph(OptStyle(style), p->content, ctx));
    }
    return;
  }
  if (auto* p = block.get_if<Block::Plain>()) {
    if (!p->content.empty() || ctx.empty_paragraphs) parent.push(paragraph(OptStyle(style), p->content, ctx));
    return;
  }
  const FlowStyles s{std::string(style), std::string(style), std::nullopt};
  render_flow(block, parent, ctx, s);
}

Element footnote_marker_run() {
  return Element("w:r")
      .child(Element("w:rPr").child(Element("w:rStyle").attr("w:val", "FootnoteReference")))
      .child(Element("w:footnoteRef"));
}

Element footnote_reference_run(std::uint32_t id, const runs::RunProps& props) {
  Element r = runs::run_with_props(props.with_style("FootnoteReference"));
  r.push(Element("w:footnoteReference").attr("w:id", std::to_string(id)));
  return r;
}

void render_footnote_entry(std::uint32_t id, const ast::Blocks& blocks, Ctx& ctx, OpenElement& notes) {
  // The note is written apart first: a bookmark ending after one of its
  // tables is put into the paragraph after it, written later.
  ctx.in_note_text = true;
  std::string text;
  OpenElement note(text, Element("w:footnote").attr("w:id", std::to_string(id)));
  Element first("w:p");
  first.push(paragraph_props(OptStyle("FootnoteText"), std::nullopt, std::nullopt));
  first.push(footnote_marker_run());
  std::size_t rest = 0;
  if (!blocks.empty() && (blocks.front().is<Block::Plain>() || blocks.front().is<Block::Para>())) {
    const ast::Inlines& inl = blocks.front().is<Block::Plain>() ? blocks.front().as<Block::Plain>().content
                                                                : blocks.front().as<Block::Para>().content;
    first.push(runs::text_run(runs::RunProps{}, " "));
    runs::render_runs(inl, runs::RunProps{}, ctx, first);
    rest = 1;
  }
  note.push(first);
  ctx.note_flow = &note;
  ctx.note_text = &text;
  for (std::size_t i = rest; i < blocks.size(); ++i) render_styled_block(blocks[i], note, ctx, "FootnoteText");
  ctx.in_note_text = false;
  close_flow(note, ctx);
  notes.push_raw(ctx.note_ends.empty() ? text : with_note_ends(text, ctx));
  ctx.note_flow = nullptr;
  ctx.note_text = nullptr;
}

namespace {

// Numbers every note inside a note's text, in reading order, and writes its
// reference mark after the outer one. Comments marked in the notes' text are
// anchored at those references: the ones started there run over them, and
// the body's ones ending there end after them.
struct NestedNotes {
  Ctx& ctx;
  const runs::RunProps& props;
  Element& parent;
  // Where the reference marks begin in `parent`.
  std::size_t first = parent.children.size();
  // For each note walked (innermost last), the comments started in its text
  // and not yet ended there, by id.
  std::vector<std::unordered_map<std::string, std::uint32_t>> started = {};
  // The comments started in the notes, and the body's ended there, by id.
  std::vector<std::string> begun = {};
  std::vector<std::string> ended = {};
  // Depth of comment marks' content walked in the innermost note: written
  // elsewhere (a comment's text) or not at all, it ends nothing there.
  std::uint32_t aside = 0;

  void note(const ast::Blocks& content) {
    started.emplace_back();
    const std::uint32_t outer = std::exchange(aside, 0);
    blocks(content);
    aside = outer;
    started.pop_back();
  }

  void inlines(const ast::Inlines& list) {
    for (const Inline& in : list) core::stack::ensure_writer_stack([&] { one(in); });
  }

  void one(const Inline& in) {
    if (auto* n = in.get_if<Inline::Note>()) {
      const std::uint32_t id = ctx.take_rel_id();
      ctx.nested_notes.emplace(&in, id);
      ctx.footnotes.push_back({id, &n->content});
      parent.push(footnote_reference_run(id, props));
      note(n->content);
      return;
    }
    if (auto* sp = in.get_if<Inline::Span>()) {
      const CommentMark mark = comment_mark(*sp->attr);
      if (mark != CommentMark::None) {
        if (!started.empty() && aside == 0) comment_mark_in_note(*sp->attr, sp->content, mark);
        // Notes in the content are numbered all the same.
        ++aside;
        inlines(sp->content);
        --aside;
        return;
      }
    }
    if (auto* c = in.get_if<Inline::Cite>()) {
      inlines(c->content);
      return;
    }
    // A picture drawn writes its description as plain text, without marks.
    if (auto* img = in.get_if<Inline::Image>()) {
      const bool drawn = image_drawable(*img, ctx);
      ctx.looked_up.reset();
      common::picture_stand_in(*img, drawn, [&](const ast::Inlines& d) { inlines(d); });
      return;
    }
    if (const ast::Inlines* kids = in.children()) inlines(*kids);
  }

  void comment_mark_in_note(const ast::Attr& attr, const ast::Inlines& text, CommentMark mark) {
    auto& open = started.back();
    std::string id = comment_id(attr);
    if (mark == CommentMark::Start) {
      ++open[id];
      begun.push_back(std::move(id));
      ctx.comments.push_back(comment_entry(attr, text));
      return;
    }
    auto it = open.find(id);
    if (it == open.end()) {
      if (take_open(id, ctx)) ended.push_back(std::move(id));
    } else if (--it->second == 0) {
      open.erase(it);
    }
  }

  // The marks of the comments met, around the reference marks.
  void anchor() {
    if (begun.empty() && ended.empty()) return;
    std::vector<core::container::xml::Node> starts;
    starts.reserve(begun.size());
    for (const std::string& id : begun) starts.emplace_back(Element("w:commentRangeStart").attr("w:id", id));
    parent.children.insert(parent.children.begin() + static_cast<std::ptrdiff_t>(first),
                           std::make_move_iterator(starts.begin()), std::make_move_iterator(starts.end()));
    for (auto id = begun.rbegin(); id != begun.rend(); ++id) end_comment(*id, props, parent);
    for (const std::string& id : ended) end_comment(id, props, parent);
  }

  void blocks(const ast::Blocks& list) {
    for (const Block& b : list) core::stack::ensure_writer_stack([&] { block(b); });
  }

  void rows(const std::vector<ast::Row>& rs) {
    for (const auto& r : rs)
      for (const auto& c : r.cells) blocks(c.content);
  }

  void block(const Block& b) {
    switch (b.kind()) {
      case Block::Kind::Plain: inlines(b.as<Block::Plain>().content); break;
      case Block::Kind::Para: inlines(b.as<Block::Para>().content); break;
      case Block::Kind::LineBlock:
        for (const auto& line : b.as<Block::LineBlock>().lines) inlines(line);
        break;
      case Block::Kind::BlockQuote: blocks(b.as<Block::BlockQuote>().content); break;
      case Block::Kind::OrderedList:
        for (const auto& item : b.as<Block::OrderedList>().items) blocks(item);
        break;
      case Block::Kind::BulletList:
        for (const auto& item : b.as<Block::BulletList>().items) blocks(item);
        break;
      case Block::Kind::DefinitionList:
        for (const auto& item : b.as<Block::DefinitionList>().items) {
          inlines(item.term);
          for (const auto& d : item.definitions) blocks(d);
        }
        break;
      case Block::Kind::Header: inlines(b.as<Block::Header>().content); break;
      case Block::Kind::Table: {
        const ast::Table& t = *b.as<Block::Table>().table;
        blocks(t.caption.long_caption);
        rows(t.head.rows);
        for (const auto& body : t.bodies) {
          rows(body.head);
          rows(body.body);
        }
        rows(t.foot.rows);
        break;
      }
      case Block::Kind::Figure: {
        const auto& f = b.as<Block::Figure>();
        blocks(f.content);
        blocks(f.caption->long_caption);
        break;
      }
      case Block::Kind::Div: blocks(b.as<Block::Div>().content); break;
      default: break;
    }
  }
};

}  // namespace

void note_reference(const Inline& note, const runs::RunProps& props, Ctx& ctx, Element& parent) {
  const auto& n = note.as<Inline::Note>();
  if (ctx.in_note > 0) {
    // Inside note text the mark already stands after the outer note's mark.
    if (ctx.nested_notes.count(&note)) return;
    ctx.footnotes.push_back({ctx.take_rel_id(), &n.content});
    return;
  }
  NestedNotes walk{ctx, props, parent};
  const std::uint32_t id = ctx.take_rel_id();
  ctx.footnotes.push_back({id, &n.content});
  parent.push(footnote_reference_run(id, props));
  walk.note(n.content);
  walk.anchor();
}

void place_note_marks(const ast::Inlines& text, const runs::RunProps& props, Ctx& ctx, Element& parent) {
  NestedNotes walk{ctx, props, parent};
  walk.inlines(text);
  walk.anchor();
}

}  // namespace velorin::writers::docx::document::figures
