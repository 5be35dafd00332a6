// The Typst and man writers on large and deep trees, and with formulas
// that convert (through the math seam each writer takes).
#include <gtest/gtest.h>

#include <string>

#include "deep_render.hpp"
#include "writers/man/man.hpp"
#include "writers/typst/typst.hpp"

using namespace velorin;
using ast::Block;
using ast::Blocks;
using ast::Inline;

namespace {

std::size_t count(const std::string& s, std::string_view what) { return test_support::occurrences(s, what); }

ast::Cell cell(std::string word) {
  ast::Cell c;
  c.content.push_back(Block::plain({Inline::str(std::move(word))}));
  return c;
}

// Columns have default specs, and there is one empty body, which the tests reach as bodies[0] to
// add rows.
ast::Table table(std::size_t columns) {
  ast::Table t;
  t.colspecs.resize(columns);
  t.bodies.emplace_back();
  return t;
}

// Each item holds the next list followed by a paragraph "p", so text also comes after the inner
// list closes. Even steps are ordered and odd ones bulleted; with an even depth the outermost list
// is a bullet list and each kind makes up half of the levels.
Block nested_lists(int depth) {
  Block list = Block::plain({Inline::str("x")});
  for (int i = 0; i < depth; ++i) {
    std::vector<Blocks> items(1);
    items[0].push_back(std::move(list));
    items[0].push_back(Block::para({Inline::str("p")}));
    list = i % 2 ? Block::bullet_list(std::move(items)) : Block::ordered_list(ast::ListAttributes{}, std::move(items));
  }
  return list;
}

ast::Document doc_of(Blocks blocks) {
  ast::Document d;
  d.blocks = std::move(blocks);
  return d;
}

}  // namespace

// Every word starts with "w" and its cell with "[", so counting "[w" counts cells. The last check
// ties the final cell to the end of the row and of the table.
TEST(TypstWriter, RowOfTenThousandCells) {
  constexpr std::size_t kCells = 10000;
  ast::Table t = table(kCells);
  ast::Row row;
  for (std::size_t i = 0; i < kCells; ++i) row.cells.push_back(cell("w" + std::to_string(i)));
  t.bodies[0].body.push_back(std::move(row));
  Blocks blocks;
  blocks.push_back(Block::table(std::move(t)));
  std::string out = test_support::render_blocks("typst", std::move(blocks));
  EXPECT_EQ(count(out, "[w"), kCells);
  // One-word cells offer no break: the row is one line.
  EXPECT_NE(out.find("\n    [w0], [w1], "), std::string::npos);
  EXPECT_NE(out.find("[w9999],\n  )]"), std::string::npos);
}

// Only the second column is counted, because its text is the same in each row. Both formats must
// show exactly one such cell per row.
TEST(TypstAndMan, TenThousandRows) {
  constexpr std::size_t kRows = 10000;
  for (std::string_view format : {"typst", "man"}) {
    ast::Table t = table(2);
    for (std::size_t i = 0; i < kRows; ++i) {
      ast::Row row;
      row.cells.push_back(cell("a" + std::to_string(i)));
      row.cells.push_back(cell("b"));
      t.bodies[0].body.push_back(std::move(row));
    }
    Blocks blocks;
    blocks.push_back(Block::table(std::move(t)));
    std::string out = test_support::render_blocks(format, std::move(blocks));
    EXPECT_EQ(count(out, format == "typst" ? "[b]," : "T{\nb\nT}"), kRows) << format;
  }
}

TEST(TypstAndMan, TwoThousandNestedLists) {
  constexpr int kDepth = 2000;
  Blocks blocks;
  blocks.push_back(nested_lists(kDepth));
  // Passed as an lvalue, so the tree is still there for the man writer below, which takes it by
  // move.
  std::string typst = test_support::render_blocks("typst", blocks);
  // Typst takes 24 levels of lists; deeper items are written flat, led by
  // their markers, within the indentation of the deepest list.
  EXPECT_EQ(count(typst, "+ "), std::size_t(12));
  // The 24 real levels alternate and use up 12 bullet lists. Of the 1976 levels below them half
  // are bulleted, so 2000 / 2 - 12 = 988 markers are written as text.
  EXPECT_EQ(count(typst, "\u2022 "), std::size_t(kDepth / 2 - 12));
  // At two spaces a level, 24 levels make 48 spaces in front of the paragraph that follows an
  // inner list.
  EXPECT_NE(typst.find("\n" + std::string(2 * 24, ' ') + "p"), std::string::npos);
  std::string man = test_support::render_blocks("man", std::move(blocks));
  // Man has no such limit here: each list level closes one indentation, whatever the depth.
  EXPECT_EQ(count(man, ".RE"), std::size_t(kDepth));
}

