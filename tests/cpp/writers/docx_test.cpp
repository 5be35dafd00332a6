// DOCX body rules that need a formula renderer: paragraphs split around
// display math, through the writer's Office Math seam.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "writers/docx/docx.hpp"

using namespace velorin;
using ast::Block;
using ast::Inline;
namespace doc = writers::docx::document;

namespace {

// Formulas "x" convert; anything else does not.
std::optional<std::string> fake_omml(std::string_view tex, bool display) {
  // The empty result is how the renderer reports a formula it cannot convert; the caller then
  // falls back to the TeX source as text.
  if (tex != "x") return std::nullopt;
  return std::string(display ? "<m:oMathPara>x</m:oMathPara>" : "<m:oMath>x</m:oMath>");
}

std::string render(const ast::Blocks& blocks, std::optional<std::string_view> style = std::nullopt) {
  doc::Ctx ctx;
  ctx.omml = &fake_omml;
  std::string out;
  writers::docx::OpenElement body(out, writers::docx::Element("w:body"));
  // One context serves all the blocks in order, so what an earlier block leaves in it can affect a
  // later one.
  for (const Block& b : blocks) doc::render_top_block(b, body, ctx, style);
  // Closing must come before the cut below, which drops the 8 characters of the opening tag and
  // the 9 of the closing one.
  body.close();
  // The children, without the body's tags.
  return out.substr(8, out.size() - 8 - 9);
}

// The spaces beside the formula matter: a split drops them, an unsplit paragraph keeps them as
// runs.
ast::Inlines around(std::string_view tex) {
  return {Inline::str("a"), Inline::space(), Inline::math(ast::MathType::DisplayMath, ast::Text(tex)), Inline::space(),
          Inline::str("b")};
}

std::string para(std::string_view style, std::string_view content) {
  return "<w:p><w:pPr><w:pStyle w:val=\"" + std::string(style) + "\" /></w:pPr>" + std::string(content) + "</w:p>";
}

std::string text(std::string_view t) {
  return "<w:r><w:t xml:space=\"preserve\">" + std::string(t) + "</w:t></w:r>";
}

}  // namespace

TEST(DocxDisplayMath, TopLevelSplitsAroundTheFormula) {
  ast::Blocks blocks;
  blocks.push_back(Block::header(1, {}, {Inline::str("H")}));
  blocks.push_back(Block::para(around("x")));
  // One paragraph becomes three. The formula's own paragraph is BodyText, and the text after it
  // starts again as FirstParagraph.
  EXPECT_EQ(render(blocks), para("Heading1", text("H")) + para("FirstParagraph", text("a")) +
                                para("BodyText", "<m:oMathPara>x</m:oMathPara>") + para("FirstParagraph", text("b")));
}

TEST(DocxDisplayMath, UnconvertedFormulaStaysInline) {
  ast::Blocks blocks;
  blocks.push_back(Block::para(around("y")));
  // Without a converted formula there is nothing to split around, so one paragraph holds five
  // runs, with the source between its "$$" marks.
  EXPECT_EQ(render(blocks), para("FirstParagraph", text("a") + text(" ") + text("$$y$$") + text(" ") + text("b")));
}

TEST(DocxDisplayMath, StyledDivKeepsTheFormulaInline) {
  ast::Blocks inner;
  inner.push_back(Block::para(around("x")));
  ast::Blocks blocks;
  blocks.push_back(Block::div(ast::Attr{"", {}, {{"custom-style", "Poem"}}}, std::move(inner)));
  // The formula converts here, yet the div's style goes on a single unsplit paragraph.
  EXPECT_EQ(render(blocks), para("Poem", text("a") + text(" ") + "<m:oMathPara>x</m:oMathPara>" + text(" ") + text("b")));
}

TEST(DocxDisplayMath, QuoteSplitsWithItsOwnStyle) {
  ast::Blocks inner;
  inner.push_back(Block::para(around("x")));
  ast::Blocks blocks;
  blocks.push_back(Block::block_quote(std::move(inner)));
  // All three parts keep BlockText, unlike the alternating styles at the top level.
  EXPECT_EQ(render(blocks), para("BlockText", text("a")) + para("BlockText", "<m:oMathPara>x</m:oMathPara>") +
                                para("BlockText", text("b")));
}
