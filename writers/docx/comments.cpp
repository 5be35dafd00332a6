// Comments (range marks in the text, entries in word/comments.xml) and
// tracked insertions and deletions.
#include "writers/docx/docx.hpp"

namespace velorin::writers::docx::document {

namespace {

// The first value under `key`; empty when missing.
std::string_view value_of(const ast::Attr& attr, std::string_view key) {
  for (const auto& [k, v] : attr.attributes)
    if (k == key) return v.view();
  return {};
}

std::optional<std::string> present(const ast::Attr& attr, std::string_view key) {
  const std::string_view v = value_of(attr, key);
  if (v.empty()) return std::nullopt;
  return std::string(v);
}

}  // namespace

CommentMark comment_mark(const ast::Attr& attr) {
  bool end = false;
  for (const auto& c : attr.classes) {
    if (c == "comment-start") return CommentMark::Start;
    if (c == "comment-end") end = true;
  }
  return end ? CommentMark::End : CommentMark::None;
}

std::string comment_id(const ast::Attr& attr) {
  const std::string_view v = value_of(attr, "id");
  return v.empty() ? std::string("0") : std::string(v);
}

Comment comment_entry(const ast::Attr& attr, const ast::Inlines& inlines) {
  return Comment{comment_id(attr), &inlines, present(attr, "author"), present(attr, "date"), present(attr, "initials")};
}

void open_comment(const ast::Attr& attr, const ast::Inlines& inlines, Element& parent, Ctx& ctx) {
  // In note text the walk that numbered the note made the entry and wrote
  // the marks beside the note's reference.
  if (ctx.in_note_text) return;
  Comment comment = comment_entry(attr, inlines);
  parent.push(Element("w:commentRangeStart").attr("w:id", comment.id));
  if (ctx.in_note == 0) {
    ++ctx.open_comments[comment.id];
    ctx.opened_comments.push_back(comment.id);
  }
  ctx.comments.push_back(std::move(comment));
  // Notes in the comment text are numbered here and marked in the text, where
  // word processors accept them; inside note text the outer note's walk has
  // marked them already.
  if (ctx.in_note == 0) figures::place_note_marks(inlines, runs::RunProps{}, ctx, parent);
}

void end_comment(const std::string& id, const runs::RunProps& props, Element& parent) {
  parent.push(Element("w:commentRangeEnd").attr("w:id", id));
  Element r = runs::run_with_props(props.with_style("CommentReference"));
  r.push(Element("w:commentReference").attr("w:id", id));
  parent.push(std::move(r));
}

bool take_open(const std::string& id, Ctx& ctx) {
  auto it = ctx.open_comments.find(id);
  if (it == ctx.open_comments.end()) return false;
  if (--it->second == 0) ctx.open_comments.erase(it);
  return true;
}

void close_comment(const ast::Attr& attr, const runs::RunProps& props, Element& parent, Ctx& ctx) {
  if (ctx.in_note_text) return;  // written beside the note's reference
  const std::string id = comment_id(attr);
  // An end without its start in the same text would refer to no comment (a
  // word processor shows an empty one). Ends in a comment's own text are
  // written as they stand.
  if (ctx.in_note == 0 && !take_open(id, ctx)) return;
  end_comment(id, props, parent);
}

void close_open_comments(std::string& text, OpenElement& flow, Ctx& ctx) {
  const std::vector<std::string> opened = std::exchange(ctx.opened_comments, {});
  if (ctx.open_comments.empty()) return;
  Element ends("w:p");
  for (const std::string& id : opened)
    if (take_open(id, ctx)) end_comment(id, runs::RunProps{}, ends);
  // The ends go into the last paragraph when the text ends with one (past
  // the bookmark ends after it): a paragraph of their own would add a blank
  // line to the document.
  std::size_t at = text.size();
  constexpr std::string_view kBookmarkEnd = "<w:bookmarkEnd ";
  while (at > 0 && text[at - 1] == '>') {
    const std::size_t open = text.rfind('<', at - 1);
    if (open == std::string::npos || std::string_view(text).substr(open, kBookmarkEnd.size()) != kBookmarkEnd) break;
    at = open;
  }
  const std::string_view head = std::string_view(text).substr(0, at);
  if (head.ends_with("</w:p>") && flow.size() > 0) {
    std::string inner;
    for (const auto& child : ends.children)
      if (const Element* e = child.element()) e->render_into(inner);
    text.insert(at - 6, inner);
    return;
  }
  Element p = closing_paragraph(flow, ctx);
  for (auto& child : ends.children) p.children.push_back(std::move(child));
  flow.push(p);
}

Element tracked_change(std::string_view name, std::uint32_t id, const ast::Attr& attr) {
  Element e{std::string(name)};
  e.attr("w:id", std::to_string(id));
  const std::string_view author = value_of(attr, "author");
  e.attr("w:author", author.empty() ? std::string("unknown") : std::string(author));
  const std::string_view date = value_of(attr, "date");
  if (!date.empty()) e.attr("w:date", std::string(date));
  return e;
}

Element render_comment_entry(const Comment& comment, Ctx& ctx) {
  Element c("w:comment");
  c.attr("w:id", comment.id);
  if (comment.author) c.attr("w:author", *comment.author);
  if (comment.date) c.attr("w:date", *comment.date);
  if (comment.initials) c.attr("w:initials", *comment.initials);
  Element p("w:p");
  p.push(paragraph_props(OptStyle("CommentText"), std::nullopt, std::nullopt));
  p.push(Element("w:r")
             .child(Element("w:rPr").child(Element("w:rStyle").attr("w:val", "CommentReference")))
             .child(Element("w:annotationRef")));
  // Notes of the text were marked where the comment opened.
  ++ctx.in_note;
  runs::render_runs(*comment.content, runs::RunProps{}, ctx, p);
  --ctx.in_note;
  c.push(std::move(p));
  return c;
}

}  // namespace velorin::writers::docx::document
