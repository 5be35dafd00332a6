// Formulas as Typst math: the text (and label) of to_typst_labeled, the
// symbol maps, and the deepest trees the parser builds.
#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "core/stack.hpp"
#include "writers/math/math.hpp"
#include "writers/math/parse/parse.hpp"
#include "writers/math/typst/lookup.hpp"

namespace {

namespace math = velorin::writers::math;

// Folds the three outcomes of a conversion into one string, so a table row needs a single expected
// value: "none" when the formula gives no result, the bare text when it carries no label, and the
// text, " @" and the label otherwise. `\label{eq1} E` yields the text " E" and the label "<eq1>",
// hence " E @<eq1>".
std::string typst(const std::string& tex, bool display = false) {
  auto r = math::to_typst_labeled(tex, display);
  if (!r) return "none";
  return r->second ? r->first + " @" + *r->second : r->first;
}

// One row of the table. `display` comes last and defaults to false, so only rows that test display
// style have to spell it out.
struct Case {
  std::string tex;
  std::string expected;
  bool display = false;
};

// Needs no body: it only binds the parameter type that TEST_P and the table below share.
class TypstCases : public ::testing::TestWithParam<Case> {};

// Streams the TeX source on failure, because the generated test names carry only the row's index.
TEST_P(TypstCases, Renders) { EXPECT_EQ(typst(GetParam().tex, GetParam().display), GetParam().expected) << GetParam().tex; }

// Many expectations follow from how Typst reads its input. Adjacent letters would form one name,
// so `mc^2` must become `m c^2`. A number is a single token, so `x^{10}` needs no parentheses
// while `x_{i+1}` does. Plain parentheses are escaped to keep them from acting as a call or a
// growing pair. Rows that repeat the same TeX with `true` show where display style changes the
// result: a primed sum is `sum'` inline but `sum^(')` in display.
INSTANTIATE_TEST_SUITE_P(
    Table, TypstCases,
    ::testing::Values(
        Case{"", ""},
        // Scripts, primes and spacing between atoms.
        Case{"x^2", "x^2"}, Case{"x_{i+1}", "x_(i + 1)"}, Case{"x^{10}", "x^10"}, Case{"x^{1.5}", "x^1.5"},
        Case{"x^{-1}", "x^(- 1)"}, Case{"x^+", "x^(+)"}, Case{"x_{}", "x_()"}, Case{"f'(x)", "f'\\(x\\)"},
        Case{"a+b", "a + b"}, Case{"mc^2", "m c^2"}, Case{"\\alpha_1", "alpha_1"}, Case{"x^{\\prime}", "x'"},
        Case{"x''", "x''"}, Case{"f'_1", "f'_1"}, Case{"{}_1", "zws_1"}, Case{"_1", "\"\"_1"},
        Case{"\\sum_{i=1}^n i", "sum_(i = 1)^n i"}, Case{"\\sum_{i=1}^n i", "sum_(i = 1)^n i", true},
        Case{"\\sum^{\\prime} x", "sum' x"}, Case{"\\sum^{\\prime} x", "sum^(') x", true},
        // Labels.
        Case{"\\label{eq1} E", " E @<eq1>"}, Case{"\\label{a b} x", " x @#label(\"a b\")"},
        Case{"\\begin{matrix} \\label{m} a \\end{matrix}", "mat(delim: #none,  a) @<m>"},
        // Symbols and characters.
        Case{"\\bmod", "none"}, Case{"a \\bmod b", "a med mod med b"}, Case{"\\foo", "none"},
        Case{"a \\# b", "a\\#b"}, Case{"a # b", "none"}, Case{"\u2264", "lt.eq"}, Case{"\u211D", "RR"},
        Case{"*", "*"}, Case{"\u03B1", "alpha"}, Case{"~", "med"}, Case{"(", "\\("},
        Case{"\\leq \\le \\leqslant", "lt.eq lt.eq lt.eq"}, Case{"\\neq \\ne \\to", "eq.not eq.not arrow.r"},
        Case{"\\epsilon \\varepsilon \\phi \\varphi", "epsilon.alt epsilon phi.alt phi"},
        Case{"\\upepsilon \\upphi \\varrho", "epsilon phi.alt \U0001D71A"},
        Case{"\\setminus \\backslash", "\\\\without"}, Case{"\\{ \\$ \\| \\lbrack \\prime", "\\{\\$class(\"normal\", bar.v.double)\\['"},
        Case{"\\sin \\Pr \\alpha", "sin Pr alpha"}, Case{"a\\,b", "a thin b"},
        Case{"a\\!b", "a #h(-0.167em) b"},
        // Structures.
        Case{"\\left( f(x) \\right)", "(f \\( x \\))"}, Case{"\\hat{x}", "hat(x)"},
        Case{"\\hat{xy}", "accent(x y, \u0302)"}, Case{"\\overline{ab}", "overline(a b)"},
        Case{"\\sqrt[3]{x}", "root(3, x)"}, Case{"\\binom{n}{k}", "binom(n, k)"}, Case{"\\not{a}", "accent(a, \u0338)"},
        Case{"\\frac12", "1 / 2"}, Case{"\\frac{a+b}{2}", "frac(a + b, 2)"}, Case{"\\frac{x^2}{y}", "x^2 / y"},
        Case{"\\frac{}{}", "frac(\"\", \"\")"}, Case{"\\sqrt{}", "sqrt(\"\")"}, Case{"\\mathbf{}", "upright(bold(\"\"))"},
        Case{"\\begin{pmatrix} 1 \\\\ 2 \\end{pmatrix}", "vec(1, 2)"},
        Case{"\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}", "mat(delim: \"(\", a, b; c, d)"},
        Case{"\\begin{vmatrix} a & b \\end{vmatrix}", "mat(delim: \"|\", a, b)"},
        Case{"\\begin{Vmatrix} a & b \\end{Vmatrix}", "mat(delim: \"\u2016\", a, b)"},
        Case{"\\left\\| \\begin{matrix} a & b \\end{matrix} \\right\\|", "mat(delim: \"\u2016\", a, b)"},
        Case{"\\begin{bmatrix} & a \\\\ b & \\end{bmatrix}", "mat(delim: \"[\", #none, a; b, )"},
        Case{"\\begin{pmatrix}\\end{pmatrix}", "vec(#none)"},
        Case{"\\begin{bmatrix}\\end{bmatrix}", "mat(delim: \"[\", #none)"},
        Case{"\\begin{cases} a & x>0 \\\\ b & x<0 \\end{cases}", "cases(delim: \"{\", a & x > 0, b & x < 0)"},
        Case{"\\begin{cases} a \\\\ b \\end{cases}", "cases(delim: \"{\", a, b)"},
        Case{"\\begin{aligned} a &= b \\\\ c &= d \\end{aligned}", "a & = b\\\nc & = d"},
        Case{"\\begin{cases} a \\\\ b \\end{cases} + c", "cases(delim: \"{\", a, b) + c"},
        // A table anywhere but the formula's own list is a matrix: lines would split what holds it.
        Case{"\\begin{matrix} \\begin{array}{r} a \\\\ b \\end{array} \\end{matrix}",
             "mat(delim: #none, mat(delim: #none, a&; b&))"},
        Case{"\\frac{\\begin{aligned} a &= b \\end{aligned}}{2}", "mat(delim: #none, a&= b) / 2"},
        // A stack of script lines stays lines: Typst sets them tight under the operator.
        Case{"\\sum_{\\substack{a \\\\ b}} x", "sum_(a\\\nb) x"},
        Case{"\\left| x \\right|", "lr(|x|)"}, Case{"\\left\\Vert x \\right\\Vert", "lr(bar.v.double x bar.v.double)"},
        Case{"\\left( x \\right]", "lr((x])"}, Case{"\\left. x \\right|", "lr(x\\|)"}, Case{"\\left( x \\right.", "lr(\\(x)"},
        // Only the real fences grow: a brace or bar of the body is kept at text size.
        Case{"\\left. \\{ a \\right|", "lr(zws \\{ a\\|)"}, Case{"\\left( a \\} \\right.", "lr(\\(a \\} zws)"},
        Case{"\\left. -a \\right|", "lr(- a\\|)"},
        Case{"\\left\\langle x \\right\\rangle", "\u27E8x\u27E9"},
        Case{"\\left( \\begin{matrix} a \\end{matrix} \\right)", "vec(a)"},
        Case{"\\left( a \\middle( b \\right)", "lr((a mid(paren.l) b))"},
        Case{"\\left\\langle a \\middle| b \\right\\rangle", "\u27E8a mid(bar.v) b\u27E9"},
        Case{"\\left( a \\middle. b \\right)", "(a  b)"},
        Case{"\\underbrace{x+y}_{n}", "underbrace(x + y, n)"}, Case{"\\underbrace{x}^{n}", "underbrace(x)^n"},
        Case{"\\overset{a}{=}", "limits(=)^a"}, Case{"\\overset{=}{ab}", "limits(a b)^(=)"},
        Case{"\\underset{\\cdot}{x}", "limits(x)_dot.op"}, Case{"\\xrightarrow[a]{b}", "arrow.r_a^b"}, Case{"\\xrightarrow{}", "arrow.r^()"},
        Case{"\\pmod{n}", "med\\(mod med n\\)"}, Case{"\\mod n", "#h(0em) mod med n"}, Case{"\\pod{n}", "med\\(n\\)"},
        Case{"\\not=", "eq.not"}, Case{"\\not x", "\"x\u0338\""}, Case{"\\not 1", "1\u0338"}, Case{"\\not\\mid", "none"},
        // Delimiters and phantoms go back into math inside their boxes.
        Case{"\\big(", "#scale(x: 120%, y: 120%)[$\\($]"},
        Case{"\\Big\\langle", "#scale(x: 180%, y: 180%)[$chevron.l$]"},
        Case{"\\big''''''", "#scale(x: 120%, y: 120%)[$''''$]''"},
        Case{"\\phantom{a*b}", "#hide[$a * b$]"},
        // Styles, accents and text.
        Case{"\\mathbf{x}", "upright(bold(x))"}, Case{"\\boldsymbol{\\alpha}", "bold(alpha)"}, Case{"\\mathbb{R}", "bb(R)"},
        Case{"\\mathcal{A}", "cal(A)"}, Case{"\\mathrel{=}", "="}, Case{"\\mathop{sin}", "sin"},
        Case{"\\mathop{foo}", "\"foo\""}, Case{"\\mathop{x}", "x"},
        Case{"\\boxed{x}", "#box(stroke: black, inset: 3pt, [$ x $])"}, Case{"\\xcancel{x}", "cancel(x, cross: #true)"},
        Case{"\\text{if } x", "upright(\"if \") x"}, Case{"\\textbf{}", "bold(\"\")"},
        Case{"\\text{a\\,b}", "upright(\"a\") thin upright(\"b\")"}, Case{"\\operatorname{sin}", "sin"},
        Case{"\\operatorname{Tr}", "\"Tr\""}, Case{"\\text{$x^2$}", "x^2"}, Case{"\\text{a\\hspace{0pt}b}", "none"}));

// The total is 459, so adding or removing a glyph name has to be matched here. Glyphs are looked
// up by code point, commands by name without the backslash.
TEST(TypstSymbols, MapsAreComplete) {
  namespace lookup = math::typst::lookup;
  // The braces are named too: written escaped, they pair with nothing.
  EXPECT_EQ(lookup::glyph_name_count(), 381u + 52u + 26u);
  EXPECT_EQ(*lookup::glyph_name(U'{'), "\\{");
  // U+1D538 is the double-struck capital A, which Typst spells with a doubled letter, as it does
  // `RR` for U+211D.
  EXPECT_EQ(*lookup::glyph_name(0x1D538), "AA");
  EXPECT_FALSE(lookup::command_str("foo"));
  EXPECT_EQ(*lookup::command_str("medspace"), "space.med");
}

// The input is built and parsed on the test's own thread. Only the two conversions run on the
// small stack, and they report back through `work`, which lives in this frame, so the results may
// be read only once the call has finished.
TEST(TypstDepth, DeepestTreesRender) {
  // Script chains inside groups: about 2,000 levels, the deepest the parser
  // builds, on a 256 KiB stack. Typst has no depth cut; Office Math gives
  // nothing past its bound.
  struct Work {
    // Innermost formula at first; each pass of the loop below wraps it once more.
    std::string deep = "x";
    // Both flags start as the opposite of what is expected at the end, so a callback that never
    // ran could not pass the test.
    bool typst = false;
    bool omml = true;
  } work;
  // Each pass puts the previous formula in braces as the last script of a new chain: 62 plain
  // scripts plus the braced one make 63, and 31 passes give 31 * 63 = 1953 nested scripts.
  for (int level = 0; level < 31; ++level) {
    std::string chain = "x";
    for (int i = 0; i < 62; ++i) chain += "^a";
    work.deep = chain + "^{" + work.deep + "}";
  }
  // The parser has to accept this input first. If it did not, the missing Office Math result would
  // say nothing about that writer's depth bound.
  ASSERT_TRUE(math::parse::parse(work.deep));
  // An exception does not cross from one thread to another by itself, so it gets a slot of its
  // own, checked after the call.
  std::exception_ptr failure;
  int err = velorin::core::stack::detail::run_on_thread(
      256 * 1024,
      [](void* p) {
        // The callback captures nothing, which lets it convert to a plain function pointer; its
        // state arrives through the untyped argument instead.
        auto& w = *static_cast<Work*>(p);
        w.typst = math::to_typst_labeled(w.deep, true).has_value();
        // Inline and display are joined with `||`, so a result from either one sets the flag and
        // the single check below covers both.
        w.omml = math::to_omml(w.deep, false).has_value() || math::to_omml(w.deep, true).has_value();
      },
      &work, &failure);
  // These two checks come before the flags and stop the test, since after a failed start or an
  // exception the flags may still hold their initial values.
  ASSERT_EQ(err, 0);
  ASSERT_FALSE(failure);
  EXPECT_TRUE(work.typst);
  EXPECT_FALSE(work.omml);
  // The counterpart to the refusal above: 60 scripts of the same shape do convert, so it is the
  // depth and not the chained syntax that Office Math turns down.
  std::string shallow = "x";
  for (int i = 0; i < 60; ++i) shallow += "^a";
  EXPECT_TRUE(math::to_omml(shallow, true));
}

}  // namespace
