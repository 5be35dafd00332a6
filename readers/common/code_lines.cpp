/*
 * Gathers paragraphs of code into one code block and keeps what a block of plain text cannot hold.
 * The pictures and notes of a paragraph are taken out first and passed to push with its line; push
 * also collects the anchors of the inlines shown. take then joins the lines with newlines, puts
 * the saved parts around the block and leaves the object empty for the next run of lines.
 */
#include "readers/common/code_lines.hpp"

#include <algorithm>
#include <iterator>
#include <utility>

#include "readers/common/formatting_runs.hpp"

namespace velorin::readers::code_lines {

namespace {

bool picture_or_note(const ast::Inline& in) {
  return in.kind() == ast::Inline::Kind::Image || in.kind() == ast::Inline::Kind::Note;
}

// Appends the identifiers of the anchors of `inlines`, nested ones
// included, to `out`.
void gather_anchors(const ast::Inlines& inlines, std::vector<std::string>& out) {
  for (const ast::Inline& in : inlines) {
    if (formatting_runs::is_anchor(in)) {
      const ast::Text& id = in.get_if<ast::Inline::Span>()->attr->identifier;
      if (!id.empty()) {
        out.emplace_back(id.view());
        continue;
      }
    }
    if (const ast::Inlines* inner = in.children()) gather_anchors(*inner, out);
  }
}

}  // namespace

void take_pictures_and_notes(ast::Inlines& inlines, ast::Inlines& out) {
  for (ast::Inline& in : inlines) {
    // A blank inline stays where the picture or note was, so the list keeps its length while it is
    // being walked.
    if (picture_or_note(in)) out.push_back(std::exchange(in, ast::Inline()));
    else if (ast::Inlines* inner = in.children()) take_pictures_and_notes(*inner, out);
  }
}

bool holds_pictures_or_notes(const ast::Inlines& inlines) {
  return std::any_of(inlines.begin(), inlines.end(), [](const ast::Inline& in) {
    if (picture_or_note(in)) return true;
    const ast::Inlines* inner = in.children();
    return inner && holds_pictures_or_notes(*inner);
  });
}

void CodeLines::push(std::string line, ast::Inlines after, const ast::Inlines& shown) {
  lines_.push_back(std::move(line));
  std::move(after.begin(), after.end(), std::back_inserter(after_));
  gather_anchors(shown, anchors_);
}

ast::Blocks CodeLines::take() {
  ast::Blocks out;
  // push adds a line on each call, so without lines no anchors or pictures can be waiting.
  if (lines_.empty()) return out;
  std::string text;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (i) text += '\n';
    text += lines_[i];
  }
  lines_.clear();
  ast::Attr attr;
  if (!anchors_.empty()) {
    // With anchors a, b and c, the block gets a, while b and c become empty spans in a paragraph
    // before it.
    attr.identifier = anchors_.front();
    if (anchors_.size() > 1) {
      ast::Inlines rest;
      for (std::size_t i = 1; i < anchors_.size(); ++i) {
        ast::Attr named;
        named.identifier = std::move(anchors_[i]);
        rest.push_back(ast::Inline::span(std::move(named), {}));
      }
      out.push_back(ast::Block::para(std::move(rest)));
    }
    anchors_.clear();
  }
  out.push_back(ast::Block::code_block(std::move(attr), std::move(text)));
  if (!after_.empty()) out.push_back(ast::Block::para(std::exchange(after_, {})));
  return out;
}

}  // namespace velorin::readers::code_lines
