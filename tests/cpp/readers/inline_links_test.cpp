// Closing brackets: links and images, references, footnote references,
// bracketed spans, citations, inline notes, bare URLs and native spans.
#include <gtest/gtest.h>

#include "inline_helpers_test.hpp"
#include "readers/commonmark/inline/native_span.hpp"

using namespace inline_test;
using E = Extension;
namespace cm = velorin::readers::commonmark;

namespace {

// Keys are in normalized lower-case form, which is how "[FOO]" finds "foo". One entry has a title
// and the other none, so both forms of the rendering occur.
Doc with_refs() {
  Doc d;
  d.refs["foo"] = cm::LinkDef{"/foo", "T"};
  d.refs["bar"] = cm::LinkDef{"/bar", ""};
  return d;
}

}  // namespace

TEST(InlineLinks, InlineAndReferenceLinks) {
  // Several texts appear once per dialect. A space in a bare destination becomes "%20" in the
  // markdown family but stops the link in CommonMark. A quoted string with no destination before
  // it becomes the destination itself, with its quotes as "%22". A link inside brackets keeps the
  // outer brackets from forming a link, and brackets bind tighter than "*", so "*[a*](u)" has no
  // emphasis.
  run_cases({
      {"[a](my file.html)", kNone, MD, "L(a|my%20file.html)"},
      {"[a](my file.html)", kNone, CM, "[a](my·file.html)"},
      {"[a](x \"t\"y\")", kNone, MD, "[a](x·\"t\"y\")"},
      {"[a]()", kNone, MD, "L(a|)"},
      {"[a]( \"q\")", kNone, MD, "L(a|%22q%22)"},
      {"[a](<b c> 't')", kNone, MD, "L(a|b%20c|t)"},
      {"[a](u 't')", kNone, CM, "L(a|u|t)"},
      {"[a](u(v)w)", kNone, MD, "L(a|u(v)w)"},
      {"[a](u\\ v)", kNone, MD, "L(a|u%20v)"},
      {"![alt *x*](i.png)", kNone, CM, "I(alt·E(x)|i.png)"},
      {"[a [b](u1)](u2)", kNone, CM, "[a·L(b|u1)](u2)"},
      {"[*a*](u){#i .c}", {E::link_attributes}, CM, "L{#i .c}(E(a)|u)"},
      {"[a](u){}", {E::link_attributes}, CM, "L(a|u){}"},
      {"[a](<u>){.x}{k=v}", {E::attributes}, CM, "L{.x k=v}(a|u)"},
      {"*[a*](u)", kNone, CM, "*L(a*|u)"},
  });
  // The text of a failed link still gets smart quotes: the first and last quote pair up as DQ, and
  // the middle one becomes a lone left quote.
  EXPECT_EQ(parse("[a](x \"t\"y\")", {E::smart}, MD), "[a](x·DQ(t\u201Cy))");

  struct RefCase {
    const char* text;
    Extensions ext;
    const char* want;
  };
  // An unknown explicit label does not fall back to the text before it: "[foo][nope]" stays text
  // although "foo" is defined. Over a line break, "[foo]" and "[bar]" form one link to /bar with
  // spaced_reference_links and two separate links without it.
  const RefCase refs[] = {
      {"[foo][]", kNone, "L(foo|/foo|T)"},
      {"[foo]", kNone, "L(foo|/foo|T)"},
      {"[FOO]", kNone, "L(FOO|/foo|T)"},
      {"[x][bar]", kNone, "L(x|/bar)"},
      {"[foo][nope]", kNone, "[foo][nope]"},
      {"[foo]\n[bar]", {E::spaced_reference_links}, "L(foo|/bar)"},
      {"[foo]\n[bar]", kNone, "L(foo|/foo|T)↵L(bar|/bar)"},
      {"![foo]", kNone, "I(foo|/foo|T)"},
      {"[nope]", kNone, "[nope]"},
  };
  for (const auto& c : refs) {
    // A new Doc for each case, so nothing left by one parse can reach the next.
    Doc d = with_refs();
    EXPECT_EQ(parse(c.text, c.ext, CM, d), c.want) << c.text;
  }
  Doc d = with_refs();
  EXPECT_EQ(parse("[a b](c d)", kNone, MD, d), "L(a·b|c%20d)");
  // Labels longer than the limit are not looked up.
  Doc big = with_refs();
  // Both long labels are entered in the map, so the outcome depends on length alone: 4000
  // characters fail and 3996 work.
  std::string long_label(4000, 'x');
  big.refs[long_label] = cm::LinkDef{"/long", ""};
  EXPECT_EQ(parse("[" + long_label + "]", kNone, CM, big), "[" + long_label + "]");
  std::string ok_label(3996, 'y');
  big.refs[ok_label] = cm::LinkDef{"/ok", ""};
  EXPECT_EQ(parse("[" + ok_label + "]", kNone, CM, big), "L(" + ok_label + "|/ok)");
}

