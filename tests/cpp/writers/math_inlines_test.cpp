// Formulas as Unicode inlines, compared as document JSON.
#include <gtest/gtest.h>

#include <string>

#include "ast/codec.hpp"
#include "core/stack.hpp"
#include "writers/math/inlines/render.hpp"
#include "writers/math/math.hpp"
#include "writers/math/parse/parse.hpp"

namespace {

namespace math = velorin::writers::math;
namespace inl = velorin::writers::math::inlines;
using velorin::ast::Inline;
using velorin::ast::Inlines;

// Stands for a formula that gives no inlines. It can't be mistaken for a result, since those start
// with "[".
const std::string NONE = "none";

// Wraps the inlines in a document with one Plain block, because the codec call takes whole
// documents, and then cuts the content array back out of the JSON.
std::string json(Inlines inlines) {
  velorin::ast::Document doc;
  doc.blocks.push_back(velorin::ast::Block::plain(std::move(inlines)));
  std::string out = velorin::ast::codec::to_json(doc);
  const std::string_view open = R"({"t":"Plain","c":)";
  const std::size_t start = out.find(open) + open.size();
  // The three characters dropped at the end are "}]}", which close the Plain block, the block list
  // and the document. This relies on the block list being the last member of the JSON.
  return out.substr(start, out.size() - 3 - start);
}

std::string rendered(const std::string& tex) {
  auto r = math::to_inlines(tex);
  // An empty formula gives "[]", which is a result and not a refusal.
  return r ? json(std::move(*r)) : NONE;
}

// Short forms of the expected JSON.
std::string S(const std::string& t) { return R"({"t":"Str","c":")" + t + "\"}"; }
// The text goes in unescaped, so callers write it as it looks inside JSON: one backslash in the
// output is two in the string, four in a C++ literal.
std::string E(const std::string& t) { return R"({"t":"Emph","c":[)" + S(t) + "]}"; }
// `inner` is finished JSON. Several children need their commas written by hand, as the \nolimits
// case does.
std::string W(const char* tag, const std::string& inner) { return std::string(R"({"t":")") + tag + R"(","c":[)" + inner + "]}"; }
// The empty triple before the text is the attribute: no identifier, no classes, no key-value
// pairs.
std::string C(const std::string& t) { return R"({"t":"Code","c":[["",[],[]],")" + t + "\"]}"; }
std::string L(std::initializer_list<std::string> items) {
  std::string out = "[";
  // The opening bracket is already in `out`, so a size above 1 means an item came before and a
  // comma is due.
  for (const auto& i : items) out += (out.size() > 1 ? "," : "") + i;
  return out + "]";
}

struct Case {
  std::string tex;
  std::string expected;
};

// The underscore keeps the fixture apart from the Inlines type brought in by the using declaration
// above.
class Inlines_ : public ::testing::TestWithParam<Case> {};

TEST_P(Inlines_, Renders) { EXPECT_EQ(rendered(GetParam().tex), GetParam().expected) << GetParam().tex; }

// Spacing by class: relations U+2004, binary operators U+2005, punctuation
// and operator names U+2006.
INSTANTIATE_TEST_SUITE_P(Spacing, Inlines_, ::testing::Values(
    Case{"", "[]"},
    Case{"x^2+1=y", L({E("x"), W("Superscript", S("2")), S("\u2005+\u20051\u2004=\u2004"), E("y")})},
    Case{"x", L({E("x")})},
    Case{"xy", L({E("x"), E("y")})},
    Case{"a+b", L({E("a"), S("\u2005+\u2005"), E("b")})},
    Case{"-x", L({S("\u2212"), E("x")})},
    Case{"a=", L({E("a"), S("=")})},
    Case{"=a", L({S("\u2004=\u2004"), E("a")})},
    Case{"x=-1", L({E("x"), S("\u2004=\u2004\u22121")})},
    Case{"a+(b)", L({E("a"), S("\u2005+\u2005("), E("b"), S(")")})},
    Case{"a+)", L({E("a"), S("+)")})},
    Case{"a+", L({E("a"), S("+")})},
    Case{"x,y", L({E("x"), S(",\u2006"), E("y")})},
    Case{"(,x", L({S("(,"), E("x")})},
    Case{"x,,y", L({E("x"), S(",,"), E("y")})},
    Case{"a=\\,b", L({E("a"), S("=\u2006"), E("b")})},
    Case{"x,\\,y", L({E("x"), S(",\u2006"), E("y")})},
    Case{"|-x", L({S("|\u2212"), E("x")})},
    Case{"a\u2192b", L({E("a"), S("\u2004\u2192\u2004"), E("b")})},
    Case{"\\sum,x", L({S("\u2211,"), E("x")})},
    Case{"\\sum_i,x", L({S("\u2211"), W("Subscript", E("i")), S(",\u2006"), E("x")})},
    Case{"a\\mathbin{x}b", L({E("a"), S("\u2005x\u2005"), E("b")})},
    // A Str ending in a backslash keeps its own Str.
    Case{"a\\setminus b", L({E("a"), S("\u2005\\\\"), S("\u2005"), E("b")})}));

