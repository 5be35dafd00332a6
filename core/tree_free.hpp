// Freeing element trees without recursion: the reader trees (XML, HTML)
// have no depth limit of their own.
#pragma once

#include <utility>
#include <vector>

namespace velorin::core {

// Empties `kids` level by level, so that no element's destructor finds a
// child that still has children of its own. Node::element() gives the
// element of a node or null; an element's children are `children`.
template <class Node>
void free_children(std::vector<Node>& kids) {
  if (kids.empty()) return;
  std::vector<std::vector<Node>> pending;
  pending.push_back(std::move(kids));
  kids.clear();
  while (!pending.empty()) {
    std::vector<Node> level = std::move(pending.back());
    pending.pop_back();
    for (Node& n : level) {
      if (auto* e = n.element(); e && !e->children.empty()) {
        pending.push_back(std::move(e->children));
        e->children.clear();
      }
    }
  }
}

}  // namespace velorin::core
