// The inline parser core: text runs, breaks, escapes, code spans,
// entities, autolinks, raw HTML, math, emoji, smart punctuation, emphasis.
#include <gtest/gtest.h>

#include "inline_helpers_test.hpp"

using namespace inline_test;
using E = Extension;

TEST(InlineParser, TextBreaksAndEscapes) {
  // Two spaces before a newline make a hard break and one makes a soft break; spaces that begin
  // the next line are dropped. A backslash before a newline is a hard break in CommonMark, but the
  // markdown family needs escaped_line_breaks, otherwise the backslash stays as text. "|" can be
  // escaped in CommonMark but not in the plain markdown family. A tab between letters stays inside
  // the Str.
  run_cases({
      {"foo  \nbar", kNone, CM, "foo⏎bar"},
      {"foo \nbar", kNone, CM, "foo↵bar"},
      {"foo \nbar", {E::hard_line_breaks}, CM, "foo⏎bar"},
      {"a\\\nb", kNone, MD, "a\\↵b"},
      {"a\\\nb", {E::escaped_line_breaks}, MD, "a⏎b"},
      {"a\\\nb", kNone, CM, "a⏎b"},
      {"a\\ b", {E::all_symbols_escapable}, MD, "a\u00A0b"},
      {"a\\ b", kNone, CM, "a\\·b"},
      {"a\\|b", kNone, MD, "a\\|b"},
      {"a\\|b", kNone, CM, "a|b"},
      {"a\\*b\\q", kNone, MD, "a*b\\q"},
      {"\\", kNone, CM, "\\"},
      {"a\n", kNone, CM, "a↵"},
      {"  a\tb", kNone, CM, "·a\tb"},
      {"a\n   b", kNone, CM, "a↵b"},
  });
}

TEST(InlineParser, CodeSpans) {
  // The closing run must be as long as the opening one, so "`a``" stays text while "``a`b``" may
  // contain a single backtick. A span of one space keeps it in CommonMark and ends up empty in the
  // markdown family. A backslash has no special meaning inside. Without raw_attribute, "{=html}"
  // is plain text after the span.
  run_cases({
      {"`` `a` ``", kNone, CM, "C(`a`)"},
      {"`` `a` ``", kNone, MD, "C(`a`)"},
      {"` `", kNone, CM, "C( )"},
      {"` `", kNone, MD, "C()"},
      {"`a\nb`", kNone, CM, "C(a b)"},
      {"`a``", kNone, CM, "`a``"},
      {"``a`b``", kNone, CM, "C(a`b)"},
      {"`x`{=html}", {E::raw_attribute}, CM, "R[html](x)"},
      {"`x`{ =html }", {E::raw_attribute}, CM, "R[html](x)"},
      {"`x`{=html}", kNone, CM, "C(x){=html}"},
      {"`x`{.py #i}", {E::inline_code_attributes}, CM, "C{#i .py}(x)"},
      {"`\\`", kNone, CM, "C(\\)"},
  });
}

TEST(InlineParser, EntitiesAutolinksAndHtml) {
  // The reference to code point 0 gives U+FFFD, while an unknown name stays as typed. A space
  // stops a URI autolink. "|" is encoded just in the target, and just in the markdown family,
  // which also adds the uri or email class.
  run_cases({
      {"a&amp;b &#0; &nosuch;", kNone, CM, "a&b·\uFFFD·&nosuch;"},
      {"<http://a.b/c d>", kNone, CM, "<http://a.b/c·d>"},
      {"<http://a.b/c|d>", kNone, CM, "L(http://a.b/c|d|http://a.b/c|d)"},
      {"<http://a.b/c|d>", kNone, MD, "L{.uri}(http://a.b/c|d|http://a.b/c%7Cd)"},
      {"<a@b.c>", kNone, MD, "L{.email}(a@b.c|mailto:a@b.c)"},
      {"x <b>y</b>", {E::raw_html}, CM, "x·R[html](<b>)yR[html](</b>)"},
      {"x <b>y</b>", kNone, CM, "x·<b>y</b>"},  // without raw_html, tags are text in every dialect
      {"x <b>y</b>", kNone, MD, "x·<b>y</b>"},
      {"x <b>y</b>", {E::raw_html}, MD, "x·R[html](<b>)yR[html](</b>)"},
      {"a < b", kNone, CM, "a·<·b"},
  });
}

TEST(InlineParser, MathEmojiExamplesAndSmart) {
  Extensions smart{E::smart};
  // "$$x$" has no closing "$$", so the first "$" becomes text and the second opens inline math.
  // Backslashes are doubled in these literals: with tex_math_double_backslash the source needs two
  // of them, and a single one is an ordinary escape, which leaves "(x)". Two hyphens give an en
  // dash, three an em dash, and one stays as it is. A double quote without a partner becomes a
  // left quote.
  run_cases({
      {"$$x$", {E::tex_math_dollars}, CM, "$M(x)"},
      {"$x$ and $$y$$", {E::tex_math_dollars}, CM, "M(x)·and·DM(y)"},
      {"$x$", kNone, CM, "$x$"},
      {"\\(x\\) \\[y\\]", {E::tex_math_single_backslash}, CM, "M(x)·DM(y)"},
      {"\\\\(x\\\\)", {E::tex_math_double_backslash}, CM, "M(x)"},
      {"\\(x\\)", {E::tex_math_double_backslash}, CM, "(x)"},
      {":smile: :nosuch:", {E::emoji}, CM, "Sp{.emoji data-emoji=smile}(\U0001F604)·:nosuch:"},
      {"don't", smart, CM, "don\u2019t"},
      {"\"a", smart, CM, "\u201Ca"},
      {"\"a\" 'b'", smart, CM, "DQ(a)·SQ(b)"},
      {"a -- b --- c - d ...", smart, CM, "a·\u2013·b·\u2014·c·-·d·\u2026"},
      {"x.y", smart, CM, "x.y"},
      {"it's", kNone, CM, "it's"},
  });
  Doc doc;
  // The reference is replaced by the stored number as text; a label that is not in the map keeps
  // its "@".
  doc.examples["good"] = 3;
  EXPECT_EQ(parse("see @good and @bad", {E::example_lists}, MD, doc), "see·3·and·@bad");
}