// Scripts set as limits can't be shown inline in pairs: "\\sum_{i=1}^n" is refused, while one
// script, or \nolimits, renders. The integral takes its scripts at the side and keeps both. An
// explicit \limits on "x" is refused even with one script. Primes are packed into the largest
// glyphs first: ten become two quadruple primes and one double. With no base, the first glyph
// serves as the base and the rest is raised. An operator name loses its trailing space once it
// carries a script.
INSTANTIATE_TEST_SUITE_P(Scripts, Inlines_, ::testing::Values(
    Case{"x_i^2", L({E("x"), W("Subscript", E("i")), W("Superscript", S("2"))})},
    Case{"\\sum_i", L({S("\u2211"), W("Subscript", E("i"))})},
    Case{"\\sum_{i=1}^n", NONE},
    Case{"\\sum\\nolimits_{i=1}^n",
         L({S("\u2211"), W("Subscript", E("i") + "," + S("\u2004=\u20041")), W("Superscript", E("n"))})},
    Case{"\\int_0^1", L({S("\u222B"), W("Subscript", S("0")), W("Superscript", S("1"))})},
    Case{"\u2211_a^b", NONE},
    Case{"x\\limits^2", NONE},
    Case{"\\lim_{x}", L({S("lim"), W("Subscript", E("x"))})},
    Case{"\\lim_x^y", NONE},
    Case{"f''", L({E("f"), W("Superscript", S("\u2033"))})},
    Case{"f'''''", L({E("f"), W("Superscript", S("\u2057\u2032"))})},
    Case{"f''''''''''", L({E("f"), W("Superscript", S("\u2057\u2057\u2033"))})},
    Case{"'''''", L({S("\u2057"), W("Superscript", S("\u2032"))})},
    Case{"\\sin x", L({S("sin\u2006"), E("x")})},
    Case{"\\sin^2 x", L({S("sin"), W("Superscript", S("2")), E("x")})},
    Case{"x^{\\sin}", L({E("x"), W("Superscript", S("sin"))})},
    Case{"x^{\\operatorname{tr}}", L({E("x"), W("Superscript", S("tr"))})},
    Case{"\\mathop{lim}_x", L({S("lim"), W("Subscript", E("x"))})},
    Case{"\\mathop{lim}_x^y", NONE},
    Case{"\\mathop{lim} x", L({S("lim\u2006"), E("x")})},
    Case{"a\\ ", NONE},
    Case{"\\bmod", NONE},
    Case{"a\\bmod b", L({E("a"), S("\u00A0mod\u2006\u00A0"), E("b")})}));

