// Deeply nested input through the LaTeX writer: one pass over one buffer,
// whatever the depth.
#include <gtest/gtest.h>

#include <string>

#include "deep_render.hpp"

using namespace velorin;
using ast::Block;
using ast::Blocks;
using ast::Inline;

namespace {

std::string render(Blocks blocks) { return test_support::render_blocks("latex", std::move(blocks)); }

std::size_t count(const std::string& s, std::string_view what) { return test_support::occurrences(s, what); }

}  // namespace

TEST(LatexDeep, QuotesDivsAndEmphases) {
  constexpr int kDepth = 10000;
  Block quote = test_support::nest(kDepth, Block::plain({Inline::str("q")}), test_support::in_quote);
  Block div = Block::plain({Inline::str("d")});
  for (int i = 0; i < kDepth; ++i) {
    Block outer = Block::div(ast::Attr{"x", {}, {}}, {});
    outer.as<Block::Div>().content.push_back(std::move(div));
    div = std::move(outer);
  }
  Inline emph = test_support::nest(kDepth, Inline::str("e"), test_support::in_emph);
  Blocks blocks;
  blocks.push_back(std::move(quote));
  blocks.push_back(std::move(div));
  blocks.push_back(Block::plain({std::move(emph)}));
  std::string out = render(std::move(blocks));
  // LaTeX nests six list environments; deeper quotes are indented groups.
  EXPECT_EQ(count(out, "\\begin{quote}"), std::size_t(6));
  EXPECT_EQ(count(out, "\\end{quote}"), std::size_t(6));
  EXPECT_EQ(count(out, "{\\leftskip="), std::size_t(kDepth - 6));
  EXPECT_EQ(count(out, "\\label{x}"), std::size_t(kDepth));
  EXPECT_EQ(count(out, "\\emph{"), std::size_t(kDepth));
  EXPECT_EQ(out.substr(out.size() - 4), "}}}}");
}

TEST(LatexDeep, NestedListsIndentOnce) {
  constexpr int kDepth = 2000;
  Block list = Block::plain({Inline::str("x")});
  for (int i = 0; i < kDepth; ++i) {
    std::vector<Blocks> items(1);
    items[0].push_back(std::move(list));
    list = i % 2 ? Block::bullet_list(std::move(items))
                 : Block::ordered_list(ast::ListAttributes{}, std::move(items));
  }
  Blocks blocks;
  blocks.push_back(std::move(list));
  std::string out = render(std::move(blocks));
  // Six lists nest as environments, each two spaces deeper; the deeper
  // ones are paragraphs led by their labels.
  EXPECT_EQ(count(out, "\\item"), std::size_t(6));
  EXPECT_EQ(count(out, "\\noindent"), std::size_t(kDepth - 6));
  EXPECT_NE(out.find("\n    \\item"), std::string::npos);
  EXPECT_LT(out.size(), std::size_t(1'000'000) + 64 * kDepth);
  EXPECT_EQ(out.substr(out.size() - 13), "\\end{itemize}");
}
