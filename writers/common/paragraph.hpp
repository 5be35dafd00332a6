// The inlines of a paragraph block, for writers that treat Plain and Para
// alike.
#pragma once

#include <algorithm>
#include <utility>

#include "ast/document.hpp"
#include "ast/plain.hpp"

namespace velorin::writers::common {

// The content of a Plain or Para; null for any other block.
inline const ast::Inlines* paragraph_inlines(const ast::Block& b) {
  if (const auto* p = b.get_if<ast::Block::Plain>()) return &p->content;
  if (const auto* p = b.get_if<ast::Block::Para>()) return &p->content;
  return nullptr;
}
// The same, for a block the caller changes.
inline ast::Inlines* paragraph_inlines(ast::Block& b) {
  return const_cast<ast::Inlines*>(paragraph_inlines(std::as_const(b)));
}

// The caption a writer with no caption form writes after a figure's blocks:
// none when it says nothing (a rule) or repeats the description of the
// figure's one image, which the image carries already.
inline bool figure_caption_adds(const ast::Block::Figure& f) {
  const ast::Blocks& caption = f.caption->long_caption;
  if (std::all_of(caption.begin(), caption.end(), [](const ast::Block& b) { return b.is<ast::Block::HorizontalRule>(); }))
    return false;
  if (f.content.size() != 1 || caption.size() != 1) return true;
  const ast::Inlines* in = paragraph_inlines(f.content[0]);
  const ast::Inlines* cap = paragraph_inlines(caption[0]);
  if (!in || !cap || in->size() != 1 || !(*in)[0].is<ast::Inline::Image>()) return true;
  return ast::to_plain_text((*in)[0].as<ast::Inline::Image>().content) != ast::to_plain_text(*cap);
}

}  // namespace velorin::writers::common
