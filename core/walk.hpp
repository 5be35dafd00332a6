// Walks every link and image target of a document tree, wherever it stands,
// handing each to a visitor that may rewrite its url and title. The walk
// never changes the tree's shape.
#pragma once

#include <cstdint>

#include "ast/document.hpp"
#include "core/function_ref.hpp"

namespace velorin::core::walk {

enum class TargetKind : std::uint8_t { Image = 0, Link = 1 };

using TargetVisitor = FunctionRef<void(ast::Target&, TargetKind)>;

// Depth first, in document order; a link's or image's own target comes
// before the targets inside its content.
void for_each_target(ast::Blocks& blocks, TargetVisitor visitor);
void visit_inlines(ast::Inlines& inlines, TargetVisitor visitor);

// Only the targets of Link inlines.
template <class F>
void for_each_link_target(ast::Blocks& blocks, F&& visitor) {
  for_each_target(blocks, [&](ast::Target& t, TargetKind k) {
    if (k == TargetKind::Link) visitor(t);
  });
}

// Only the targets of Image inlines.
template <class F>
void for_each_image_target(ast::Blocks& blocks, F&& visitor) {
  for_each_target(blocks, [&](ast::Target& t, TargetKind k) {
    if (k == TargetKind::Image) visitor(t);
  });
}

}  // namespace velorin::core::walk
