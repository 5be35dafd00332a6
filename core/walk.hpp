// Walks of a document tree. The list walk offers every block list, inline
// list, inline element and attribute set, wherever it stands, to a visitor
// that may rewrite a list in place; the target walks built on it hand each
// link and image target to a visitor that may rewrite its url and title,
// and never change the tree's shape.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/function_ref.hpp"
#include "core/stack.hpp"

namespace velorin::core::walk {

// What a list walk offers; a visitor derives from this and hides the hooks
// it wants, which the walk calls directly (no virtual call per element).
// Depth first, in document order. A list is offered before what it holds,
// so its hook may rewrite it (drop elements, put several in the place of
// one) and the walk goes on into the list as the hook left it; an element
// is offered before the lists inside it.
struct ListVisitor {
  void blocks(ast::Blocks&) {}
  void inlines(ast::Inlines&) {}
  void element(ast::Inline&) {}
  // Block attributes always; those of inline elements, rows and cells,
  // which are mostly absent, only where set.
  void attr(ast::Attr&) {}
  // Citation prefixes and suffixes are walked unless a visitor that sees
  // only what a writer prints (which shows a citation's text as written)
  // hides this with false.
  static constexpr bool citations() { return true; }
};

// Table cells and captions, figures, list items, definition terms, notes,
// citation prefixes and suffixes (unless the visitor hides `citations`) and
// nested inlines are all reached.
template <class V>
void walk_lists(ast::Blocks& blocks, V& visitor);
template <class V>
void walk_lists(ast::Inlines& inlines, V& visitor);

// Puts in the place of each element for which `words(x)` gives a list (an
// unwanted link's content, say) that list's elements, each checked in turn,
// and keeps the others: one walk down the nest, so a deep one costs its
// size. `words` may rewrite an element it keeps.
template <class F>
void splice_words(ast::Inlines& inlines, F&& words) {
  std::size_t k = 0;
  ast::Inlines* first = nullptr;
  for (; k < inlines.size() && !first; ++k) first = words(inlines[k]);
  if (!first) return;
  ast::Inlines out;
  out.reserve(inlines.size());
  out.assign(std::make_move_iterator(inlines.begin()),
             std::make_move_iterator(inlines.begin() + static_cast<std::ptrdiff_t>(k - 1)));
  std::vector<std::pair<ast::Inlines*, std::size_t>> todo{{&inlines, k}, {first, 0}};
  while (!todo.empty()) {
    ast::Inlines* list = todo.back().first;
    const std::size_t i = todo.back().second++;
    if (i == list->size()) {
      todo.pop_back();
      continue;
    }
    ast::Inline& in = (*list)[i];
    if (ast::Inlines* nested = words(in)) {
      todo.emplace_back(nested, 0);
    } else {
      out.push_back(std::move(in));
    }
  }
  inlines = std::move(out);
}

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

namespace detail {

using B = ast::Block;
using I = ast::Inline;

template <class V>
void sparse_attr(ast::SparseBox<ast::Attr>& attr, V& visitor) {
  if (!attr.empty()) visitor.attr(attr.mut());
}

template <class V>
void walk_rows(std::vector<ast::Row>& rows, V& visitor) {
  for (ast::Row& row : rows) {
    sparse_attr(row.attr, visitor);
    for (ast::Cell& cell : row.cells) {
      sparse_attr(cell.attr, visitor);
      walk::walk_lists(cell.content, visitor);
    }
  }
}

template <class V>
void walk_caption(ast::Caption& caption, V& visitor) {
  if (caption.short_caption) walk::walk_lists(*caption.short_caption, visitor);
  walk::walk_lists(caption.long_caption, visitor);
}

template <class V>
void walk_block(ast::Block& block, V& visitor) {
  switch (block.kind()) {
    case B::Kind::Plain: walk::walk_lists(block.as<B::Plain>().content, visitor); break;
    case B::Kind::Para: walk::walk_lists(block.as<B::Para>().content, visitor); break;
    case B::Kind::Header: {
      auto& header = block.as<B::Header>();
      visitor.attr(*header.attr);
      walk::walk_lists(header.content, visitor);
      break;
    }
    case B::Kind::LineBlock:
      for (ast::Inlines& line : block.as<B::LineBlock>().lines) walk::walk_lists(line, visitor);
      break;
    case B::Kind::CodeBlock: visitor.attr(*block.as<B::CodeBlock>().attr); break;
    case B::Kind::BlockQuote: walk::walk_lists(block.as<B::BlockQuote>().content, visitor); break;
    case B::Kind::Div: {
      auto& div = block.as<B::Div>();
      visitor.attr(*div.attr);
      walk::walk_lists(div.content, visitor);
      break;
    }
    case B::Kind::OrderedList:
      for (ast::Blocks& item : block.as<B::OrderedList>().items) walk::walk_lists(item, visitor);
      break;
    case B::Kind::BulletList:
      for (ast::Blocks& item : block.as<B::BulletList>().items) walk::walk_lists(item, visitor);
      break;
    case B::Kind::DefinitionList:
      for (ast::DefinitionItem& item : block.as<B::DefinitionList>().items) {
        walk::walk_lists(item.term, visitor);
        for (ast::Blocks& def : item.definitions) walk::walk_lists(def, visitor);
      }
      break;
    case B::Kind::Figure: {
      auto& fig = block.as<B::Figure>();
      visitor.attr(*fig.attr);
      walk_caption(*fig.caption, visitor);
      walk::walk_lists(fig.content, visitor);
      break;
    }
    case B::Kind::Table: {
      ast::Table& table = *block.as<B::Table>().table;
      visitor.attr(table.attr);
      walk_caption(table.caption, visitor);
      visitor.attr(table.head.attr);
      walk_rows(table.head.rows, visitor);
      for (ast::TableBody& body : table.bodies) {
        visitor.attr(body.attr);
        walk_rows(body.head, visitor);
        walk_rows(body.body, visitor);
      }
      visitor.attr(table.foot.attr);
      walk_rows(table.foot.rows, visitor);
      break;
    }
    case B::Kind::RawBlock:
    case B::Kind::HorizontalRule: break;
  }
}

template <class V>
void walk_inline(ast::Inline& in, V& visitor) {
  visitor.element(in);
  switch (in.kind()) {
    // Leaves hold no list: most elements are these, spared the lookup
    // of their children.
    case I::Kind::Str:
    case I::Kind::Space:
    case I::Kind::SoftBreak:
    case I::Kind::LineBreak:
    case I::Kind::Math:
    case I::Kind::RawInline: return;
    case I::Kind::Code: sparse_attr(in.as<I::Code>().attr, visitor); return;
    case I::Kind::Link: sparse_attr(in.as<I::Link>().attr, visitor); break;
    case I::Kind::Image: sparse_attr(in.as<I::Image>().attr, visitor); break;
    case I::Kind::Span: sparse_attr(in.as<I::Span>().attr, visitor); break;
    case I::Kind::Cite:
      if constexpr (V::citations()) {
        for (ast::Citation& c : in.as<I::Cite>().citations) {
          walk::walk_lists(c.prefix, visitor);
          walk::walk_lists(c.suffix, visitor);
        }
      }
      break;
    case I::Kind::Note: walk::walk_lists(in.as<I::Note>().content, visitor); return;
    default: break;
  }
  if (ast::Inlines* children = in.children()) walk::walk_lists(*children, visitor);
}

}  // namespace detail

// Each list level checks the stack, so arbitrarily deep trees walk.
template <class V>
void walk_lists(ast::Blocks& blocks, V& visitor) {
  stack::ensure_writer_stack([&] {
    visitor.blocks(blocks);
    for (ast::Block& b : blocks) detail::walk_block(b, visitor);
  });
}

template <class V>
void walk_lists(ast::Inlines& inlines, V& visitor) {
  stack::ensure_writer_stack([&] {
    visitor.inlines(inlines);
    for (ast::Inline& in : inlines) detail::walk_inline(in, visitor);
  });
}

}  // namespace velorin::core::walk
