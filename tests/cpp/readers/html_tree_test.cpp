// HTML tokenizer, element tree and tag tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "readers/html/classify.hpp"
#include "readers/html/scanner.hpp"
#include "readers/html/tree.hpp"

namespace tk = velorin::readers::html::tokenize;
namespace tr = velorin::readers::html::tree;

namespace {

// Tokens as one line each, as the tokenizer hands them over: S<name k=v
// ...[/]>, E<name>, T[text], C[text].
struct Dump {
  std::string out;
  // The tokenizer calls these four methods in document order. Each appends to the same string, so
  // the dump shows the order of the events and also where text was cut into several.
  void start_tag(std::string_view name, std::span<const tk::Attribute> attributes, bool self_closing) {
    out += "S<";
    out += name;
    for (const tk::Attribute& a : attributes) out += " " + std::string(a.name) + "=" + std::string(a.value);
    out += self_closing ? "/>" : ">";
  }
  void end_tag(std::string_view name) { out += "E<" + std::string(name) + ">"; }
  void text(std::string_view text) { out += "T[" + std::string(text) + "]"; }
  void comment(std::string_view text) { out += "C[" + std::string(text) + "]"; }
};

std::string dump_tokens(std::string_view html) {
  // Dump copies every view it is given into its own string, so the result stays valid when the
  // arena ends with this function.
  velorin::readers::html::Arena strings;
  Dump d;
  tk::tokenize(html, d, strings);
  return d.out;
}

// Elements as name{flags}(children), texts as "text", comments as !.
void dump_nodes(std::span<const tr::Node> nodes, std::string& out) {
  for (const tr::Node& n : nodes) {
    // The accessors return null for a node of another kind, so what is neither element nor text is
    // a comment.
    if (const tr::Element* e = n.element()) {
      out += e->name;
      std::string flags;
      // The letters are added in a fixed order, which lets the tables expect exact strings such as
      // "vc" or "cs". An element ended by its successor or by the end of input has no "c".
      if (e->void_element) flags += 'v';
      if (e->closed) flags += 'c';
      if (e->stray_end) flags += 's';
      if (!flags.empty()) out += "{" + flags + "}";
      if (!e->children.empty()) {
        out += "(";
        dump_nodes(e->children, out);
        out += ")";
      }
    } else if (const tr::Text* t = n.text()) {
      out += "\"" + std::string(t->text) + "\"";
    } else {
      out += "!";
    }
  }
}

std::string tree_of(std::string_view html) {
  std::string out;
  // The parsed tree is a temporary that lives until the end of this statement; by then its texts
  // have been copied into out.
  dump_nodes(tr::parse(html), out);
  return out;
}

// Shared by the token, entity and tree tables. Both members are C strings, so a case ends at its
// first NUL byte.
struct Case {
  const char* input;
  const char* expected;
};

class Tokens : public ::testing::TestWithParam<Case> {};

// The split into events is part of the result. A nameless closer is skipped up to the next ">", so
// "</ 3 <p>" vanishes whole; with no ">" left, as in "a</ b", it becomes text in the pieces "<"
// and "/ b".
TEST_P(Tokens, Dump) { EXPECT_EQ(dump_tokens(GetParam().input), GetParam().expected); }

// A "<" before a blank or digit is text. A comment needs its own closing dashes: "<!-->x" runs to
// the end of input, "<!---->" is complete. Script and style contents stay undecoded while title
// and textarea are decoded, and all of them end only at a closer with the full name, so
// "</styles>" does not end a style. If the closer is missing, or the opener was written
// "<script/>", an end event still follows the text. Of two attributes with the same name the first
// wins.
INSTANTIATE_TEST_SUITE_P(
    Tokenizer, Tokens,
    ::testing::Values(
        Case{"", ""}, Case{"a < b", "T[a < b]"}, Case{"<3", "T[<3]"}, Case{"x<", "T[x<]"},
        Case{"a</ b", "T[a]T[<]T[/ b]"}, Case{"x</", "T[x]T[<]T[/]"},
        Case{"a<//P>b", "T[a]T[b]"}, Case{"a</>b</ 3 <p>c", "T[a]T[b]T[c]"},
        Case{"<DIV CLASS=Big>", "S<div class=Big>"}, Case{"<diV hRef=X>", "S<div href=X>"}, Case{"<br/>", "S<br/>"}, Case{"<br / >", "S<br>"},
        Case{"<p =x id=a id=b>", "S<p id=a id=b>"}, Case{"<a title='it\"s'>", "S<a title=it\"s>"},
        Case{"<a href=\"x>text", "S<a href=x>text>"}, Case{"<a href=/x/>", "S<a href=/x/>"},
        Case{"<input disabled>", "S<input disabled=>"}, Case{"<a b c>", "S<a b= c=>"},
        Case{"<a b = 'c' d>", "S<a b=c d=>"}, Case{"<a\n", "S<a>"}, Case{"<a", "S<a>"},
        Case{"<!DOCTYPE html>x", "T[x]"}, Case{"<?xml version=\"1.0\"?>", ""}, Case{"<?", ""},
        Case{"<!x", ""}, Case{"<?x", ""},
        Case{"<!-- a -- b -->", "C[<!-- a -- b -->]"}, Case{"<!-->x", "C[<!-->x]"},
        Case{"<!---->y", "C[<!---->]T[y]"},
        Case{"<![CDATA[a &amp; <b>]]>c", "T[a &amp; <b>]T[c]"}, Case{"<![CDATA[a", "T[a]"},
        Case{"<script>if (a<b) x='</p>';</script>", "S<script>T[if (a<b) x='</p>';]E<script>"},
        Case{"<script>", "S<script>E<script>"}, Case{"<script/>x", "S<script>T[x]E<script>"},
        Case{"<script>a</SCRIPT >b", "S<script>T[a]E<script>T[b]"},
        Case{"<style>a</styles>b", "S<style>T[a</styles>b]E<style>"},
        Case{"<title>A &amp; B</TITLE>", "S<title>T[A & B]E<title>"},
        Case{"<textarea>&lt;b&gt;</textarea", "S<textarea>T[<b>]E<textarea>"},
        Case{"</div x", "E<div>"}, Case{"</p/>", "E<p>"}, Case{"</P>x", "E<p>T[x]"}, Case{"</div", "E<div>"},
        Case{"<d\xC3\x89 \xC3\x89l=1>", "S<d\xC3\xA9 \xC3\xA9l=1>"}));

class Entities : public ::testing::TestWithParam<Case> {};

TEST_P(Entities, Decode) { EXPECT_EQ(tk::decode_entities(GetParam().input), GetParam().expected); }

// Zero, surrogates and values above 10FFFF become U+FFFD, but only while the number fits 32 bits:
// 4294967295 is replaced, 4294967296 stays as written. The semicolon may be missing, so "&copy=2"
// is decoded, yet a name is read as a whole and not cut down to a known prefix: "&ampx;" stays.
INSTANTIATE_TEST_SUITE_P(
    Tokenizer, Entities,
    ::testing::Values(Case{"&#65;", "A"}, Case{"&#x41", "A"}, Case{"&#X41;b", "Ab"}, Case{"&#0;", "\xEF\xBF\xBD"},
                      Case{"&#xD800;", "\xEF\xBF\xBD"}, Case{"&#1114112;", "\xEF\xBF\xBD"},
                      Case{"&#4294967295;", "\xEF\xBF\xBD"}, Case{"&#4294967296;", "&#4294967296;"},
                      Case{"&#;", "&#;"}, Case{"&#x;", "&#x;"}, Case{"&;", "&;"}, Case{"&", "&"},
                      Case{"a&", "a&"}, Case{"&AMP;", "&"}, Case{"&amp", "&"}, Case{"&nbsp", "\xC2\xA0"},
                      Case{"&ampx;", "&ampx;"}, Case{"?a=1&copy=2", "?a=1\xC2\xA9=2"},
                      Case{"&&amp;&", "&&&"}, Case{"&#65&#66;", "AB"}));

class Trees : public ::testing::TestWithParam<Case> {};

TEST_P(Trees, Dump) { EXPECT_EQ(tree_of(GetParam().input), GetParam().expected); }

// A new div ends an open p even through an open b. A table cell shields what is outside it: the
// inner li in "<li><table><tr><td><li>x" leaves the outer one open. Formatting cut off by a closer
// is opened again, so "<b><i>x</b>y" gives a second i around "y", whereas the plain y in
// "<x><y></x></y>" is not, and its late closer becomes a stray element. An unclosed link holding
// just blanks disappears at the end of input but is kept inside a closed p.
INSTANTIATE_TEST_SUITE_P(
    Tree, Trees,
    ::testing::Values(
        Case{"", ""}, Case{"<ul><li>a<li>b</ul>", "ul{c}(li(\"a\")li(\"b\"))"},
        Case{"<table><tr><td>a<td>b<tr><td>c</table>", "table{c}(tr(td(\"a\")td(\"b\"))tr(td(\"c\")))"},
        Case{"<p>a<p>b", "p(\"a\")p(\"b\")"}, Case{"<p>a<div>b</div>", "p(\"a\")div{c}(\"b\")"},
        Case{"<p>a<li>b", "p(\"a\")li(\"b\")"}, Case{"<p><b>a<div>", "p(b(\"a\"))div"},
        // Items, cells and heads left open end where their successor starts.
        Case{"<ul><li><b>a<li>b</ul>", "ul{c}(li(b(\"a\"))li(b(\"b\")))"},
        Case{"<table><tr><td><p>a<td>b</table>", "table{c}(tr(td(p(\"a\"))td(\"b\")))"},
        Case{"<li><table><tr><td><li>x", "li(table(tr(td(li(\"x\")))))"},
        Case{"<head><title>t</title>\n<p>x", "head(title{c}(\"t\")\"\n\")p(\"x\")"},
        Case{"<h2>a<h3>b</h3>", "h2(\"a\")h3{c}(\"b\")"},
        Case{"<b><i>x</b>y", "b{c}(i(\"x\"))i(\"y\")"}, Case{"</p>x", "p{cs}\"x\""},
        Case{"<br>", "br{vc}"}, Case{"<br/>", "br{c}"}, Case{"<br></br>", "br{vc}br{vc}"},
        Case{"<div/>x", "div{c}\"x\""}, Case{"<a href=x>   ", ""}, Case{"<a>y", "a(\"y\")"},
        Case{"<a><!--c--> ", ""}, Case{"<p><a> </p>", "p{c}(a(\" \"))"},
        Case{"<dl><dt>a<dt>b<dd>c</dl>", "dl{c}(dt(\"a\")dt(\"b\")dd(\"c\"))"},
        Case{"<a>1<a>2", "a(\"1\")a(\"2\")"},
        Case{"<option>a<option>b<p>c<table>", "option(\"a\")option(\"b\"p(\"c\")table)"},
        Case{"<x><y></x></y>", "x{c}(y)y{cs}"}));

TEST(Tree, DeepAndStrayInputIsLinearAndFreed) {
  std::string deep;
  // With 100000 levels, a parser, text walk or destructor that called itself once per level could
  // run out of stack.
  for (int i = 0; i < 100000; ++i) deep += "<b>";
  auto nodes = tr::parse(deep);
  ASSERT_EQ(nodes.size(), 1u);
  std::string text;
  tr::gather_text(nodes, text);
  EXPECT_EQ(text, "");

  std::string stray;
  for (int i = 0; i < 100000; ++i) stray += "<y>";
  // No x is open, so a search through all open elements for each closer would take 100000 times
  // 100000 steps.
  for (int i = 0; i < 100000; ++i) stray += "</x>";
  auto nodes2 = tr::parse(stray);
  const tr::Element* e = nodes2[0].element();
  // Goes down the first children to the innermost y, whose first child is already a stray x. All
  // the stray closers must be there, one child each.
  while (!e->children.empty() && e->children[0].element() && !e->children[0].element()->stray_end)
    e = e->children[0].element();
  EXPECT_EQ(e->children.size(), 100000u);
}

TEST(Tree, EndTagClosesAnOpenElementAtAnyDepth) {
  // Deep and shallow open elements are found by different means.
  for (int depth : {3, 63, 64, 65, 200}) {
    std::string page, expected;
    // The comma keeps both appends in the loop body, so page and expected grow by the same number
    // of levels.
    for (int i = 0; i < depth; ++i) page += "<y>", expected += "y(";
    page += "<z><span>in</z>out</y>";
    expected += "z{c}(span(\"in\"))\"out\"";
    // rfind picks the innermost y, the only one that "</y>" closes; the outer ones end with the
    // input and carry no flag. The span ends unflagged as well, since "</z>" closes z above it.
    expected.replace(expected.rfind("y("), 2, "y{c}(");
    for (int i = 0; i < depth; ++i) expected += ")";
    EXPECT_EQ(tree_of(page), expected) << depth;
  }
}

TEST(Tree, StreamedStringsAreDecodedAndLowerCased) {
  std::string page = "<DIV Class='a&amp;b' ID=x>one &lt; two<BR>three</Div><!--c-->";
  tr::Tree tree = tr::parse(page);
  ASSERT_EQ(tree.size(), 2u);
  const tr::Element& div = *tree[0].element();
  EXPECT_EQ(div.name, "div");
  EXPECT_TRUE(div.closed);
  EXPECT_EQ(tr::attr_value(div, "class"), "a&b");
  EXPECT_EQ(tr::attr_value(div, "id"), "x");
  // The br adds neither a blank nor a line break, so "two" and "three" meet. It is the child at
  // index 1, between the two texts.
  EXPECT_EQ(div.inner_text(), "one < twothree");
  EXPECT_EQ(div.children[1].element()->name, "br");
  EXPECT_EQ(tree[1].comment()->text, "<!--c-->");
}

TEST(Arena, KeepsEveryBlockAligned) {
  using velorin::readers::html::Arena;
  // Keeps each stored view beside an independent copy of its text, so that any later overwriting
  // shows when the two are compared.
  auto fill = [](Arena& arena, std::vector<std::pair<std::string_view, std::string>>& kept, char salt) {
    // Sizes from one byte to past the largest block, so that blocks chain
    // and outsized requests get their own; then enough for several of the
    // largest blocks, which a thread keeps for its next arenas.
    std::vector<std::size_t> sizes{1u, 7u, 100u, 5000u, 20000u, 300000u, 3u, 70000u, 1u << 20, 9u};
    for (int i = 0; i < 40; ++i) sizes.push_back(50000u + static_cast<std::size_t>(i));
    for (std::size_t n : sizes) {
      // The letter depends on the size and the salt: 'a' gives lower-case and 'A' upper-case
      // letters, so text of one arena can never pass for text of the other.
      std::string s(n, static_cast<char>(salt + n % 26));
      kept.emplace_back(arena.copy(s), s);
      // Asked for right after a string of arbitrary length, such as 1 or 7 bytes, so the arena has
      // to skip to the next multiple of 8 itself.
      void* p = arena.allocate(24, 8);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 8, 0u);
      // Fills all 24 bytes, so an allocation that overlapped a kept string would spoil it.
      std::memset(p, 0xff, 24);
    }
  };
  std::vector<std::pair<std::string_view, std::string>> kept;
  {
    Arena arena;
    fill(arena, kept, 'a');
    for (auto& [view, copy] : kept) EXPECT_EQ(view, copy);
    // Moving hands over the blocks without relocating them: the view at index 4, the one of 20000
    // bytes, must still read the same. Past this scope the views in kept dangle and must not be
    // read.
    Arena moved = std::move(arena);
    EXPECT_EQ(kept[4].first, kept[4].second);
  }
  // Two arenas at once on the blocks the first one left: neither writes
  // over the other.
  std::vector<std::pair<std::string_view, std::string>> one, two;
  // Both arenas are filled before either is checked, so damage done by the second to the first is
  // seen too.
  Arena a, b;
  fill(a, one, 'a');
  fill(b, two, 'A');
  for (auto& [view, copy] : one) EXPECT_EQ(view, copy);
  for (auto& [view, copy] : two) EXPECT_EQ(view, copy);
}

