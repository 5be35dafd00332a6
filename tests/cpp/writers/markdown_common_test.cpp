/*
 * Pins the Markdown text produced by the writer's helpers and by whole-tree rendering. The earlier
 * tests pass strings, targets or attributes straight to helpers for escaping, links, code spans,
 * HTML pieces and fences. The render tests build block trees and send them through render_dialect
 * or render_blocks. The deep-tree test checks only a count and a length, since its output is too
 * large to spell out.
 */
#include "writers/markdown/common.hpp"

#include <gtest/gtest.h>

#include "writers/markdown/markdown.hpp"

using namespace velorin;
using namespace velorin::writers::markdown_common;
using velorin::writers::common::fill::Piece;

TEST(MarkdownCommon, IndentedCode) {
  // Blank lines get no indentation and trailing newlines are dropped, so a text of one newline
  // gives nothing at all.
  EXPECT_EQ(indent_code("a\n\nb\n\n"), "    a\n\n    b");
  EXPECT_EQ(indent_code("\n"), "");
}

TEST(MarkdownCommon, WordBoundaryAndEntities) {
  EXPECT_FALSE(is_word_boundary(U'a', U'1'));
  EXPECT_TRUE(is_word_boundary(U'a', 0));
  EXPECT_TRUE(is_word_boundary(U'\u00e9', U'-'));
  // Letters outside ASCII count as word characters, so two of them side by side make no boundary,
  // while a sign such as U+00A7 does.
  EXPECT_FALSE(is_word_boundary(U'\u00e9', U'\u4e00'));
  EXPECT_TRUE(is_word_boundary(U'\u00a7', U'a'));
  // Names are matched with their case: "&AMP;" is an entity and "&Amp;" is not. The semicolon is
  // required, and text after it doesn't matter.
  for (const char* t : {"&amp;", "&AElig;x", "&zwnj;", "&AMP;"}) EXPECT_TRUE(begins_named_entity(t)) << t;
  for (const char* t : {"&AMP", "&Amp;", "&1x;", "&;", "&", "amp;"}) EXPECT_FALSE(begins_named_entity(t)) << t;
  for (const char* t : {"&#38;", "&#x26;", "&#X2f;"}) EXPECT_TRUE(begins_char_reference(t)) << t;
  for (const char* t : {"&#;", "&#x;", "&#38", "&foo;"}) EXPECT_FALSE(begins_char_reference(t)) << t;
}

TEST(MarkdownCommon, Destination) {
  auto d = [](const char* url, const char* title = "") {
    return destination(ast::Target{ast::Text(url), ast::Text(title)});
  };
  EXPECT_EQ(d("u", "a \"b\""), "u \"a \\\"b\\\"\"");
  // Balanced parentheses can stay bare. An unbalanced one, a blank, a tab or an angle bracket
  // forces the <...> form, in which angle brackets themselves are escaped.
  EXPECT_EQ(d("a(b)c"), "a(b)c");
  EXPECT_EQ(d("a)b"), "<a)b>");
  EXPECT_EQ(d("a b"), "<a b>");
  EXPECT_EQ(d("a<b>"), "<a\\<b\\>>");
  EXPECT_EQ(d("a\tb"), "<a\tb>");
  // A backslash is doubled only where it could escape what follows: before punctuation or at the
  // end. The first one here stands before a letter and stays single.
  EXPECT_EQ(d("C:\\x\\"), "C:\\x\\\\");
  EXPECT_EQ(d("a\\*"), "a\\\\*");
  // The ampersand is escaped because "&amp;" would otherwise be read back as a plain "&".
  EXPECT_EQ(d("?a=1&amp;b"), "?a=1\\&amp;b");
  EXPECT_EQ(d(""), "");
}

TEST(MarkdownCommon, AutolinkAndCodeSpan) {
  ast::Target t{ast::Text("mailto:me@x.org"), {}};
  EXPECT_EQ(autolink({ast::Inline::str("me@x.org")}, t), "<me@x.org>");
  t.url = "mailto:you@x.org";
  EXPECT_EQ(autolink({ast::Inline::str("me@x.org")}, t), std::nullopt);
  // "<me>" is an HTML tag, not an address.
  t.url = "mailto:me";
  EXPECT_EQ(autolink({ast::Inline::str("me")}, t), std::nullopt);
  // The label may show an escape decoded: %7C matches "|". The autolink is written with the
  // label's spelling, not the URL's.
  t.url = "http://a.b/x%7Cy";
  EXPECT_EQ(autolink({ast::Inline::str("http://a.b/x|y")}, t), "<http://a.b/x|y>");
  EXPECT_EQ(autolink({ast::Inline::str("http://a.b/x%7Cy")}, t), "<http://a.b/x%7Cy>");
  // The label must be a single Str; split in two it is refused, although the joined text equals
  // the URL.
  EXPECT_EQ(autolink({ast::Inline::str("http"), ast::Inline::str("://a.b/x%7Cy")}, t), std::nullopt);
  EXPECT_EQ(code_span("a"), "`a`");
  // The delimiter is one backtick longer than the run inside: a run of two needs three, with a
  // blank on either side of the content.
  EXPECT_EQ(code_span("a``b"), "``` a``b ```");
  EXPECT_EQ(code_span(""), "` `");
}