TEST(InlineLinks, FootnotesAndNotes) {
  Doc d;
  // A reference needs its label here and its body in the notes map; "[^2]" has neither and stays
  // text.
  d.labels.insert("1");
  d.notes["1"].push_back(velorin::ast::Block::para({velorin::ast::Inline::str("body")}));
  EXPECT_EQ(parse("x[^1] [^2]", {E::footnotes}, MD, d), "xN(P(body))·[^2]");
  // A footnote cannot be an image, so the "!" is left as ordinary text before the note.
  EXPECT_EQ(parse("![^1]", {E::footnotes}, MD, d), "!N(P(body))");
  // Inside a note a reference yields an empty Str instead of another note, which is why the result
  // ends in the "‖" separator.
  d.in_note = true;
  EXPECT_EQ(parse("x[^1]", {E::footnotes}, MD, d), "x‖");
  // Inner brackets are balanced, so the note ends at the last "]". An escaped "]" does not count,
  // as the case with "\\]" shows.
  EXPECT_EQ(parse("^[a [b] c]", {E::inline_notes}, MD), "N(P(a·[b]·c))");
  EXPECT_EQ(parse("^[]", {E::inline_notes}, MD), "N(P())");
  EXPECT_EQ(parse("^[a \\] b]c", {E::inline_notes}, MD), "N(P(a·]·b))c");
  EXPECT_EQ(parse("^[open", {E::inline_notes, E::superscript}, MD), "^[open");
}

TEST(InlineLinks, SpansAndCitations) {
  // The attribute block must hold something to make a span, and an image opener does not make one.
  // Unlike an outer link, an outer span may contain a link.
  Extensions spans{E::bracketed_spans};
  EXPECT_EQ(parse("[text]{.cls}", spans, CM), "Sp{.cls}(text)");
  EXPECT_EQ(parse("![text]{.cls}", spans, CM), "![text]{.cls}");
  EXPECT_EQ(parse("[text]{}", spans, CM), "[text]{}");
  EXPECT_EQ(parse("[a [b](u)]{.c}", spans, CM), "Sp{.c}(a·L(b|u))");

  Extensions cit{E::citations};
  // The group is split at ";". Text before a key becomes the prefix and text after it the suffix,
  // comma included; a "-" before "@" suppresses the author. Both citations share number 1, and the
  // source text is kept as content.
  EXPECT_EQ(parse("[see @doe, p. 33; -@smith]", cit, MD),
            "Cite[doe:Normal:1:pre=see:suf=,·p.·33;smith:SuppressAuthor:1;]"
            "([see·@doe,·p.·33;·-@smith])");
  // A blank piece or a piece without key: no group; the in-text citation
  // read inside the brackets stays.
  EXPECT_EQ(parse("[@doe;]", cit, MD), "[Cite[doe:AuthorInText:1;](@doe);]");
  EXPECT_EQ(parse("[@doe; see]", cit, MD), "[Cite[doe:AuthorInText:1;](@doe);·see]");
  // An "@" right after a letter starts no citation. The final "." is left out of the key, but the
  // inner ":" in "doe:p1" belongs to it. The two citations that form take numbers 1 and 2.
  EXPECT_EQ(parse("a@doe @doe. @doe:p1", cit, MD),
            "a@doe·Cite[doe:AuthorInText:1;](@doe).·Cite[doe:p1:AuthorInText:2;](@doe:p1)");
  // The ";" inside the code span does not split the group; the one before the line break does.
  EXPECT_EQ(parse("[@a `;` b;\n@c]", cit, MD),
            "Cite[a:Normal:1:suf=·C(;)·b;c:Normal:1;]([@a·`;`·b;↵@c])");
  // In-text citations inside a group are undone by the group's count.
  EXPECT_EQ(parse("@x [@y] @z", cit, MD),
            "Cite[x:AuthorInText:1;](@x)·Cite[y:Normal:2;]([@y])·Cite[z:AuthorInText:3;](@z)");
  // Just one key heads the piece, so "@q" stays in the suffix as its own citation. Two keys were
  // counted and one is taken back before the group gets its number: 2 - 1 + 1 = 2, the number "q"
  // already has.
  EXPECT_EQ(parse("[@y @q]", cit, MD), "Cite[y:Normal:2:suf=·Cite[q:AuthorInText:2;](@q);]([@y·@q])");
}

