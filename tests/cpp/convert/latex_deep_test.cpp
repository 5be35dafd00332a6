// Deeply nested input through the LaTeX writer: one pass over one buffer,
// whatever the depth.
#include <gtest/gtest.h>

#include <string>

#include "convert/convert.hpp"
#include "core/stack.hpp"

using namespace velorin;
using ast::Block;
using ast::Blocks;
using ast::Inline;

namespace {

std::string render(Blocks blocks) {
  ast::Document doc;
  doc.blocks = std::move(blocks);
  return core::stack::ensure(core::stack::kRenderMinimum, core::stack::kRenderSegment, [&] {
    auto r = convert::render_body("latex", std::move(doc), {}, core::WriterOptions{});
    EXPECT_TRUE(r.ok());
    return r.ok() ? r.value().data : std::string();
  });
}

std::size_t count(const std::string& s, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

}  // namespace

TEST(LatexDeep, QuotesDivsAndEmphases) {
  constexpr int kDepth = 10000;
  Block quote = Block::plain({Inline::str("q")});
  // Built with moves: a braced list would copy the subtree at every level.
  for (int i = 0; i < kDepth; ++i) {
    Block outer = Block::block_quote({});
    outer.as<Block::BlockQuote>().content.push_back(std::move(quote));
    quote = std::move(outer);
  }
  Block div = Block::plain({Inline::str("d")});
  for (int i = 0; i < kDepth; ++i) {
    Block outer = Block::div(ast::Attr{"x", {}, {}}, {});
    outer.as<Block::Div>().content.push_back(std::move(div));
    div = std::move(outer);
  }
  Inline emph = Inline::str("e");
  for (int i = 0; i < kDepth; ++i) {
    Inline outer = Inline::emph({});
    outer.as<Inline::Emph>().content.push_back(std::move(emph));
    emph = std::move(outer);
  }
  Blocks blocks;
  blocks.push_back(std::move(quote));
  blocks.push_back(std::move(div));
  blocks.push_back(Block::plain({std::move(emph)}));
  std::string out = render(std::move(blocks));
  EXPECT_EQ(count(out, "\\begin{quote}"), std::size_t(kDepth));
  EXPECT_EQ(count(out, "\\end{quote}"), std::size_t(kDepth));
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
  EXPECT_EQ(count(out, "\\item"), std::size_t(kDepth));
  // The innermost text sits two spaces deeper per level.
  EXPECT_NE(out.find("\n" + std::string(2 * kDepth, ' ') + "x\n"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 13), "\\end{itemize}");
}
