// Walks nested inline lists without recursion.
#pragma once

#include <vector>

#include "ast/document.hpp"

namespace velorin::readers::commonmark::inlines {

// Every inline list reachable from `root` through inlines for which
// `descend(inline)` holds, root first and parents before their children.
// Processing the result back to front rewrites children before the lists
// that hold them, so no pointer is used after its list was rebuilt.
template <class Descend>
std::vector<ast::Inlines*> collect_lists(ast::Inlines& root, Descend descend) {
  std::vector<ast::Inlines*> out{&root};
  for (std::size_t k = 0; k < out.size(); ++k) {
    for (ast::Inline& inl : *out[k]) {
      if (!descend(inl)) continue;
      if (ast::Inlines* kids = inl.children()) out.push_back(kids);
    }
  }
  return out;
}

}  // namespace velorin::readers::commonmark::inlines