TEST(Tree, StyleProperty) {
  // Property names match in any case and values lose the blanks around them. Of duplicates the
  // first counts, and a part without a colon, like "width" below, is no declaration.
  EXPECT_EQ(tr::style_property("color: red; FONT-weight : bold", "font-weight"), "bold");
  EXPECT_EQ(tr::style_property("color: red; FONT-weight : bold", "margin"), std::nullopt);
  EXPECT_EQ(tr::style_property("width:1px;width:2px", "width"), "1px");
  EXPECT_EQ(tr::style_property("nothing;width", "width"), std::nullopt);
}

TEST(Tree, SerializeEscapesAttributeValuesOnly) {
  // Inside the element the b tag and the comment are lost, while the text "c" stays.
  auto nodes = tr::parse("<span class=x>a <b>c</b><!--z--></span>");
  EXPECT_EQ(tr::serialize_element(*nodes[0].element()), "<span class=\"x\">a c</span>");
  // A decoded value must not reopen markup when written back.
  auto hostile = tr::parse("<style media=\"&quot;&gt;&lt;script&gt;\">p&lt;</style>");
  // The attribute was decoded on parsing and is escaped again here. The style text was never
  // decoded, so its "&lt;" comes out as it went in.
  EXPECT_EQ(tr::serialize_element(*hostile[0].element()),
            "<style media=\"&quot;&gt;&lt;script&gt;\">p&lt;</style>");
  auto text = tr::parse("<q a='1&amp;2'>x &lt; y</q>");
  // The value goes from "1&amp;2" to "1&2" and back, but the decoded "<" in the text is written
  // plainly.
  EXPECT_EQ(tr::serialize_element(*text[0].element()), "<q a=\"1&amp;2\">x < y</q>");
}