TEST(InlineParser, EmphasisVariants) {
  Extensions st{E::strikeout}, sub{E::subscript}, sup{E::superscript}, mark{E::mark};
  // The dialects differ on uneven runs. CommonMark reads "**a*" as a literal "*" plus emphasis,
  // while the markdown family leaves all of it as text; "***a***" puts Strong inside Emph in
  // CommonMark and the reverse in the other. Spaces inside "~" or "^" are accepted just in
  // CommonMark. Highlighting needs two "=", so "===a===" leaves one on each side. Brackets that
  // form no link do not hold back emphasis, as "*a [b* c]" shows.
  run_cases({
      {"***a***", kNone, CM, "E(S(a))"},
      {"***a***", kNone, MD, "S(E(a))"},
      {"*foo**bar*", kNone, CM, "E(foo**bar)"},
      {"*foo**bar*", kNone, MD, "E(foo**bar)"},
      {"****a****", kNone, MD, "****a****"},
      {"**a*", kNone, CM, "*E(a)"},
      {"**a*", kNone, MD, "**a*"},
      {"__a__ _b_", kNone, CM, "S(a)·E(b)"},
      {"snake_case_name", kNone, CM, "snake_case_name"},
      {"snake_case_name", kNone, MD, "snakeE(case)name"},
      {"snake_case_name", {E::intraword_underscores}, MD, "snake_case_name"},
      {"~~a b~~", st, CM, "X(a·b)"},
      {"~a b~", sub, CM, "Sub(a·b)"},
      {"~a b~", sub, MD, "~a·b~"},
      {"~a~", sub, CM, "Sub(a)"},
      {"~a~", st, CM, "~a~"},
      {"^a b^", sup, CM, "Sup(a·b)"},
      {"^a b^", sup, MD, "^a·b^"},
      {"^a\nb^", sup, MD, "^a↵b^"},
      {"x ~~~a~~~", {E::subscript, E::strikeout}, MD, "x·Sub(a)"},
      {"x ~~~a~~~", st, MD, "x·~X(a)~"},
      {"==a==", mark, CM, "Sp{.mark}(a)"},
      {"=a=", mark, CM, "=a="},
      {"==a **b**==", mark, CM, "Sp{.mark}(a·S(b))"},
      {"===a===", mark, CM, "=Sp{.mark}(a)="},
      {"==a ==b== c==", mark, CM, "Sp{.mark}(a·Sp{.mark}(b)·c)"},
      {"*a [b* c]", kNone, CM, "E(a·[b)·c]"},
  });
}

TEST(InlineParser, TexAndShortScripts) {
  Extensions tex{E::raw_tex};
  // A bare command takes the following space into the raw text, but "\\foo{bar}" leaves it
  // outside. An unclosed "{" turns the whole command into text, whereas an unclosed "[" just ends
  // the command before it. Environments are matched by depth: with two begins and one end, the
  // inner pair is raw and the outer begin stays text. A short script takes a run of letters and
  // digits, so "2O" goes in whole and "-1" does not; a closing marker ends it earlier, as in
  // "H~2~O".
  run_cases({
      {"\\foo{bar} baz", tex, CM, "R[tex](\\foo{bar})·baz"},
      {"\\foo baz", tex, CM, "R[tex](\\foo )baz"},
      {"\\foo2 baz", tex, CM, "R[tex](\\foo2)·baz"},
      {"\\foo[x]{y}", tex, CM, "R[tex](\\foo[x]{y})"},
      {"\\foo{bar", tex, CM, "\\foo{bar"},
      {"\\foo[bar", tex, CM, "R[tex](\\foo)[bar"},
      {"\\end{x}", tex, CM, "\\end{x}"},
      {"\\begin{x}a\\end{x}", tex, CM, "R[tex](\\begin{x}a\\end{x})"},
      {"\\begin{x}\\begin{x}\\end{x}", tex, CM, "\\begin{x}R[tex](\\begin{x}\\end{x})"},
      {"x^2", {E::superscript, E::short_subsuperscripts}, MD, "xSup(2)"},
      {"x^2^", {E::superscript, E::short_subsuperscripts}, MD, "xSup(2)"},
      {"x^-1", {E::superscript, E::short_subsuperscripts}, MD, "x^-1"},
      {"H~2O", {E::subscript, E::short_subsuperscripts}, MD, "HSub(2O)"},
      {"H~2~O", {E::subscript, E::short_subsuperscripts}, MD, "HSub(2)O"},
      {"e^x, y", {E::superscript, E::short_subsuperscripts}, MD, "eSup(x),·y"},
  });
}

TEST(InlineParser, ParseMetaInlines) {
  // The call takes no reference definitions, so "[b][c]" remains text while emphasis and citations
  // are still read. Citation numbers start at 1.
  EXPECT_EQ(render(velorin::readers::commonmark::parse_meta_inlines("*a* [b][c] @d", {E::citations}, true)),
            "E(a)·[b][c]·Cite[d:AuthorInText:1;](@d)");
}
