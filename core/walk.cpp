/*
 * Collects link and image targets by plugging a small visitor into the generic list walk. Both
 * entry points build the same visitor on the stack, and it rewrites targets in place through the
 * caller's function, which must stay callable until the walk returns.
 */
#include "core/walk.hpp"

namespace velorin::core::walk {

namespace {

using I = ast::Inline;

// Hands the targets of links and images to a target visitor.
struct Targets : ListVisitor {
  explicit Targets(TargetVisitor visitor) : visitor_(visitor) {}
  void element(ast::Inline& in) {
    if (auto* link = in.get_if<I::Link>()) visitor_(*link->target, TargetKind::Link);
    else if (auto* image = in.get_if<I::Image>()) visitor_(*image->target, TargetKind::Image);
  }
  TargetVisitor visitor_;
};

}  // namespace

void for_each_target(ast::Blocks& blocks, TargetVisitor visitor) {
  Targets targets(visitor);
  walk_lists(blocks, targets);
}

void visit_inlines(ast::Inlines& inlines, TargetVisitor visitor) {
  Targets targets(visitor);
  walk_lists(inlines, targets);
}

}  // namespace velorin::core::walk