TEST(Classify, Tables) {
  namespace cl = velorin::readers::html::classify;
  // block_kind gives an empty result for a tag it does not know, so the kind is read through "->";
  // inline_kind always returns a value and reports unknown tags as Other.
  EXPECT_EQ(cl::block_kind("h3")->kind, cl::BlockKind::Header);
  EXPECT_EQ(cl::block_kind("h3")->level, 3);
  EXPECT_FALSE(cl::block_kind("h7"));
  // Both tags have the kind Div; this flag alone tells them apart.
  EXPECT_TRUE(cl::block_kind("section")->section_like);
  EXPECT_FALSE(cl::block_kind("div")->section_like);
  EXPECT_EQ(cl::inline_kind("samp").code_class, "sample");
  EXPECT_EQ(cl::inline_kind("blink").kind, cl::InlineKind::Other);
  EXPECT_TRUE(cl::is_raw_block_tag("figcaption"));
  // A figure has a block kind of its own, its caption does not and is a raw block tag.
  EXPECT_FALSE(cl::is_raw_block_tag("figure"));
  for (const char* n : {"dir", "map", "nav", "svg", "form", "audio", "video", "button", "canvas", "center", "footer",
                        "hgroup", "iframe", "object", "output", "address", "article", "caption", "details", "summary",
                        "colgroup", "fieldset", "noscript", "progress", "figcaption"})
    EXPECT_TRUE(cl::is_raw_block_tag(n)) << n;
  using I = cl::InlineKind;
  std::pair<const char*, I::Kind> inl[] = {
      {"i", I::Emph}, {"em", I::Emph}, {"b", I::Strong}, {"strong", I::Strong}, {"s", I::Strikeout},
      {"del", I::Strikeout}, {"strike", I::Strikeout}, {"u", I::Underline}, {"ins", I::Underline},
      {"sup", I::Superscript}, {"sub", I::Subscript}, {"q", I::Quoted}, {"br", I::LineBreak}, {"span", I::Span},
      {"bdo", I::Directional}, {"kbd", I::ClassedSpan}, {"dfn", I::ClassedSpan}, {"mark", I::ClassedSpan},
      {"abbr", I::ClassedSpan}, {"small", I::ClassedSpan}, {"code", I::Code}, {"tt", I::Code}, {"var", I::Code},
      {"samp", I::Code}, {"a", I::Anchor}, {"img", I::Image}, {"style", I::Style}, {"script", I::Script},
      {"input", I::Input}, {"cite", I::Other}, {"wbr", I::Other}, {"p", I::Other}};
  for (auto [n, k] : inl) EXPECT_EQ(cl::inline_kind(n).kind, k) << n;
  using B = cl::BlockKind;
  std::pair<const char*, B::Kind> blk[] = {
      {"p", B::Para}, {"h6", B::Header}, {"ul", B::BulletList}, {"menu", B::BulletList}, {"ol", B::OrderedList},
      {"blockquote", B::BlockQuote}, {"pre", B::Pre}, {"hr", B::HorizontalRule}, {"div", B::Div},
      {"aside", B::Div}, {"header", B::Div}, {"section", B::Div}, {"dl", B::DefinitionList}, {"table", B::Table},
      {"figure", B::Figure}};
  for (auto [n, k] : blk) EXPECT_EQ(cl::block_kind(n)->kind, k) << n;
  // The header levels stop at h1 and h6. "footer" and "nav" have no block kind although they are
  // raw block tags, unlike "header", which counts as a Div.
  for (const char* n : {"h0", "h", "footer", "li", "main", "nav"}) EXPECT_FALSE(cl::block_kind(n)) << n;
}

}  // namespace