TEST(MarkdownCommon, PushHtml) {
  writers::common::fill::Pieces ps;
  // Each blank between attributes becomes its own space piece, so two blanks give two; the blank
  // inside the quoted value stays in its text piece.
  push_html(ps, "<a href=\"x y\"  title=\"t\">", true);
  ASSERT_EQ(ps.size(), 6u);
  EXPECT_EQ(ps[0], Piece::text("<a"));
  EXPECT_EQ(ps[1], Piece::space());
  EXPECT_EQ(ps[2], Piece::text("href=\"x y\""));
  EXPECT_EQ(ps[3], Piece::space());
  EXPECT_EQ(ps[4], Piece::space());
  EXPECT_EQ(ps[5], Piece::text("title=\"t\">"));
  ps.clear();
  push_html(ps, "<a b>", false);
  EXPECT_EQ(ps, (writers::common::fill::Pieces{Piece::text("<a b>")}));
}

TEST(MarkdownCommon, FenceLength) {
  struct Case {
    const char* text;
    // The expected fence is one longer than the longest run that counts in that mode, and at least
    // 3: four backticks give 5 where they count and 3 where they don't.
    std::size_t line_start, anywhere;
  };
  // A run counts at a line start after up to three blanks, a tab as one
  // (inside a container it may be one column wide).
  for (const Case& c : {Case{"x", 3, 3}, Case{"```\n", 4, 4}, Case{"a\n   ````", 5, 5}, Case{"    ````", 3, 5},
                        Case{"a ```` b", 3, 5}, Case{"\t````", 5, 5}, Case{"  \t````", 5, 5},
                        Case{"   \t````", 3, 5}, Case{"\t\t\t\t````", 3, 5}, Case{"````x", 5, 5}}) {
    EXPECT_EQ(fence_length(c.text, '`', FenceRuns::LineStart), c.line_start) << c.text;
    EXPECT_EQ(fence_length(c.text, '`', FenceRuns::Anywhere), c.anywhere) << c.text;
  }
  EXPECT_EQ(fenced('~', FenceRuns::LineStart, " py", "~~~"), "~~~~ py\n~~~\n~~~~");
  EXPECT_EQ(fenced('`', FenceRuns::Anywhere, "", ""), "```\n```");
}

TEST(MarkdownHelpers, FencesAndAttributes) {
  using namespace velorin::writers::markdown;
  ast::Attr a;
  a.identifier = "x";
  // The empty class name is left out of the result, and the quote in the attribute value is
  // escaped.
  a.classes = {ast::Text("a"), ast::Text(""), ast::Text("b")};
  a.attributes = {{ast::Text("k"), ast::Text("v\"w")}};
  EXPECT_EQ(attr_body(a), "#x .a .b k=\"v\\\"w\"");
  EXPECT_EQ(attr_braces(ast::Attr{}), "{}");
  ast::Attr one;
  one.classes = {ast::Text("note")};
  // A lone class may be written as a bare word; the flag asks for the braced form instead.
  EXPECT_EQ(helpers::div_opener(one, false), " note");
  EXPECT_EQ(helpers::div_opener(one, true), " {.note}");
  EXPECT_EQ(helpers::extended_code_info(one), " note");
  EXPECT_EQ(helpers::extended_code_info(ast::Attr{}), std::nullopt);
}

TEST(MarkdownRender, DirectCallersGetTheDefaultSet) {
  using namespace velorin::writers::markdown;
  ast::Blocks blocks{ast::Block::code_block(ast::Attr{{}, {ast::Text("py")}, {}}, "x")};
  core::WriterOptions options;
  EXPECT_EQ(render_dialect(blocks, options, markdown_dialect().extensions, false), "``` py\nx\n```");
  // A default-constructed Dialect writes the block indented, which leaves no place for the "py"
  // class.
  EXPECT_EQ(render_blocks(blocks, Dialect{}, 72, core::WrapMode::Auto), "    x");
  options.extensions = core::Extensions{core::Extension::backtick_code_blocks};
  EXPECT_EQ(render_dialect(blocks, options, markdown_dialect().extensions, false), "``` py\nx\n```");
}

TEST(MarkdownRender, DeepTrees) {
  using namespace velorin::writers::markdown;
  // 127 nested bullet lists, each item a line of text and the next list.
  ast::Blocks blocks{ast::Block::plain({ast::Inline::str("x")})};
  for (int i = 0; i < 127; ++i) {
    ast::Blocks item{ast::Block::plain({ast::Inline::str("a")})};
    // The old list is moved into the new item before clear() destroys the moved-from block, so
    // `blocks` holds one list after every pass.
    item.push_back(std::move(blocks.front()));
    blocks.clear();
    blocks.push_back(ast::Block::bullet_list({std::move(item)}));
  }
  std::string out = render_blocks(blocks, gfm_dialect(), 72, core::WrapMode::None);
  std::size_t items = 0;
  for (std::size_t at = out.find("- a"); at != std::string::npos; at = out.find("- a", at + 1)) ++items;
  EXPECT_EQ(items, 127u);
  // 100,000 nested emphases.
  ast::Inline node = ast::Inline::str("x");
  for (int i = 0; i < 100000; ++i) {
    ast::Inlines content;
    content.push_back(std::move(node));
    node = ast::Inline::emph(std::move(content));
  }
  ast::Inlines para;
  para.push_back(std::move(node));
  ast::Blocks doc;
  doc.push_back(ast::Block::para(std::move(para)));
  out = render_blocks(doc, markdown_dialect(), 72, core::WrapMode::None);
  // 100,000 emphases add one character on either side of the "x": 2 * 100,000 + 1, with no newline
  // at the end.
  EXPECT_EQ(out.size(), 200001u);
}
