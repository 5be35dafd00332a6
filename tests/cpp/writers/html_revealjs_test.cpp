/*
 * Builds small documents in memory, runs them through the reveal.js writer and compares the HTML
 * it returns. The helpers make headings and paragraphs, deck wraps them in a document and calls
 * the writer, and the tests fix how headings are cut into nested sections and where footnotes go.
 * Apart from the last check, which looks for a fragment, the comparisons cover the whole string,
 * so a changed line feed or attribute order fails them.
 */
#include <gtest/gtest.h>

#include <string>

#include "writers/revealjs/revealjs.hpp"

using namespace velorin;
using ast::Attr;
using ast::Block;
using ast::Blocks;
using ast::Inline;

namespace {

// The id is given by hand because the expected section tags carry it. Classes show up twice in the
// output: "c" on heading "one" is expected on both the section and the h2.
Block h(int level, const char* id, const char* text, std::vector<ast::Text> classes = {}) {
  return Block::header(level, Attr{id, std::move(classes), {}}, {Inline::str(text)});
}
Block p(const char* text) { return Block::para({Inline::str(text)}); }

// Wrapping is off by default, so expected strings need no line breaks inside tags. A failed write
// returns "<error>", which matches no expected string and so shows up as an ordinary mismatch.
std::string deck(Blocks blocks, core::WrapMode wrap = core::WrapMode::None) {
  ast::Document doc;
  doc.blocks = std::move(blocks);
  core::WriterOptions opts;
  opts.wrap = wrap;
  auto r = writers::revealjs::RevealjsWriter().write(doc, opts);
  return r ? *r : "<error>";
}

}  // namespace

// Content without a heading still gets a section, at level 6 and with no id, and so does an empty
// block list.
TEST(Revealjs, EmptyAndUntitled) {
  EXPECT_EQ(deck({}), "<section class=\"slide level6\">\n\n</section>");
  EXPECT_EQ(deck({p("x")}), "<section class=\"slide level6\">\n\n<p>x</p>\n</section>");
}

// In these decks the slide level is that of the headings with content directly under them: 2 in
// the first, 3 in the second. Heading "t" in the third deck has no content, yet stays an ordinary
// slide because it is at that level.
TEST(Revealjs, VerticalStacks) {
  EXPECT_EQ(deck({h(1, "intro", "Intro"), h(2, "one", "One", {"c"}), p("a"), h(2, "two", "Two"), p("b")}),
            "<section>\n"
            "<section id=\"intro\" class=\"title-slide slide level1\">\n<h1>Intro</h1>\n\n</section>\n"
            "<section id=\"one\" class=\"slide level2 c\">\n<h2 class=\"c\">One</h2>\n<p>a</p>\n</section>\n"
            "<section id=\"two\" class=\"slide level2\">\n<h2>Two</h2>\n<p>b</p>\n</section></section>");
  // Headings between the top level and the slide level are title slides in
  // the current stack; only the line feeds show their depth.
  EXPECT_EQ(deck({h(1, "a", "A"), h(2, "b", "B"), h(3, "c", "C"), p("x"), h(2, "d", "D"), h(3, "e", "E"), p("y")}),
            "<section>\n"
            "<section id=\"a\" class=\"title-slide slide level1\">\n<h1>A</h1>\n\n</section>\n"
            "<section id=\"b\" class=\"title-slide slide level2\">\n<h2>B</h2>\n\n</section>\n"
            "<section id=\"c\" class=\"slide level3\">\n<h3>C</h3>\n<p>x</p>\n</section>\n\n"
            "<section id=\"d\" class=\"title-slide slide level2\">\n<h2>D</h2>\n\n</section>\n"
            "<section id=\"e\" class=\"slide level3\">\n<h3>E</h3>\n<p>y</p>\n</section>\n</section>");
  // Two top-level headings in a row: the first is a bare title slide.
  EXPECT_EQ(deck({h(1, "a", "A"), h(1, "b", "B"), h(2, "s", "S"), p("x"), h(2, "t", "T")}),
            "<section id=\"a\" class=\"title-slide slide level1\">\n<h1>A</h1>\n\n</section>\n\n"
            "<section>\n<section id=\"b\" class=\"title-slide slide level1\">\n<h1>B</h1>\n\n</section>\n"
            "<section id=\"s\" class=\"slide level2\">\n<h2>S</h2>\n<p>x</p>\n</section>\n"
            "<section id=\"t\" class=\"slide level2\">\n<h2>T</h2>\n</section></section>");
}

TEST(Revealjs, NotesAndWrapping) {
  Blocks blocks{h(2, "s", "S"), Block::para({Inline::str("a"), Inline::note({p("n")})})};
  // deck takes its blocks by value, so the same list can be written again below with another wrap
  // mode.
  std::string r = deck(blocks);
  EXPECT_EQ(r,
            "<section id=\"s\" class=\"slide level2\">\n<h2>S</h2>\n"
            "<p>a<a href=\"#/fn1\" class=\"footnote-ref\" id=\"fnref1\" role=\"doc-noteref\"><sup>1</sup></a></p>\n"
            "</section>\n"
            "<section id=\"footnotes\" class=\"footnotes footnotes-end-of-document\" role=\"doc-endnotes\">\n<hr />\n<ol>\n"
            "<li id=\"fn1\"><p>n<a href=\"#/fnref1\" class=\"footnote-back\" role=\"doc-backlink\">\u21A9\uFE0E</a></p></li>\n"
            "</ol>\n</section>");
  // Wrapped to 72 columns by default.
  EXPECT_NE(deck(blocks, core::WrapMode::Auto).find("class=\"footnote-ref\" id=\"fnref1\"\nrole=\"doc-noteref\">"), std::string::npos);
}
