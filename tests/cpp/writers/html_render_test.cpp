/*
 * Builds small document trees, renders them to HTML and compares the markup, mostly as whole
 * strings, so order of attributes and line feeds counts as much as content. The helpers build
 * inlines, attributes and paragraphs, and two wrappers pass a tree to render_with_flavor with
 * wrapping off, leaving flavor, highlighter and math mode to the test. The same tree is often
 * rendered in several flavors to pin where they differ. Later cases cover note numbering, the
 * inline entry points, line wrapping and very deep nesting.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "highlight/highlighter.hpp"
#include "writers/html/html.hpp"

using namespace velorin;
using namespace velorin::writers::html;
using ast::Attr;
using ast::Block;
using ast::Blocks;
using ast::Inline;
using ast::Inlines;
using core::WrapMode;

namespace {

// Splits at each single space and puts a space inline between the pieces. Empty text still gives
// one empty string inline, and two spaces in a row give an empty string between two spaces, so
// pass {} where no inlines are wanted.
Inlines words(std::string_view text) {
  Inlines out;
  std::size_t start = 0;
  while (true) {
    std::size_t sp = text.find(' ', start);
    // On the last word sp is npos, so the count is far larger than what remains; substr cuts it to
    // the end of the text.
    out.push_back(Inline::str(ast::Text(text.substr(start, sp - start))));
    if (sp == std::string_view::npos) break;
    out.push_back(Inline::space());
    start = sp + 1;
  }
  return out;
}

// An empty id stands for no id: the expected markup then has no id attribute.
Attr attr(std::string id, std::vector<ast::Text> classes = {},
          std::vector<std::pair<ast::Text, ast::Text>> kvs = {}) {
  return Attr{ast::Text(id), std::move(classes), std::move(kvs)};
}

Block para(std::string_view text) { return Block::para(words(text)); }
Block plain(std::string_view text) { return Block::plain(words(text)); }

// A null highlighter leaves code blocks as bare pre and code elements. With WrapMode::None the 72
// does not break lines, so expected strings hold only the line feeds the writer puts between
// elements.
std::string render(const Blocks& blocks, Flavor f = Flavor::Html5, std::shared_ptr<highlight::Highlighter> h = nullptr) {
  return render_with_flavor(blocks, f, WrapMode::None, 72, false, std::move(h));
}

// A plain block adds no tags of its own, so the result is the markup of the one inline and can be
// compared directly.
std::string render_inline(const Inline& x, Flavor f = Flavor::Html5, bool katex = false) {
  return render_with_flavor({Block::plain({x})}, f, WrapMode::None, 72, katex, nullptr);
}

}  // namespace

// Both flavors must agree on simple blocks, and an empty document must give an empty string, not a
// lone line feed.
TEST(HtmlBlocks, HeaderAndParagraph) {
  Blocks doc{Block::header(1, attr("intro"), words("Intro")), para("Hello world")};
  EXPECT_EQ(render(doc), "<h1 id=\"intro\">Intro</h1>\n<p>Hello world</p>");
  EXPECT_EQ(render(doc, Flavor::Html4), "<h1 id=\"intro\">Intro</h1>\n<p>Hello world</p>");
  // The flavors are reached by casting 0 to 4, so one numbered higher would need a larger bound
  // here to be covered.
  for (int f = 0; f < 5; ++f) EXPECT_EQ(render({}, static_cast<Flavor>(f)), "");
  // Blocks that write nothing leave no separator behind.
  Blocks gaps{Block::para({}), para("a"), Block::raw_block("latex", "\\x"), Block::plain({}), para("b")};
  EXPECT_EQ(render(gaps), "<p>a</p>\n<p>b</p>");
  // Line feeds at the end of a raw block are cut, here two of them, while its tag passes through
  // unescaped and unclosed.
  EXPECT_EQ(render({Block::raw_block("html", "<b>\n\n")}), "<b>");
}

TEST(HtmlBlocks, AttributesByFlavor) {
  // One attribute set serves headers and divs because they order and filter it differently.
  // Headers write the id last, divs first. Html5 prefixes the unknown foo with data- but keeps
  // width, data-x and aria-label as they are. Html4 headers keep only class, style and id, whereas
  // Html4 divs keep every pair, foo without a prefix.
  Attr a = attr("h", {"c"}, {{"style", "x"}, {"data-x", "1"}, {"foo", "2"}, {"aria-label", "3"}, {"width", "4"}});
  // Levels outside 1 to 6 are clamped: 0 becomes h1 and 9 becomes h6.
  Blocks hs{Block::header(0, a, words("T")), Block::header(9, attr(""), words("U"))};
  EXPECT_EQ(render(hs),
            "<h1 class=\"c\" style=\"x\" data-x=\"1\" data-foo=\"2\" aria-label=\"3\" width=\"4\" id=\"h\">T</h1>\n"
            "<h6>U</h6>");
  EXPECT_EQ(render(hs, Flavor::Html4), "<h1 class=\"c\" style=\"x\" id=\"h\">T</h1>\n<h6>U</h6>");
  Blocks div{Block::div(a, {para("x")})};
  // Epub2 is stricter than Html4 on the same div: data-x, foo and aria-label are dropped, while
  // style and width stay.
  EXPECT_EQ(render(div, Flavor::Epub2), "<div id=\"h\" class=\"c\" style=\"x\" width=\"4\">\n<p>x</p>\n</div>");
  EXPECT_EQ(render(div, Flavor::Html4),
            "<div id=\"h\" class=\"c\" style=\"x\" data-x=\"1\" foo=\"2\" aria-label=\"3\" width=\"4\">\n<p>x</p>\n</div>");
}

TEST(HtmlBlocks, Lists) {
  // The number style becomes a type attribute in Html5 and a list-style-type rule in Html4.
  ast::ListAttributes la{3, ast::ListNumberStyle::LowerRoman, ast::ListNumberDelim::Period};
  Blocks ol{Block::ordered_list(la, {{plain("a")}, {plain("b")}})};
  EXPECT_EQ(render(ol), "<ol start=\"3\" type=\"i\">\n<li>a</li>\n<li>b</li>\n</ol>");
  EXPECT_EQ(render(ol, Flavor::Html4),
            "<ol start=\"3\" style=\"list-style-type: lower-roman\">\n<li>a</li>\n<li>b</li>\n</ol>");
  // A negative start is written as it is. The Example style counts as decimal, type 1, with an
  // extra class, and the TwoParens delimiter leaves no trace in the markup.
  ast::ListAttributes ex{-2, ast::ListNumberStyle::Example, ast::ListNumberDelim::TwoParens};
  EXPECT_EQ(render({Block::ordered_list(ex, {{plain("a")}})}),
            "<ol start=\"-2\" class=\"example\" type=\"1\">\n<li>a</li>\n</ol>");

  // Builds an item in the form the writer takes for a task: a box character, then a space, then
  // the text. Both leading inlines are replaced by the checkbox, so neither appears in the
  // expected label.
  auto task = [](const char* box, Block::Kind kind) {
    Inlines c{Inline::str(box), Inline::space()};
    for (auto& x : words("do it")) c.push_back(x);
    return kind == Block::Kind::Para ? Block::para(c) : Block::plain(c);
  };
  // U+2610 gives an open checkbox and U+2612 a checked one. The label goes inside the paragraph
  // when the item starts with one, and later blocks of the item stay outside the label.
  Blocks tasks{Block::bullet_list({{task("\u2610", Block::Kind::Plain)}, {task("\u2612", Block::Kind::Para), para("more")}})};
  EXPECT_EQ(render(tasks),
            "<ul class=\"task-list\">\n"
            "<li><label><input type=\"checkbox\" />do it</label></li>\n"
            "<li><p><label><input type=\"checkbox\" checked=\"\" />do it</label></p>\n<p>more</p></li>\n</ul>");
  // The task-list class needs a box in every item. One item without a box removes the class from
  // the list, but the other item still gets its checkbox.
  Blocks mixed{Block::bullet_list({{task("\u2610", Block::Kind::Plain)}, {plain("no box")}})};
  EXPECT_EQ(render(mixed),
            "<ul>\n<li><label><input type=\"checkbox\" />do it</label></li>\n<li>no box</li>\n</ul>");

  // Two definitions of one term give two dd elements, and the content stands on its own lines even
  // when it is plain text without a paragraph.
  ast::DefinitionItem item{words("Term"), {{para("one")}, {plain("two")}}};
  EXPECT_EQ(render({Block::definition_list({item})}),
            "<dl>\n<dt>Term</dt>\n<dd>\n<p>one</p>\n</dd>\n<dd>\ntwo\n</dd>\n</dl>");
}

TEST(HtmlBlocks, CodeBlocks) {
  auto hl = std::make_shared<highlight::Highlighter>();
  // The second block has no language, only line numbers from 5. The highlighted form resets the
  // CSS counter to 4, since it is raised before the first line shows, and the line ids run cb2-5
  // and cb2-6. Without a highlighter startFrom is only passed on as a data attribute.
  Blocks plain_code{Block::code_block(attr(""), "a < b"), Block::code_block(attr("", {"numberLines"}, {{"startFrom", "5"}}), "x\ny")};
  EXPECT_EQ(render(plain_code), "<pre><code>a &lt; b</code></pre>\n<pre class=\"numberLines\" data-startFrom=\"5\"><code>x\ny</code></pre>");
  // The counter runs over every code block, highlighted or not.
  EXPECT_EQ(render(plain_code, Flavor::Html5, hl),
            "<pre><code>a &lt; b</code></pre>\n"
            "<div class=\"sourceCode\" id=\"cb2\" data-startFrom=\"5\"><pre class=\"sourceCode numberSource numberLines\">"
            "<code class=\"sourceCode\" style=\"counter-reset: source-line 4;\">"
            "<span id=\"cb2-5\"><a href=\"#cb2-5\"></a>x</span>\n"
            "<span id=\"cb2-6\"><a href=\"#cb2-6\"></a>y</span></code></pre></div>");

  std::string rust = render({Block::code_block(attr("", {"rust"}), "fn main() {}")}, Flavor::Html5, hl);
  // rfind with position 0 can match only at the start, so this is a prefix check. The rest is left
  // open because it depends on how the highlighter splits the tokens.
  EXPECT_EQ(rust.rfind("<div class=\"sourceCode\" id=\"cb1\"><pre class=\"sourceCode rust\"><code class=\"sourceCode rust\">"
                       "<span id=\"cb1-1\"><a href=\"#cb1-1\" aria-hidden=\"true\" tabindex=\"-1\"></a>",
                       0),
            0u)
      << rust;
  EXPECT_NE(rust.find("<span class=\"kw\">fn</span>"), std::string::npos) << rust;
  // Empty code still gets the full wrapper and takes number cb1, but holds no line span.
  std::string rust4 = render({Block::code_block(attr("", {"rust"}), "")}, Flavor::Html4, hl);
  EXPECT_EQ(rust4, "<div class=\"sourceCode\" id=\"cb1\"><pre class=\"sourceCode rust\"><code class=\"sourceCode rust\">"
                   "</code></pre></div>");
}

TEST(HtmlBlocks, FiguresAndSections) {
  // The alt text and the caption are built from the same words on purpose: when they match, Html5
  // hides the caption from screen readers with aria-hidden so that it is not read twice.
  Inlines alt = words("A cat");
  Block img = Block::plain({Inline::image(attr(""), alt, ast::Target{"cat.png", ""})});
  ast::Caption cap{std::nullopt, {plain("A cat")}};
  Blocks fig{Block::figure(attr("f", {"wide"}), cap, {img})};
  EXPECT_EQ(render(fig),
            "<figure id=\"f\" class=\"wide\">\n<img src=\"cat.png\" alt=\"A cat\" />\n"
            "<figcaption aria-hidden=\"true\">A cat</figcaption>\n</figure>");
  EXPECT_EQ(render(fig, Flavor::Html4),
            "<div class=\"float wide\" id=\"f\">\n<img src=\"cat.png\" alt=\"A cat\" />\n"
            "<div class=\"figcaption\">A cat</div>\n</div>");
  // A caption that differs from the alt text carries information of its own, so aria-hidden must
  // be absent.
  ast::Caption other{std::nullopt, {plain("Other")}};
  EXPECT_EQ(render({Block::figure(attr(""), other, {img})}),
            "<figure>\n<img src=\"cat.png\" alt=\"A cat\" />\n<figcaption>Other</figcaption>\n</figure>");

  // In Epub3 the section class selects the element and is then removed from the class list. Html5
  // keeps a div with both classes.
  Blocks sec{Block::div(attr("s", {"section", "x"}), {para("p")})};
  EXPECT_EQ(render(sec, Flavor::Epub3), "<section id=\"s\" class=\"x\">\n<p>p</p>\n</section>");
  EXPECT_EQ(render(sec), "<div id=\"s\" class=\"section x\">\n<p>p</p>\n</div>");
}

TEST(HtmlTables, WidthsSpansAlignment) {
  auto cell = [](const char* text, ast::Alignment a = ast::Alignment::AlignDefault, int rs = 1, int cs = 1,
                 Attr at = Attr{}) { return ast::Cell{at, a, rs, cs, {plain(text)}}; };
  ast::Table t;
  // The table width is the sum of the columns: 0.25 + 0.5 gives 75%. The centre alignment of the
  // first column is inherited by cells with the default alignment, while H2 overrides its column
  // with its own.
  t.colspecs = {{ast::Alignment::AlignCenter, ast::ColWidth::fraction(0.25)},
                {ast::Alignment::AlignDefault, ast::ColWidth::fraction(0.5)}};
  t.head.rows = {ast::Row{Attr{}, {cell("H1"), cell("H2", ast::Alignment::AlignRight)}}};
  ast::TableBody body;
  // One row head column turns body cells in column 0 into th. The cell a spans two rows, so c in
  // the second row lands in column 1 and must be a td although it is the first cell of its row.
  body.row_head_columns = 1;
  body.body = {ast::Row{Attr{}, {cell("a", ast::Alignment::AlignDefault, 2, 1, attr("", {}, {{"style", "color: red"}})), cell("b")}},
               ast::Row{Attr{}, {cell("c")}}};
  t.bodies = {body};
  EXPECT_EQ(render({Block::table(t)}),
            "<table style=\"width:75%;\">\n<colgroup>\n<col style=\"width: 25%\" />\n<col style=\"width: 50%\" />\n</colgroup>\n"
            "<thead>\n<tr>\n<th style=\"text-align: center;\">H1</th>\n<th style=\"text-align: right;\">H2</th>\n</tr>\n</thead>\n"
            "<tbody>\n<tr>\n<th rowspan=\"2\" style=\"text-align: center; color: red;\">a</th>\n<td>b</td>\n</tr>\n"
            "<tr>\n<td>c</td>\n</tr>\n</tbody>\n</table>");
  // Html4 carries column width and cell alignment in the width and align attributes instead of
  // styles.
  std::string h4 = render({Block::table(t)}, Flavor::Html4);
  EXPECT_NE(h4.find("<col width=\"25%\" />"), std::string::npos);
  EXPECT_NE(h4.find("<th align=\"center\">H1</th>"), std::string::npos);

  // Rounding: floor in the col element, nearest on the table; no widths, no colgroup.
  ast::Table third;
  // 0.335 is 33.5 percent, which separates the two roundings: 33 on the col element, 34 on the
  // table.
  third.colspecs = {{ast::Alignment::AlignDefault, ast::ColWidth::fraction(0.335)}};
  std::string r = render({Block::table(third)});
  EXPECT_EQ(r, "<table style=\"width:34%;\">\n<colgroup>\n<col style=\"width: 33%\" />\n</colgroup>\n\n</table>");
  ast::Table foot;
  foot.colspecs = {{ast::Alignment::AlignDefault, ast::ColWidth::default_width()}};
  foot.bodies = {ast::TableBody{}};
  foot.bodies[0].body = {ast::Row{}};
  // The column span of 2 is written as given although the table has one column.
  foot.foot.rows = {ast::Row{Attr{}, {cell("f", ast::Alignment::AlignDefault, 1, 2)}}};
  // A row without cells keeps one empty cell, which the table model needs.
  EXPECT_EQ(render({Block::table(foot)}),
            "<table>\n<tbody>\n<tr>\n<td></td>\n</tr>\n</tbody><tfoot>\n<tr>\n<td colspan=\"2\">f</td>\n</tr>\n</tfoot>\n\n</table>");
}

TEST(HtmlInlines, Kinds) {
  struct Case {
    Inline in;
    Flavor flavor;
    std::string out;
  };
  Inline cite = Inline::cite({ast::Citation{"a", {}, {}}, ast::Citation{"b", {}, {}}}, words("[@a; @b]"));
  // HTML does not allow a link inside a link, so the inner one becomes a span that keeps its id
  // and loses its target.
  Inline nested_link = Inline::link(attr(""), {Inline::str("x"), Inline::link(attr("i"), words("y"), {"u2", ""})},
                                    ast::Target{"u1", "T"});
  // Each row pins one inline kind in one flavor. An image without alt text gets an empty alt only
  // in Epub3, and Slides writes data-src for src. A width of 50% moves into the style as 50.0%,
  // while the bare height 10 stays an attribute. Raw inlines pass only when their format is HTML.
  const Case cases[] = {
      {Inline::str("a<b'\""), Flavor::Html5, "a&lt;b'\""},
      {Inline::quoted(ast::QuoteType::SingleQuote, words("q")), Flavor::Html5, "\u2018q\u2019"},
      {Inline::small_caps(words("s")), Flavor::Html5, "<span class=\"smallcaps\">s</span>"},
      {cite, Flavor::Html5, "<span class=\"citation\" data-cites=\"a b\">[@a; @b]</span>"},
      {cite, Flavor::Epub2, "<span class=\"citation\">[@a; @b]</span>"},
      {Inline::code(attr("", {"x"}), "a  <b>"), Flavor::Html5, "<code class=\"x\">a  &lt;b&gt;</code>"},
      {Inline::math(ast::MathType::InlineMath, "a b<"), Flavor::Html5, "<span class=\"math inline\">\\(a b&lt;\\)</span>"},
      {Inline::math(ast::MathType::DisplayMath, "x"), Flavor::Html4, "<span class=\"math display\">\\[x\\]</span>"},
      {nested_link, Flavor::Html5, "<a href=\"u1\" title=\"T\">x<span id=\"i\">y</span></a>"},
      {Inline::image(attr(""), {}, {"p.png", ""}), Flavor::Html5, "<img src=\"p.png\" />"},
      {Inline::image(attr(""), {}, {"p.png", ""}), Flavor::Epub3, "<img src=\"p.png\" alt=\"\" />"},
      {Inline::image(attr("", {}, {{"width", "50%"}, {"height", "10"}}), words("a b"), {"p.png", "t"}), Flavor::Slides,
       "<img data-src=\"p.png\" title=\"t\" style=\"width:50.0%\" height=\"10\" alt=\"a b\" />"},
      {Inline::span(attr("", {"underline", "x"}), words("u")), Flavor::Html5, "<span class=\"x\"><u>u</u></span>"},
      {Inline::span(attr("", {"underline"}), words("u")), Flavor::Html5, "<u>u</u>"},
      {Inline::span(attr("", {"a", "kbd", "b", "mark", "c"}), words("k")), Flavor::Html5,
       "<kbd class=\"c b\"><mark>k</mark></kbd>"},
      {Inline::span(attr(""), words("s")), Flavor::Html5, "<span>s</span>"},
      {Inline::raw_inline("html", "<x>"), Flavor::Html5, "<x>"},
      {Inline::raw_inline("tex", "\\x"), Flavor::Html5, ""},
      {Inline::line_break(), Flavor::Html5, "<br />"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_inline(c.in, c.flavor), c.out) << c.out;
  // With the KaTeX switch on, the formula is written without the \( and \) delimiters.
  EXPECT_EQ(render_inline(Inline::math(ast::MathType::InlineMath, "a b"), Flavor::Html5, true),
            "<span class=\"math inline\">a b</span>");
  // After the outer link the in-link flag is clear again.
  EXPECT_EQ(render_with_flavor({Block::plain({nested_link, Inline::link(attr(""), words("z"), {"u3", ""})})},
                               Flavor::Html5, WrapMode::None, 72, false, nullptr),
            "<a href=\"u1\" title=\"T\">x<span id=\"i\">y</span></a><a href=\"u3\">z</a>");
}

TEST(HtmlNotes, EveryFlavor) {
  // The two notes end differently. A last paragraph takes the back link inside it, but a code
  // block cannot hold one, so the link follows it on a line of its own.
  Blocks doc{Block::para({Inline::str("a"), Inline::note({para("One")}), Inline::str("b"),
                          Inline::note({Block::code_block(attr(""), "c")})})};
  EXPECT_EQ(render(doc),
            "<p>a<a href=\"#fn1\" class=\"footnote-ref\" id=\"fnref1\" role=\"doc-noteref\"><sup>1</sup></a>b"
            "<a href=\"#fn2\" class=\"footnote-ref\" id=\"fnref2\" role=\"doc-noteref\"><sup>2</sup></a></p>\n"
            "<section id=\"footnotes\" class=\"footnotes footnotes-end-of-document\" role=\"doc-endnotes\">\n<hr />\n<ol>\n"
            "<li id=\"fn1\"><p>One<a href=\"#fnref1\" class=\"footnote-back\" role=\"doc-backlink\">\u21A9\uFE0E</a></p></li>\n"
            "<li id=\"fn2\"><pre><code>c</code></pre>\n"
            "<a href=\"#fnref2\" class=\"footnote-back\" role=\"doc-backlink\">\u21A9\uFE0E</a></li>\n</ol>\n</section>");
  Blocks one{Block::para({Inline::str("a"), Inline::note({para("One")})})};
  EXPECT_EQ(render(one, Flavor::Html4),
            "<p>a<a href=\"#fn1\" class=\"footnote-ref\" id=\"fnref1\"><sup>1</sup></a></p>\n"
            "<div class=\"footnotes footnotes-end-of-document\">\n<hr />\n<ol>\n"
            "<li id=\"fn1\"><p>One<a href=\"#fnref1\" class=\"footnote-back\">\u21A9\uFE0E</a></p></li>\n</ol>\n</div>");
  // In Slides the back link has a slash after the hash, unlike the plain fragment of the other
  // flavors.
  EXPECT_NE(render(one, Flavor::Slides).find("<a href=\"#/fnref1\""), std::string::npos);
  // Epub3 puts each note in an aside and writes no back link; the reference number is not raised
  // with sup.
  EXPECT_EQ(render(one, Flavor::Epub3),
            "<p>a<a href=\"#fn1\" class=\"footnote-ref\" id=\"fnref1\" epub:type=\"noteref\" role=\"doc-noteref\">1</a></p>\n"
            "<section id=\"footnotes\" class=\"footnotes footnotes-end-of-document\" epub:type=\"footnotes\">\n<hr />\n"
            "<aside epub:type=\"footnote\" role=\"doc-footnote\" id=\"fn1\">\n<p>One</p>\n</aside>\n</section>");
  // Epub2 puts the back link in front, as the number that opens the first paragraph of the note.
  EXPECT_EQ(render(one, Flavor::Epub2),
            "<p>a<a href=\"#fn1\" class=\"footnote-ref\" id=\"fnref1\">1</a></p>\n"
            "<div class=\"footnotes footnotes-end-of-document\">\n<hr />\n"
            "<div id=\"fn1\">\n<p><a href=\"#fnref1\" class=\"footnote-back\">1</a>. One</p>\n</div>\n</div>");
  // A note without blocks has no paragraph to carry the back link, so one is made for it and the
  // reference still has a target.
  Blocks empty{Block::plain({Inline::note({})})};
  EXPECT_NE(render(empty, Flavor::Epub2).find("<div id=\"fn1\">\n<p><a href=\"#fnref1\" class=\"footnote-back\">1</a>.</p>\n\n</div>"),
            std::string::npos);
}

TEST(HtmlNotes, NestedNoteTakesTheNextNumber) {
  // Numbers follow the reading order with note bodies included: outer is 1, the note inside it 2,
  // and the next note of the paragraph 3. The body of a note must therefore be rendered before the
  // note after it is numbered.
  Blocks doc{Block::para({Inline::note({Block::para({Inline::str("outer"), Inline::note({plain("inner")})})}),
                          Inline::note({plain("third")})})};
  std::string r = render(doc);
  for (const char* id : {"id=\"fn1\"><p>outer<a href=\"#fn2\"", "id=\"fn2\">inner", "id=\"fn3\">third", "id=\"fnref3\""})
    EXPECT_NE(r.find(id), std::string::npos) << id << "\n" << r;
  // The closing quote in the search text matters little for fnref ids, which differ earlier, but
  // it keeps fn1 from matching fn10. The list must run in number order although the inner note is
  // met while the outer is still open.
  EXPECT_LT(r.find("id=\"fn1\""), r.find("id=\"fn2\""));

  // A link in a note that stands in the text of a link keeps its target.
  Inline inner = Inline::link(attr(""), words("in"), {"u2", ""});
  // Note bodies are written at the end, outside the outer link, so the rule that turns nested
  // links into spans must not apply there.
  Blocks linked{Block::plain({Inline::link(attr(""), {Inline::str("x"), Inline::note({Block::plain({inner})})}, {"u1", ""})})};
  r = render(linked);
  EXPECT_NE(r.find("<li id=\"fn1\"><a href=\"u2\">in</a>"), std::string::npos) << r;
}

TEST(HtmlEntries, InlineLineEpubAndXmlFilter) {
  // This entry point gives only the reference of a note, not its body or a notes section, and
  // keeps both spaces of a doubled space.
  Inlines xs{Inline::str("a"), Inline::space(), Inline::space(), Inline::str("b"), Inline::line_break(),
             Inline::soft_break(), Inline::note({para("n")})};
  EXPECT_EQ(render_inline_line(xs),
            "a  b<br />\n <a href=\"#fn1\" class=\"footnote-ref\" id=\"fnref1\" role=\"doc-noteref\"><sup>1</sup></a>");
  // The control character between x and y is dropped because XML 1.0 does not allow it. The second
  // argument chooses the reference form: 0 leaves epub:type out, 1 writes it.
  EXPECT_EQ(render_epub_inlines({Inline::str("x\x01y"), Inline::note({})}, 0),
            "xy<a href=\"#fn1\" class=\"footnote-ref\" id=\"fnref1\">1</a>");
  EXPECT_NE(render_epub_inlines({Inline::note({})}, 1).find("epub:type=\"noteref\""), std::string::npos);
  EXPECT_EQ(strip_xml_invalid("ok\tfine\u00e9"), "ok\tfine\u00e9");
  // The vertical tab, U+FFFE and the control character 1 all go. The literal is split before b
  // because b is a hex digit and would otherwise be read as part of the \xbe escape.
  EXPECT_EQ(strip_xml_invalid("a\x0b\xef\xbf\xbe" "b\x01"), "ab");
}

TEST(HtmlEntries, WrapsToColumns) {
  // The opening tag counts toward the width: the first line is 65 columns with <p>, and a space
  // plus thirteen would make it 74, past the limit of 72.
  Blocks doc{para("one two three four five six seven eight nine ten eleven twelve thirteen fourteen fifteen")};
  EXPECT_EQ(render_with_flavor(doc, Flavor::Html5, WrapMode::Auto, 72, false, nullptr),
            "<p>one two three four five six seven eight nine ten eleven twelve\nthirteen fourteen fifteen</p>");
  // With wrapping off the column count has no effect, even one as small as 10.
  EXPECT_EQ(render_with_flavor(doc, Flavor::Html5, WrapMode::None, 10, false, nullptr).find('\n'), std::string::npos);
}

TEST(HtmlEntries, DeepNestingUsesStackSegments) {
  Blocks doc{para("x")};
  for (int i = 0; i < 10000; ++i) {
    Blocks outer;
    // push_back with a move hands the nested tree on; a braced list would copy its element, since
    // initializer_list elements are const.
    outer.push_back(Block::block_quote(std::move(doc)));
    doc = std::move(outer);
  }
  std::string r = render(doc);
  // Each level adds its two tags and two line feeds, and the 8 is the length of <p>x</p> at the
  // core. An exact size shows that no level was lost without building the whole expected string.
  EXPECT_EQ(r.size(), 10000 * std::string("<blockquote>\n\n</blockquote>").size() + 8);
  Inlines xs{Inline::str("x")};
  // Inlines are nested ten times deeper than the block quotes. Emphasis adds no line feeds, so
  // each level adds just its tags around the same 8 characters.
  for (int i = 0; i < 100000; ++i) {
    Inlines outer;
    outer.push_back(Inline::emph(std::move(xs)));
    xs = std::move(outer);
  }
  Blocks deep;
  deep.push_back(Block::para(std::move(xs)));
  r = render(deep);
  EXPECT_EQ(r.size(), 100000 * std::string("<em></em>").size() + 8);
}