// Only quotes are flattened in Typst; emphasis keeps all its levels, as the run of 10000 closing
// brackets shows. The space after that very long run is written as a line break before "f". Man
// keeps each level of both.
TEST(TypstAndMan, DeepQuotesAndEmphasis) {
  constexpr int kDepth = 10000;
  Block quote = test_support::nest(kDepth, Block::plain({Inline::str("q")}), test_support::in_quote);
  Inline emph = test_support::nest(kDepth, Inline::str("e"), test_support::in_emph);
  Blocks blocks;
  blocks.push_back(std::move(quote));
  blocks.push_back(Block::plain({std::move(emph), Inline::space(), Inline::str("f")}));
  std::string typst = test_support::render_blocks("typst", blocks);
  // Typst takes 12 levels of quotes; deeper ones are written flat.
  EXPECT_EQ(count(typst, "#quote(block: true)["), std::size_t(12));
  EXPECT_NE(typst.find("\nq\n"), std::string::npos);
  EXPECT_TRUE(typst.ends_with("#emph[e" + std::string(kDepth, ']') + "\nf"));
  std::string man = test_support::render_blocks("man", std::move(blocks));
  EXPECT_EQ(count(man, ".RS"), std::size_t(kDepth));
  EXPECT_EQ(count(man, "\\f[I]"), std::size_t(kDepth));
}

TEST(TypstWriter, ConvertedMath) {
  auto fake = [](std::string_view tex, bool) -> std::optional<std::pair<std::string, std::optional<std::string>>> {
    if (tex == "bad") return std::nullopt;
    return std::pair<std::string, std::optional<std::string>>("x^2", tex == "l" ? std::optional<std::string>("<eq>")
                                                                                 : std::nullopt);
  };
  Blocks blocks;
  blocks.push_back(Block::para({Inline::math(ast::MathType::InlineMath, "a"), Inline::space(),
                                Inline::math(ast::MathType::DisplayMath, "l"), Inline::space(),
                                Inline::math(ast::MathType::InlineMath, "bad")}));
  // Inline math sits tight between its dollars, while display math has inner spaces and its label
  // after the closing dollar. The formula that fails shows its source with the dollars escaped, so
  // that Typst does not read it as math.
  EXPECT_EQ(writers::typst::render_body(doc_of(std::move(blocks)), {}, fake), "$x^2$ $ x^2 $<eq> \\$bad\\$");
}

// The converter returns inlines, which the writer renders as usual text: emphasis becomes a font
// switch and the superscript "^2^". Only the source "bad" fails.
TEST(ManWriter, ConvertedMath) {
  auto fake = [](std::string_view tex) -> std::optional<ast::Inlines> {
    if (tex == "bad") return std::nullopt;
    return ast::Inlines{Inline::emph({Inline::str("x")}), Inline::superscript({Inline::str("2")})};
  };
  Blocks blocks;
  blocks.push_back(Block::para({Inline::str("a"), Inline::math(ast::MathType::InlineMath, "x^2"), Inline::space(),
                                Inline::math(ast::MathType::DisplayMath, "x^2"), Inline::str("b"), Inline::space(),
                                Inline::math(ast::MathType::InlineMath, "bad")}));
  // The display formula gets an indented block of its own, so the text before it ends its line and
  // "b" starts a new one. The failed formula keeps its dollars unescaped, unlike in Typst.
  EXPECT_EQ(writers::man::render_body(doc_of(std::move(blocks)), {}, fake),
            ".PP\na\\f[I]x\\f[R]^2^\n.RS\n\\f[I]x\\f[R]^2^\n.RE\nb $bad$");
}
