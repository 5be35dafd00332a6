// Deep nesting through the reStructuredText writer: no stack overflow, and
// output that grows with the depth as the indentation does.
#include <algorithm>
#include <gtest/gtest.h>

#include <string>

#include "ast/document.hpp"
#include "core/options.hpp"
#include "writers/rst/rst.hpp"

using namespace velorin;
using ast::Block;
using ast::Inline;

namespace {

std::string run(const ast::Document& doc) {
  core::WriterOptions opts;
  auto r = writers::rst::RstWriter().write(doc, opts);
  EXPECT_TRUE(r.ok());
  return r.ok() ? r.value() : std::string();
}

}  // namespace

TEST(RstDeep, BulletListChain) {
  // Each level's marker stands alone on its line, indented two columns more
  // until the nesting allowance (1,000,000 characters here) is spent; the
  // deeper levels start at the margin.
  const std::size_t depth = 10000;
  Block inner = Block::plain({Inline::str("a")});
  for (std::size_t i = 0; i < depth; ++i) {
    std::vector<ast::Blocks> items(1);
    items[0].push_back(std::move(inner));
    inner = Block(Block::BulletList{std::move(items)});
  }
  ast::Document doc;
  doc.blocks.push_back(std::move(inner));
  std::string out = run(doc);
  EXPECT_LT(out.size(), std::size_t(1'000'000) + 4 * depth);
  EXPECT_TRUE(out.starts_with("- \n\n  - \n\n    - "));
  EXPECT_TRUE(out.ends_with("\n\n- a"));
  EXPECT_EQ(std::count(out.begin(), out.end(), '-'), std::ptrdiff_t(depth));
}

TEST(RstDeep, QuotesAndEmphasis) {
  const std::size_t depth = 5000;
  Inline in = Inline::str("x");
  for (std::size_t i = 0; i < depth; ++i) {
    ast::Inlines content;
    content.push_back(std::move(in));
    in = Inline(Inline::Emph{std::move(content)});
  }
  ast::Inlines para;
  para.push_back(std::move(in));
  Block b = Block(Block::Plain{std::move(para)});
  for (std::size_t i = 0; i < depth; ++i) {
    ast::Blocks content;
    content.push_back(std::move(b));
    b = Block(Block::BlockQuote{std::move(content)});
  }
  ast::Document doc;
  doc.blocks.push_back(std::move(b));
  EXPECT_EQ(run(doc), std::string(3 * depth, ' ') + "*x*");
}