TEST(InlineLinks, BareUrls) {
  Extensions al{E::autolink_bare_uris};
  struct Case {
    const char* text;
    bool md;
    const char* want;
  };
  const Case cases[] = {
      {"https://a.b/c.", CM, "L(https://a.b/c|https://a.b/c)."},
      {"https://a.b/c)", CM, "L(https://a.b/c|https://a.b/c))"},
      {"(https://a.b/(c))", CM, "(L(https://a.b/(c)|https://a.b/(c)))"},
      {"https://a.b/c&amp;amp;", CM, "L(https://a.b/c|https://a.b/c)&amp;"},
      {"https://a.b/c;", CM, "L(https://a.b/c|https://a.b/c);"},
      {"http://localhost/x", CM, "http://localhost/x"},
      {"xhttp://a.b", CM, "xhttp://a.b"},
      {"www.a.b", CM, "L(www.a.b|http://www.a.b)"},
      {"www.a.b", MD, "www.a.b"},
      {"https://a.b/x|y", MD, "L{.uri}(https://a.b/x|y|https://a.b/x%7Cy)"},
      {"a.b@c", CM, "a.b@c"},
      {"a.b@c", MD, "L{.email}(a.b@c|mailto:a.b@c)"},
      {"x@a..b", MD, "x@a..b"},
      {"x@a.b.", CM, "L(x@a.b|mailto:x@a.b)."},
      {"*https://a.b*", CM, "E(L(https://a.b|https://a.b))"},
      {"[https://a.b](u)", CM, "L(https://a.b|u)"},
      {"`https://a.b`", CM, "C(https://a.b)"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text, al, c.md), c.want) << c.text;
}

TEST(InlineLinks, NativeSpans) {
  Extensions ns{E::native_spans, E::raw_html};
  struct Case {
    const char* text;
    const char* want;
  };
  // The tag name ignores case but attribute names do not, so "CLASS" is kept as a plain attribute.
  // On duplicates the first id and the first class win. A tag without its partner in the same
  // container becomes raw HTML: in "*<span>a*</span>" the emphasis closes first and separates the
  // two. An unmatched opening tag is written back with id before class and with double quotes.
  const Case cases[] = {
      {"<span>a</span>", "Sp(a)"},
      {"<SPAN>a</Span >", "Sp(a)"},
      {"<span id=x class='a  b' data-k=v>z</span>", "Sp{#x .a .b data-k=v}(z)"},
      {"<span CLASS=x>z</span>", "Sp{CLASS=x}(z)"},
      {"<span id=a id=b class=c class=d>z</span>", "Sp{#a .c}(z)"},
      {"<span title='&amp;'>z</span>", "Sp{title=&}(z)"},
      {"<span class='a'  id='x'>t", "R[html](<span id=\"x\" class=\"a\">)t"},
      {"<span>a<span>b</span>c</span>", "Sp(aSp(b)c)"},
      {"</span>", "R[html](</span>)"},
      {"*<span>a*</span>", "E(R[html](<span>)a)R[html](</span>)"},
      {"<span hidden class='x'>z</span>", "Sp{.x hidden=}(z)"},
      // Decoded values are escaped again when the tag is written back.
      {"<span title=\"&lt;script&gt; &amp; &quot;\">x",
       "R[html](<span title=\"&lt;script&gt; &amp; &quot;\">)x"},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text, ns, CM), c.want) << c.text;
  // In turn: a longer tag name, a self-closing tag, an attribute on a closing tag, no space
  // between attributes, and a quote left open.
  for (const char* no : {"<spanner>", "<span/>", "</span x>", "<span a='1'b='2'>", "<span title='a>"})
    EXPECT_FALSE(cm::native_span::classify_span_tag(no)) << no;
}
