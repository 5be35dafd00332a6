/*
 * Runs the math parser on short TeX sources and compares the result with expected trees. A source
 * goes through mp::parse, the resulting atoms are written out by math_dump::list, and that string
 * is compared with the one in the table, so a change to the dump notation breaks these cases as
 * much as a change to the parser. The parameterized tables cover ordinary syntax. The plain tests
 * after them cover limits, very large inputs, label formatting, the grouping of scripts and the
 * command name predicates.
 */
#include <gtest/gtest.h>

#include <string>

#include "math_dump.hpp"
#include "writers/math/parse/parse.hpp"
#include "writers/math/parse/parser.hpp"

namespace {

namespace mp = velorin::writers::math::parse;
using velorin::writers::math::Atom;
using velorin::writers::math::Atoms;
using velorin::writers::math::ScriptKind;

// Marks a parse that gave no atoms object at all. It has to differ from the empty string, which is
// the dump of a successful parse with nothing in it: three spaces give "", while "a}" gives this
// marker.
constexpr const char* FAIL = "<fails>";

// Folds success and failure into one string, so a single equality check covers both. The optional
// is tested before it is dereferenced.
std::string parsed(const std::string& source) {
  auto atoms = mp::parse(source);
  return atoms ? math_dump::list(*atoms) : FAIL;
}

// Both fields point at string literals, which live for the whole program, so gtest can copy and
// keep the cases freely. The tree is compared by content, because the other side of the comparison
// is a std::string.
struct Case {
  const char* source;
  const char* tree;
};

// Only the TEST_P below uses this fixture. The plain TEST(Parse, ...) blocks share its name but
// derive from ::testing::Test and get no parameter.
class Parse : public ::testing::TestWithParam<Case> {};

TEST_P(Parse, Gives) { EXPECT_EQ(parsed(GetParam().source), GetParam().tree) << GetParam().source; }

// Braces around a list dissolve, so "{ab}^2" puts the script on b alone, while an empty "{}"
// survives as an atom. Digits are read differently by position: a script takes the whole run,
// "x^12" giving x^[12], but a command argument takes one digit, so "\\frac123" is 1 over 2
// followed by a loose 3. A \lVert pairs with a later \rVert and keeps scripts from both ends,
// whereas an unmatched bar stays a plain symbol.
INSTANTIATE_TEST_SUITE_P(
    Lists, Parse,
    ::testing::Values(
        Case{"", ""}, Case{"   ", ""}, Case{"a}", FAIL}, Case{"{a", FAIL}, Case{"{}", "{}"},
        Case{"{ab}^2", "a b^[2]"}, Case{"x^", FAIL}, Case{"x^}", FAIL}, Case{"x^ 2", "x^[2]"},
        Case{"x^12", "x^[12]"}, Case{"_1", "base_[1]"}, Case{"\\limits", FAIL},
        Case{"\\sum\\limits\\nolimits", "\\sum!nolimits"}, Case{"a := b", "a := b"}, Case{": =", ": ="},
        Case{"\"", FAIL}, Case{"a$", FAIL}, Case{"`", FAIL}, Case{"x\\", FAIL},
        Case{"\\not5", "not:5"}, Case{"\\not 12", "not:1 2"}, Case{"\\not\\in", "not:in"},
        Case{"\\not\\mid", FAIL}, Case{"\\not<", "not:<"}, Case{"\\not{a}", "notgroup[a]"}, Case{"\\not", FAIL},
        Case{"\\frac12", "frac[1][2]"}, Case{"\\frac123", "frac[1][2] 3"}, Case{"\\sqrt", "\u221A"},
        Case{"\\label{eq:1}", "label:eq:1"}, Case{"\\label{}", ""}, Case{"\\label{a{b}}", FAIL},
        Case{"\\label{a", FAIL}, Case{"x\\label{a}^2", "x label:a^[2]"}, Case{"{\\label{a}}", "\\label a"},
        Case{"\\tag{1} x", "x"}, Case{"\\tag*{1}", ""}, Case{"\\nonumber x", "x"},
        Case{"{\\nonumber}", "\\nonumber"}, Case{"x''''", "x^['4]"}, Case{"'", "'1"},
        Case{"\\lVert x \\rVert^2", "delim:dvert,dvert[x]^[2]"}, Case{"\\rVert x", "\\rVert x"},
        Case{"\\lVert a \\lVert b \\rVert c \\rVert", "delim:dvert,dvert[a delim:dvert,dvert[b] c]"},
        Case{"\\lVert_a x \\rVert_b", "delim:dvert,dvert[x]_[a],_[b]"},
        Case{"\\text{\\lVert}", FAIL}, Case{"{\\lVert x \\rVert}", "delim:dvert,dvert[x]"},
        Case{"x^{\\lVert a \\rVert}", "x^[delim:dvert,dvert[a]]"},
        Case{"a \\choose b", "binom:paren[a][b]"}, Case{"{a \\brack b} c", "binom:bracket[a][b] c"},
        Case{"x \\brace", "binom:brace[x][]"},
        Case{"\\DeclareMathOperator{\\foo}{foo} x", "x"}, Case{"\\DeclareMathOperator*{\\foo}{foo}", ""},
        Case{"\\DeclareMathOperator{\\foo}", FAIL}, Case{"\\color{red}x", "x"}, Case{"\\color12", "2"},
        Case{"\\color", FAIL}, Case{"\\displaystyle x", "x"}, Case{"\\cfrac \\over", "frac[\\cfrac][]"}));

// One base holds one subscript and one superscript, and a further script after both starts another
// run, as in "x_a^b_c". Repeating the same kind directly nests to the right instead: "x^a^b" is x
// to the power (a to the b). Primes fill the superscript slot if it is free. In "x_a^b'" both
// slots are taken, so the prime becomes an atom of its own.
INSTANTIATE_TEST_SUITE_P(
    Scripts, Parse,
    ::testing::Values(
        Case{"x_a^b", "x_[a]^[b]"}, Case{"x^a^b", "x^[a^[b]]"}, Case{"x_a^b_c", "x_[a]^[b],_[c]"},
        Case{"x_a^b_c_d", "x_[a]^[b],_[c_[d]]"}, Case{"{x^a}^b", "x^[a],^g[b]"}, Case{"{x}^2", "x^[2]"},
        Case{"^a", "base^[a]"}, Case{"x^{a^b}^c", FAIL}, Case{"x^_a", "x^[base_[a]]"},
        Case{"x^{}", "x^[{}]"}, Case{"x^{'}", "x^[group['1]]"}, Case{"x^'", "x^[']"},
        Case{"x'", "x^['1]"}, Case{"x_a'", "x_[a]^['1]"}, Case{"x^a'", "x^[a^['1]]"},
        Case{"x_a^b'", "x_[a]^[b] '1"}, Case{"x^a_b'", "x_[b]^[a] '1"}, Case{"x''_a", "x_[a]^['2]"},
        Case{"x\\limits^2", "x^[2]!limits"}, Case{"''", "'2"}));

// An argument is one token or one braced group, which is why "\\frac x^2" fails: x is the
// numerator and ^ cannot start the denominator. A bare \sqrt is a symbol, but once an option like
// [n] is given the radicand is required. For \big and its variants the operand must be a delimiter
// or operator, so "\\big a" fails, and a run of primes counts as one operand.
INSTANTIATE_TEST_SUITE_P(
    Arguments, Parse,
    ::testing::Values(
        Case{"\\frac{}{}", "frac[][]"}, Case{"\\frac", FAIL}, Case{"\\frac a", FAIL},
        Case{"\\frac\\alpha2", "frac[\\alpha][2]"}, Case{"\\frac x^2", FAIL}, Case{"\\frac1 2", "frac[1][2]"},
        Case{"\\tfrac ab", "tfrac[a][b]"}, Case{"\\sqrt\\frac12", "sqrt[frac[1][2]]"},
        Case{"\\sqrt[3]{x}", "sqrt[x](3)"}, Case{"\\sqrt [3] x", "sqrt[x](3)"},
        Case{"\\sqrt[ 3]{x}", "sqrt[x](3)"}, Case{"\\sqrt[n]", FAIL}, Case{"\\sqrt{a", FAIL},
        Case{"\\sqrt}", FAIL}, Case{"\\sqrt[{a}]x", "sqrt[x](a)"},
        Case{"\\genfrac{(}{)}{0pt}{}{n}{k}", "binom:paren[n][k]"}, Case{"\\genfrac{}{}{0pt}{}{a}{b}", FAIL},
        Case{"\\genfrac{\\{}{}{}{}ab", "binom:brace[a][b]"}, Case{"\\genfrac({)}{}{}ab", FAIL},
        Case{"\\big(", "big120(()"}, Case{"\\Bigl\\langle", "big180(\\langle)"},
        Case{"\\bigg'''", "big240('3)"}, Case{"\\big\\vert", "big120(\\vert)"}, Case{"\\big a", FAIL},
        Case{"\\big", FAIL}, Case{"\\Biggr :=", "big300(:=)"},
        Case{"a\\bigm| b", "a big120(|) b"}, Case{"\\Biggm\\|", "big300(\\|)"},
        Case{"\\xrightarrow{f}", "xarrow:arrow.r[f]"}, Case{"\\xleftarrow[g]{f}", "xarrow:arrow.l[f](g)"},
        Case{"\\xrightarrow", FAIL}, Case{"\\hat12", "accent:hat[1] 2"}, Case{"\\mathbf x", "styled:mathbf[x]"},
        Case{"\\binom nk", "binom:paren[n][k]"}, Case{"\\pmod{n}", "mod:pmod[n]"}, Case{"a\\bmod b", "a mod:bmod b"},
        Case{"\\bmod", FAIL}, Case{"\\bmod\\nonumber", "mod:bmod"}, Case{"{a\\bmod}", FAIL}, Case{"a\\mod b", "a mod:mod b"},
        Case{"a\\mod^2", FAIL}, Case{"\\stackrel{?}{=}", "over[?][=]"}, Case{"\\underset ab", "under[a][b]"},
        Case{"\\overbrace{ab}^n", "overbrace[a b]^[n]"}, Case{"\\surd x", "sqrt[x]"},
        Case{"\\operatorname*{max}", "operatorname*(\"max\")"}));

// \text and \operatorname read the same characters differently. \text keeps spaces and turns --
// into an en dash; \operatorname drops spaces, leaves -- alone and rejects embedded $ math. An
// accent composes where Unicode has a single character, otherwise a combining mark follows the
// letter, as in o plus U+0327 for "\\c o". On x the acute is dropped, and on a digit the parse
// fails.
INSTANTIATE_TEST_SUITE_P(
    Text, Parse,
    ::testing::Values(
        Case{"\\text{}", "text()"}, Case{"\\text{ }", "text(\" \")"}, Case{"\\text{a\\,b}", "text(\"a\" thin \"b\")"},
        Case{"\\operatorname{arg\\,max}", "operatorname(\"arg\u2006max\")"},
        Case{"\\text{if $x>0$}", "text(\"if \" $x > 0$)"}, Case{"\\text{``quoted''}", "text(\"\u201Cquoted\u201D\")"},
        Case{"\\text{a--b---c}", "text(\"a\u2013b\u2014c\")"}, Case{"\\operatorname{a--b}", "operatorname(\"a--b\")"},
        Case{"\\text{\\'e}", "text(\"\u00E9\")"}, Case{"\\text{\\\"{o}}", "text(\"\u00F6\")"},
        Case{"\\text{\\'x}", "text(\"x\")"}, Case{"\\text{\\'1}", FAIL}, Case{"\\text{\\'\\i}", "text(\"\\i\")"},
        Case{"\\text{\\c o}", "text(\"o\u0327\")"}, Case{"\\text{\\v Z}", "text(\"\u017D\")"},
        Case{"\\text{50\\%}", "text(\"50%\")"}, Case{"\\text{\\ss\\ x}", "text(\"\u00DF x\")"},
        Case{"\\text{\\ss x}", "text(\"\u00DFx\")"}, Case{"\\operatorname{a b}", "operatorname(\"ab\")"},
        Case{"\\operatorname{x$y$}", FAIL}, Case{"\\text{{a}b}", "text(\"a\" \"b\")"},
        Case{"\\text{a{}b}", "text(\"a\" \"\" \"b\")"}, Case{"\\text{\\textbf{x}}", FAIL}, Case{"\\text x", FAIL},
        Case{"\\text{\\(a\\)}", "text($a$)"}, Case{"\\text{\\[a$b$\\]}", FAIL},
        Case{"\\text{$\\text{\\(a\\)}$}", "text($text($a$)$)"}, Case{"\\text{$x}", FAIL},
        Case{"\\text{~\\ldots x}", "text(\"\u00A0\u2026x\")"}, Case{"\\mbox{a_b^c}", "mbox(\"a_b^c\")"}));

INSTANTIATE_TEST_SUITE_P(
    Environments, Parse,
    ::testing::Values(
        Case{"\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}", "matrix:paren[[a][b]][[c][d]]"},
        Case{"\\begin{matrix} a \\\\ \\end{matrix}", "matrix:plain[[a]][[]]"},
        Case{"\\begin{cases} x & x>0 \\\\ -x & \\text{else} \\end{cases}",
             "table:cases[[x][x > 0]][[- x][text(\"else\")]]"},
        Case{"\\begin{array}{c|lr} a & b & c \\end{array}", "table:array(clr)[[a][b][c]]"},
        Case{"\\begin{array}{p{2cm}} x \\end{array}", "table:array(l)[[text(\"x\")]]"},
        Case{"\\begin{array}{@{}*{2}{r|}m{1em}@{}} x \\end{array}", "table:array(rrl)[[x]]"},
        Case{"\\begin{array}{*{99999999}{c}} x \\end{array}", FAIL},
        Case{"\\begin{alignat}{2} a &= b \\end{alignat}", "table:align[[a][= b]]"},
        Case{"\\begin{equation} E = mc^2 \\end{equation}", "E = m c^[2]"},
        Case{"\\begin{equation} a \\\\ b \\end{equation}", FAIL},
        Case{"\\begin{matrix} a \\end{pmatrix}", FAIL}, Case{"\\begin{foo} x \\end{foo}", FAIL},
        Case{"\\begin{pmatrix*}[r] 1 \\end{pmatrix*}", "matrix:paren[[[ r ] 1]]"},
        Case{"\\begin{pmatrix*}[\\alpha] 1 \\end{pmatrix*}", "matrix:paren[[[ \\alpha ] 1]]"},
        Case{"\\begin{matrix} x_1_2 \\end{matrix}", FAIL}, Case{"\\begin{matrix} x' \\end{matrix}", "matrix:plain[[x^['1]]]"},
        Case{"\\begin{matrix} a \\\\[2pt] b \\end{matrix}", "matrix:plain[[a]][[b]]"},
        Case{"\\begin{matrix} a \\\\[2pt b \\end{matrix}", "matrix:plain[[a]][[[ 2 p t b]]"},
        Case{"\\begin{align} a \\label{x} \\\\ b \\tag{2} \\end{align}", "table:align[[a label:x]][[b]]"},
        Case{"\\begin{matrix} \\begin{matrix} a \\end{matrix} \\end{matrix}", "matrix:plain[[matrix:plain[[a]]]]"},
        Case{"x\\begin{matrix}a\\end{matrix}^2", "x matrix:plain[[a]]^[2]"},
        Case{"\\left( x \\right)", "delim:paren,paren[x]"}, Case{"\\left. x \\right|", "delim:.,bar[x]"},
        Case{"\\left( x", FAIL}, Case{"\\left\\vert x \\right|", "delim:bar,bar[x]"},
        Case{"\\left\\lbrack x \\right\\rbrack", "delim:bracket,bracket[x]"},
        Case{"\\left( a \\middle| b \\right)", "delim:paren,paren[a middle:open,bar b]"},
        Case{"\\left\\langle a \\middle\\rangle b \\middle\\vert c \\right>",
             "delim:angle,angle[a middle:close,angle b middle:open,bar c]"},
        Case{"\\left( x' \\right)", "delim:paren,paren[x^['1]]"}, Case{"\\left( {} \\right)", "delim:paren,paren[{}]"},
        Case{"\\substack{i<n \\\\ j}", "table:substack[[i < n]][[j]]"}, Case{"\\substack{x_1}", FAIL},
        Case{"\\substack{a & b}", "table:substack[[a & b]]"}));

// Counting primes stops at 255 without an error, so 300 of them dump as 255. After \big the limit
// is strict: 255 primes still parse, and one more makes the whole parse fail.
TEST(Parse, PrimesSaturate) {
  EXPECT_EQ(parsed("x" + std::string(300, '\'')), "x^['255]");
  EXPECT_EQ(parsed(std::string(300, '\'')), "'255");
  EXPECT_EQ(parsed("\\big" + std::string(255, '\'')), "big120('255)");
  EXPECT_EQ(parsed("\\big" + std::string(256, '\'')), FAIL);
}

// The loop appends 64 chained superscripts, which still parse, and the 65th makes the parse fail.
// Each link nests inside the previous one, so the chain length is also the depth of the tree.
TEST(Parse, ScriptChainsStopAt63) {
  std::string src = "x";
  for (int i = 0; i < 64; ++i) src += "^a";
  EXPECT_NE(parsed(src), FAIL);
  EXPECT_EQ(parsed(src + "^a"), FAIL);
}

// Pins the edge exactly: 64 nested groups parse and collapse to x, 65 fail. The last case uses 60
// levels outside and 60 inside the text, 120 together, so it could not pass if both counted
// against one limit.
TEST(Parse, DepthLimits) {
  auto nested = [](int n) { return std::string(n, '{') + "x" + std::string(n, '}'); };
  EXPECT_EQ(parsed(nested(64)), "x");
  EXPECT_EQ(parsed(nested(65)), FAIL);
  // Embedded math starts again at level 0.
  EXPECT_NE(parsed(nested(60) + "\\text{$" + nested(60) + "$}" + std::string()), FAIL);
}

// The sizes are large enough that unbounded recursion would exhaust the stack and repeated
// rescanning would make the test crawl. Expected failures matter here as much as successes, since
// both have to be reached quickly.
TEST(Parse, AdversarialInputsFinish) {
  std::string many(100000, '{');
  EXPECT_EQ(parsed(many), FAIL);
  EXPECT_EQ(parsed("\\text{" + many), FAIL);
  // Balanced braces inside \text are not held to the 64 levels that apply to math groups: 100000
  // of them parse and leave just the x.
  EXPECT_EQ(parsed("\\text{" + many + "x" + std::string(100000, '}') + "}"), "text(\"x\")");
  std::string lefts;
  for (int i = 0; i < 100000; ++i) lefts += "\\left(";
  EXPECT_EQ(parsed(lefts), FAIL);
  std::string sq, sb;
  // Sixty levels stay under the 64 braces accepted above, so the missing closers are the point
  // here. If a failed option or argument were parsed a second time at each level, the work would
  // double per level and reach about 2^60 steps.
  for (int i = 0; i < 60; ++i) {
    sq += "\\sqrt[";
    sb += "\\sqrt{";
  }
  EXPECT_EQ(parsed(sq), FAIL);
  EXPECT_EQ(parsed(sb), FAIL);
  EXPECT_EQ(parsed(sq + "x"), FAIL);
  EXPECT_EQ(parsed("x" + std::string(200000, '\'')), "x^['255]");
  // Row breaks whose option never closes: the brackets stay cell content.
  std::string rows = "\\begin{matrix}";
  for (int i = 0; i < 20000; ++i) rows += "a\\\\[";
  auto atoms = mp::parse(rows + "\\end{matrix}");
  ASSERT_TRUE(atoms);
  EXPECT_EQ(atoms->front().body.as<velorin::writers::math::Body::Matrix>().rows.size(), 20001u);
  // A single ] at the very end closes the option opened by the first break. Everything between
  // them, including the other breaks, is swallowed by that option, which leaves two rows.
  atoms = mp::parse(rows + "]\\end{matrix}");
  ASSERT_TRUE(atoms);
  EXPECT_EQ(atoms->front().body.as<velorin::writers::math::Body::Matrix>().rows.size(), 2u);
  std::string bars;
  for (int i = 0; i < 10000; ++i) bars += "\\lVert x \\rVert";
  atoms = mp::parse(bars);
  ASSERT_TRUE(atoms);
  EXPECT_EQ(atoms->size(), 10000u);
  bars.clear();
  for (int i = 0; i < 10000; ++i) bars += "\\lVert x ";
  // The first 64 closers end the 64 pairs that were opened. The other 9936 find no partner and
  // stay at the top level beside the one outer pair, which is the count expected below.
  for (int i = 0; i < 10000; ++i) bars += "\\rVert ";
  atoms = mp::parse(bars);
  ASSERT_TRUE(atoms);
  // Pairs nest 64 deep; the bars past that stay plain symbols, all kept.
  EXPECT_EQ(atoms->size(), 1u + (10000u - 64u));
  std::size_t depth = 0;
  // Walks down the first delimited body of each list, starting at the top one, and counts the
  // levels. The pointers refer into atoms, so it must stay alive and unchanged during the walk.
  for (const auto* list = &*atoms;;) {
    // Starts as null on every level, so a list with no atoms also ends the walk.
    const velorin::writers::math::Body::Delimited* d = nullptr;
    for (const auto& a : *list)
      if ((d = a.body.get_if<velorin::writers::math::Body::Delimited>())) break;
    if (!d) break;
    ++depth;
    list = &d->body;
  }
  EXPECT_EQ(depth, 64u);
}

// A simple name takes the short angle form. A space, a quote, a backslash or an empty name needs
// the #label call, where backslash and quote are escaped: the label a\b"c is written as "a\\b\"c"
// inside the call.
TEST(Parse, FormatLabel) {
  EXPECT_EQ(mp::format_label("eq:1"), "<eq:1>");
  EXPECT_EQ(mp::format_label("a b"), "#label(\"a b\")");
  EXPECT_EQ(mp::format_label("a\\b\"c"), "#label(\"a\\\\b\\\"c\")");
  EXPECT_EQ(mp::format_label(""), "#label(\"\")");
}

// Shows how scripts are split into runs, where N marks a run that needs a new base and - one that
// does not. In "x_a^b_c" the second subscript gets N. In "{x^a}^b" the braces put the outer script
// on the same base, so both runs show -. Within a run the subscript comes first, even when the
// source has ^b before _c.
TEST(Parse, ScriptRuns) {
  // Dereferences the result and takes its first atom without a check, so pass only sources that
  // parse to at least one atom.
  auto runs_of = [](const std::string& src) {
    auto atoms = mp::parse(src);
    std::string out;
    for (const auto& run : atoms->front().script_runs()) {
      out += run.new_base ? "N" : "-";
      for (const auto& [list, kind] : run.scripts) out += (kind == ScriptKind::Sub ? "_" : "^") + math_dump::list(*list);
      out += ";";
    }
    return out;
  };
  EXPECT_EQ(runs_of("x_a^b_c"), "-_a^b;N_c;");
  EXPECT_EQ(runs_of("{x^a}^b"), "-^a;-^b;");
  EXPECT_EQ(runs_of("{x^a}^b_c^d"), "-^a;-_c^b;-^d;");
  EXPECT_EQ(runs_of("x"), "");
}

}  // namespace

