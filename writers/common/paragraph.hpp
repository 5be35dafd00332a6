// The inlines of a paragraph block, for writers that treat Plain and Para
// alike.
#pragma once

#include <utility>

#include "ast/document.hpp"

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

}  // namespace velorin::writers::common
