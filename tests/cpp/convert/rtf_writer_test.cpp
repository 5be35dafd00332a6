// The RTF writer on deep and large trees, and the parts convert cannot
// reach: the formula seam and the column edges of odd widths.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "deep_render.hpp"
#include "writers/rtf/rtf.hpp"

using namespace velorin;
using ast::Block;
using ast::Blocks;
using ast::Inline;

namespace {

std::string render(Blocks blocks) { return test_support::render_blocks("rtf", std::move(blocks)); }

std::size_t count(const std::string& s, std::string_view what) { return test_support::occurrences(s, what); }

// Each list's only item opens with the next list; the innermost item holds
// `innermost`.
Block nested_lists(int depth, Blocks innermost) {
  Block list = Block::bullet_list({});
  list.as<Block::BulletList>().items.push_back(std::move(innermost));
  for (int i = 1; i < depth; ++i) {
    std::vector<Blocks> items(1);
    items[0].push_back(std::move(list));
    list = i % 2 ? Block::ordered_list(ast::ListAttributes{}, std::move(items)) : Block::bullet_list(std::move(items));
  }
  return list;
}

}  // namespace

TEST(RtfWriter, TenThousandNestedLists) {
  constexpr int kDepth = 10000;
  Blocks inner;
  inner.push_back(Block::plain({Inline::str("x")}));
  Blocks blocks;
  blocks.push_back(nested_lists(kDepth, std::move(inner)));
  std::string out = render(std::move(blocks));
  // One paragraph carrying every marker, outer first, and the spacing of
  // every list before its one "\par}".
  EXPECT_EQ(count(out, "\\pard"), 1u);
  EXPECT_TRUE(out.starts_with("{\\pard \\ql \\f0 \\sa0 \\li3600000 \\fi-360 1.\\tx360\\tab \\endash \\tx360\\tab 1."));
  EXPECT_EQ(count(out, "\\tx360\\tab "), std::size_t(kDepth));
  EXPECT_EQ(count(out, "\\sa180"), std::size_t(kDepth));
  std::string spacing;
  for (int i = 0; i < kDepth; ++i) spacing += "\\sa180";
  EXPECT_TRUE(out.ends_with("\\endash \\tx360\\tab x" + spacing + "\\par}"));
}

TEST(RtfWriter, NestedListsEndingInLongRawText) {
  // Every list ends at the same "\par}", inside raw text followed by a long
  // tail: the spacing goes there once per list, written in one pass.
  constexpr int kDepth = 5000;
  std::string tail(1 << 20, 'y');
  Blocks inner;
  inner.push_back(Block::raw_block("rtf", "{\\pard a\\par}" + tail));
  Blocks blocks;
  blocks.push_back(nested_lists(kDepth, std::move(inner)));
  blocks.push_back(Block::para({Inline::str("after")}));
  std::string out = render(std::move(blocks));
  std::string spacing;
  for (int i = 0; i < kDepth; ++i) spacing += "\\sa180";
  EXPECT_TRUE(out.starts_with("{\\pard a" + spacing + "\\par}yyy"));
  EXPECT_TRUE(out.ends_with("yyy{\\pard \\ql \\f0 \\sa180 \\li0 \\fi0 after\\par}"));
}

TEST(RtfWriter, DeepQuotesNotesAndEmphasis) {
  constexpr int kDepth = 10000;
  Block quote = test_support::nest(kDepth, Block::plain({Inline::str("q")}), test_support::in_quote);
  Inline note = test_support::nest(kDepth, Inline::str("n"), [](Inline inner) {
    Block para = Block::para({});
    para.as<Block::Para>().content.push_back(std::move(inner));
    Inline outer = Inline::note({});
    outer.as<Inline::Note>().content.push_back(std::move(para));
    return outer;
  });
  Inline emph = test_support::nest(kDepth, Inline::str("e"), test_support::in_emph);
  Blocks blocks;
  blocks.push_back(std::move(quote));
  blocks.push_back(Block::plain({std::move(note)}));
  blocks.push_back(Block::plain({std::move(emph)}));
  std::string out = render(std::move(blocks));
  EXPECT_TRUE(out.starts_with("{\\pard \\ql \\f0 \\sa0 \\li7200000 \\fi0 q\\par}"));
  EXPECT_EQ(count(out, "\\footnote"), std::size_t(kDepth));
  EXPECT_EQ(count(out, "{\\i "), std::size_t(kDepth));
}

namespace {
std::optional<ast::Inlines> fake_formula(std::string_view tex) {
  if (tex == "bad") return std::nullopt;
  ast::Inlines out;
  out.push_back(Inline::emph({Inline::str(std::string(tex))}));
  out.push_back(Inline::superscript({Inline::str("2")}));
  return out;
}
}  // namespace

TEST(RtfWriter, FormulasThroughTheRenderer) {
  ast::Document doc;
  doc.blocks.push_back(Block::plain({Inline::math(ast::MathType::InlineMath, "x{"), Inline::space(),
                                     Inline::math(ast::MathType::DisplayMath, "bad")}));
  EXPECT_EQ(writers::rtf::render_body(doc, core::WriterOptions{}, &fake_formula),
            "{\\pard \\ql \\f0 \\sa0 \\li0 \\fi0 {\\i x\\{}{\\super 2} $$bad$$\\par}");
}

TEST(RtfWriter, ColumnEdgesOfOddWidths) {
  using writers::rtf::column_edges;
  auto spec = [](std::optional<double> w) {
    ast::ColSpec c;
    if (w) c.width = ast::ColWidth::fraction(*w);
    return c;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(column_edges({spec({}), spec({}), spec({})}), (std::vector<std::int64_t>{2880, 5760, 8640}));
  EXPECT_EQ(column_edges({spec(0.25), spec(0.75)}), (std::vector<std::int64_t>{2160, 8640}));
  // Widths that are not positive numbers count as default; edges stay on
  // the page, and no column is narrower than 5% of it.
  EXPECT_EQ(column_edges({spec(-0.5), spec({})}), (std::vector<std::int64_t>{4320, 8640}));
  EXPECT_EQ(column_edges({spec(nan), spec(0.5)}), (std::vector<std::int64_t>{4320, 8640}));
  EXPECT_EQ(column_edges({spec(1e300)}), (std::vector<std::int64_t>{8640}));
  EXPECT_EQ(column_edges({spec(1e300), spec(1e300)}), (std::vector<std::int64_t>{4320, 8640}));
  EXPECT_EQ(column_edges({spec(1.0 / 17280)}), (std::vector<std::int64_t>{432}));
  EXPECT_TRUE(column_edges({}).empty());
}