namespace {

// Names are given without the backslash and must match in full. The negative list mixes near
// misses such as "hat2" with "frac", a real command that belongs to none of the three groups.
TEST(ParseNames, CommandLists) {
  using namespace velorin::writers::math::parse;
  for (const char* a : {"bar", "ddddot", "overleftrightarrow", "underline"}) EXPECT_TRUE(is_accent_command(a)) << a;
  for (const char* s : {"bm", "mathbfsfup", "boxed", "phantom"}) EXPECT_TRUE(is_styled_command(s)) << s;
  for (const char* t : {"text", "mbox", "operatorname", "emph", "textup"}) EXPECT_TRUE(is_text_command(t)) << t;
  for (const char* no : {"hat2", "mathbold", "textsc", "frac"}) {
    EXPECT_FALSE(is_accent_command(no)) << no;
    EXPECT_FALSE(is_styled_command(no)) << no;
    EXPECT_FALSE(is_text_command(no)) << no;
  }
  // Only the infix forms name a fence. "binom" gives nothing here, although \binom itself parses
  // to a parenthesized fraction in the tables above.
  EXPECT_EQ(binom_kind("brack"), velorin::writers::math::BinomFence::Bracket);
  EXPECT_FALSE(binom_kind("binom"));
  EXPECT_TRUE(is_text_accent_command("c"));
  EXPECT_FALSE(is_text_accent_command("cc"));
}

}  // namespace
