// Rendering built trees through convert::render_body for the writer tests
// on deep and large input.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "convert/convert.hpp"
#include "core/stack.hpp"

namespace velorin::test_support {

// The body the writer of `format` gives for the blocks, rendered on a stack
// as large as the one the pipeline provides.
inline std::string render_blocks(std::string_view format, ast::Blocks blocks) {
  ast::Document doc;
  doc.blocks = std::move(blocks);
  return core::stack::ensure(core::stack::kRenderMinimum, core::stack::kRenderSegment, [&] {
    auto r = convert::render_body(format, std::move(doc), {}, core::WriterOptions{});
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value().data : std::string();
  });
}

// How often `what` occurs in `s`, overlaps included.
inline std::size_t occurrences(const std::string& s, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// `leaf` wrapped `depth` times by `wrap` (a node in, its parent out).
// Built with moves: a braced list would copy the subtree at every level.
template <class Node, class Wrap>
Node nest(int depth, Node leaf, Wrap&& wrap) {
  for (int i = 0; i < depth; ++i) leaf = wrap(std::move(leaf));
  return leaf;
}

inline ast::Block in_quote(ast::Block b) {
  ast::Block q = ast::Block::block_quote({});
  q.as<ast::Block::BlockQuote>().content.push_back(std::move(b));
  return q;
}

inline ast::Inline in_emph(ast::Inline i) {
  ast::Inline e = ast::Inline::emph({});
  e.as<ast::Inline::Emph>().content.push_back(std::move(i));
  return e;
}

}  // namespace velorin::test_support