// \mathbf makes a letter upright, so it gives Strong around a plain Str, without Emph. Nesting is
// not symmetric: \mathit inside \mathbf leaves only Strong, while the reverse keeps both. \mathtt
// wraps each symbol in its own Code and leaves the spacing between them outside. Double-struck
// letters are replaced by their own code points; where an alphabet has no form for a character, as
// with \mathcal and pi, the plain character stays.
INSTANTIATE_TEST_SUITE_P(Styles, Inlines_, ::testing::Values(
    Case{"\\mathbf{x}", L({W("Strong", S("x"))})},
    Case{"\\mathit{2}", L({W("Emph", S("2"))})},
    Case{"\\mathbf{\\mathit{x}}", L({W("Strong", S("x"))})},
    Case{"\\mathit{\\mathbf{x}}", L({W("Emph", W("Strong", S("x")))})},
    Case{"\\mathbfit{x}", L({W("Strong", E("x"))})},
    Case{"\\mathbf{12}", L({W("Strong", S("12"))})},
    Case{"\\mathbf{\\alpha}", L({W("Strong", S("\u03B1"))})},
    Case{"\\mathtt{x-1}", L({C("x"), S("\u2005"), C("\u2212"), S("\u2005"), C("1")})},
    Case{"\\mathtt{\\sin}", L({C("sin"), S("\u2006")})},
    Case{"\\mathbb{x}", L({S("\U0001D569")})},
    Case{"\\mathbb{\\pi}", L({S("\u213C")})},
    Case{"\\mathbb{\\Gamma}", L({S("\u213E")})},
    Case{"\\mathbb{12}", L({S("\U0001D7D9\U0001D7DA")})},
    Case{"\\mathbb{\\sin}", L({S("\U0001D564\U0001D55A\U0001D55F\u2006")})},
    Case{"\\mathcal{\\pi}", L({S("\u03C0")})},
    Case{"\\mathbfcal{A}", L({W("Strong", S("\U0001D4D0"))})},
    Case{"\\mathrm{\\alpha}", L({S("\u03B1")})},
    Case{"\\alpha", L({E("\u03B1")})},
    Case{"\\phantom{x}", NONE}));

// Constructs that need two-dimensional layout, such as fractions, roots and tables, refuse the
// whole formula, as do unknown commands and input that doesn't parse. \not uses a ready-made
// character where there is one, U+2260 for "=", and otherwise appends the combining stroke U+0338.
// An accent needs a single character, though braces around it don't matter: "{x}" works and "xy"
// doesn't. A "." delimiter and a \label write nothing.
INSTANTIATE_TEST_SUITE_P(Nuclei, Inlines_, ::testing::Values(
    Case{"\\left(x\\right)", L({S("("), E("x"), S(")")})},
    Case{"\\left.x\\right|", L({E("x"), S("|")})},
    Case{"\\left(a\\middle|b\\right)", L({S("("), E("a"), S("|"), E("b"), S(")")})},
    Case{"\\lVert x \\rVert", L({S("\u2016"), E("x"), S("\u2016")})},
    Case{"\\left\\lVert x \\right\\rVert", L({S("\u2016"), E("x"), S("\u2016")})},
    Case{"\\pmod{n}", L({S("\u00A0(mod\u2006\u00A0"), E("n"), S(")")})},
    Case{"\\pod{n}", L({S("\u00A0("), E("n"), S(")")})},
    Case{"\\mod n", L({S("\u2000mod\u2006\u00A0"), E("n")})},
    Case{"\\not=", L({S("\u2260")})},
    Case{"\\not\\in", L({S("\u2209")})},
    Case{"\\not x", L({E("x\u0338")})},
    Case{"\\not 3", L({S("3\u0338")})},
    Case{"\\not\\mid", NONE},
    Case{"\\hat{x}", L({E("x\u0302")})},
    Case{"\\hat{\\alpha}", L({E("\u03B1\u0302")})},
    Case{"\\hat{{x}}", L({E("x\u0302")})},
    Case{"\\hat{xy}", NONE},
    Case{"\\hat{\\mathbf{x}}", NONE},
    Case{"\\ddot{x}", NONE},
    Case{"\\text{if}", L({S("if")})},
    Case{"\\textbf{a}", L({W("Strong", S("a"))})},
    Case{"\\texttt{a}", L({C("a")})},
    Case{"\\text{$x$}", L({E("x")})},
    Case{"\\text{a $x$ b}", L({S("a "), E("x"), S(" b")})},
    Case{"\\big(", L({S("(")})},
    Case{"x:=1", L({E("x"), S("\u2004:=\u20041")})},
    Case{"\\label{a}x", L({E("x")})},
    Case{"a~b", L({E("a"), S("\u00A0"), E("b")})},
    Case{"\\quad", L({S("\u200A\u2001")})},
    Case{"x#", NONE},
    Case{"a&b", NONE},
    Case{"x\\#", L({E("x"), S("#")})},
    Case{"\\foo", NONE},
    Case{"\\frac12", NONE},
    Case{"\\sqrt2", NONE},
    Case{"\\binom12", NONE},
    Case{"\\overbrace{x}", NONE},
    Case{"\\overset{a}{=}", NONE},
    Case{"\\xrightarrow{f}", NONE},
    Case{"\\not{x}", NONE},
    Case{"\\begin{matrix}a\\end{matrix}", NONE},
    Case{"\\begin{cases}a\\end{cases}", NONE},
    Case{"\\frac{a", NONE}));

TEST(InlineGlyphs, CharactersAndMarks) {
  using S_ = inl::InlineStyle;
  // The alphabet is passed on every call here, yet "x" stays an ordinary x in the Default, Bold
  // and Upright styles.
  const auto letters = velorin::writers::math::symbols::LetterStyle::DoubleStruck;
  auto one = [&](char32_t c, S_ s) { return json(inl::render_char(c, s, letters).inlines); };
  EXPECT_EQ(one('x', S_::Default), L({E("x")}));
  EXPECT_EQ(one('2', S_::Default), L({S("2")}));
  // Bold returns a bare Str; the Strong seen in the Styles cases is not added at this level.
  EXPECT_EQ(one('x', S_::Bold), L({S("x")}));
  EXPECT_EQ(one('x', S_::Upright), L({S("x")}));
  EXPECT_EQ(one('*', S_::Default), L({S("*")}));
  EXPECT_EQ(inl::render_char('|', S_::Default, letters).cls, inl::Class::Open);
  // The integral is an ordinary symbol and the sum takes limits, which agrees with the Scripts
  // cases: the integral may carry two scripts inline, the sum may not.
  EXPECT_EQ(inl::render_char(0x222B, S_::Default, letters).cls, inl::Class::Ord);
  EXPECT_TRUE(inl::render_char(0x2211, S_::Default, letters).takes_limits);

  Inlines emph;
  emph.push_back(inl::italic("x"));
  // The mark goes inside the Emph, onto its text, not after it as a separate Str.
  auto marked = inl::append_combining(emph, "\u0302");
  ASSERT_TRUE(marked);
  EXPECT_EQ(json(*marked), L({E("x\u0302")}));
  emph.push_back(Inline::str("y"));
  // With two inlines there is no single character to carry the mark, so the call refuses.
  EXPECT_FALSE(inl::append_combining(emph, "\u0302"));

  Inlines merged;
  // "a" joins "b\", and the backslash then closes that Str, so "c" and "d" start a new one.
  for (const char* t : {"a", "b\\", "c", "d"}) merged.push_back(Inline::str(t));
  EXPECT_EQ(json(inl::merge_adjacent_str(merged)), L({S("ab\\\\"), S("cd")}));
}

TEST(InlineDepth, DeepestTreesRender) {
  // Script chains inside groups: about 2,000 levels, the deepest the parser
  // builds, rendered on a 256 KiB stack.
  struct Work {
    std::string deep = "x";
    // Both flags start opposite to the value expected below, so a callback that never ran would
    // fail the test.
    bool inlines = false;
    bool mathml = true;
  } work;
  // Each pass puts the formula so far under 62 chained superscripts and a braced one: 31 * 63 =
  // 1,953 levels.
  for (int level = 0; level < 31; ++level) {
    std::string chain = "x";
    for (int i = 0; i < 62; ++i) chain += "^a";
    work.deep = chain + "^{" + work.deep + "}";
  }
  // Parsing is checked first, so that the MathML refusal below can't come from a formula that
  // didn't parse.
  ASSERT_TRUE(velorin::writers::math::parse::parse(work.deep));
  std::exception_ptr failure;
  int err = velorin::core::stack::detail::run_on_thread(
      256 * 1024,
      [](void* p) {
        auto& w = *static_cast<Work*>(p);
        w.inlines = math::to_inlines(w.deep).has_value();
        // Tries both values of the flag; the result is false only if both are refused.
        w.mathml = math::to_mathml(w.deep, false).has_value() || math::to_mathml(w.deep, true).has_value();
      },
      &work, &failure);
  ASSERT_EQ(err, 0);
  ASSERT_FALSE(failure);
  EXPECT_TRUE(work.inlines);
  // Lists nested deeper than the MathML bound are refused whole.
  EXPECT_FALSE(work.mathml);
  std::string shallow = "x";
  for (int i = 0; i < 60; ++i) shallow += "^a";
  auto ml = math::to_mathml(shallow, true);
  ASSERT_TRUE(ml);
  // A chain of 60 is within the bound. The outermost msup must have x as its base and the next
  // msup as its script, so the scripts nest to the right instead of piling up on x.
  EXPECT_EQ(ml->find("<msup><mi>x</mi><mrow><msup><mi>a</mi>"), ml->find("<msup>"));
}

}  // namespace
