// Formulas as MathML: the math element's content, compared as text.
#include <gtest/gtest.h>

#include <string>

#include "writers/math/math.hpp"

namespace {

namespace math = velorin::writers::math;

// What inner returns when to_mathml gives no value, so that a rejected formula shows up as a plain
// text mismatch instead of a read through an empty result.
const std::string NONE = "none";
// Stops inside the display attribute, just after its opening quote: the parenthesis and quote that
// follow belong to the raw string's own delimiter. A user adds block or inline, then the closing
// quote and angle bracket, as inner and WholeElement do.
const std::string HEAD = R"(<math xmlns="http://www.w3.org/1998/Math/MathML" display=")";

// What the math element holds, for inline (display false) or block math.
std::string inner(const std::string& tex, bool display = false) {
  auto r = math::to_mathml(tex, display);
  if (!r) return NONE;
  // The mode is part of the checked prefix, so a writer that ignored the display flag would end as
  // a bad wrapper in one of the two modes.
  const std::string head = HEAD + (display ? "block" : "inline") + "\">";
  // With position 0, rfind can match at the very start and nowhere else, which makes it a prefix
  // test. A failed check returns the whole output behind a marker, so the test's failure message
  // shows what was written in place of the expected wrapper.
  if (r->rfind(head, 0) != 0 || !r->ends_with("</math>")) return "bad wrapper: " + *r;
  // The 7 is the length of the closing math tag checked just above. The head ends in a quote and
  // an angle bracket, a pair the closing tag does not contain, so the two cannot overlap and the
  // subtraction cannot wrap; an empty formula gives a length of 0.
  return r->substr(head.size(), r->size() - head.size() - 7);
}

// One table row: a formula and the exact text expected between the math tags. The unnamed
// namespace keeps this type apart from the Case structs of the other test files, which have
// different members.
struct Case {
  std::string tex;
  std::string expected;
  // Last and with a default, so a row of two strings is an inline case and a third value of true
  // asks for block layout. The struct stays an aggregate, which the braces in the tables rely on.
  bool display = false;
};

// Holds no state; it ties the Case rows to Renders. The four tables below instantiate it, and
// their prefixes must differ. Googletest names a row by its index, so a row put in the middle
// renumbers those after it.
class MathML : public ::testing::TestWithParam<Case> {};

TEST_P(MathML, Renders) {
  // The comparison is exact, so attribute order, empty mrow elements and entity spelling all
  // count. The formula is streamed because Case has no printer of its own and the row index alone
  // would not tell which formula failed.
  EXPECT_EQ(inner(GetParam().tex, GetParam().display), GetParam().expected) << GetParam().tex;
}

// Renders compares what is left after inner has cut the wrapper off, so the wrapper itself is
// pinned here. The first check spells it out in full instead of using HEAD, so a mistaken edit of
// HEAD cannot agree with itself.
TEST(MathMLEntry, WholeElement) {
  EXPECT_EQ(*math::to_mathml("x+1", false),
            R"(<math xmlns="http://www.w3.org/1998/Math/MathML" display="inline"><mrow><mi>x</mi><mo>+</mo><mn>1</mn></mrow></math>)");
  // An empty formula gives an element with nothing in it, not even an mrow. That differs from a
  // formula whose parts draw nothing: \label{a} in the first table leaves an empty mrow.
  EXPECT_EQ(*math::to_mathml("", true), HEAD + "block\"></math>");
  // An unclosed group rejects the whole formula; no partial element is returned for the part
  // already read.
  EXPECT_FALSE(math::to_mathml("\\frac{a", false));
}

// A lone atom stands bare, several get an mrow. In block mode \sum, \lim and a literal U+2211 take
// scripts as limits, while inline \sum sets them at the side; \limits and \nolimits override this,
// and \sin and \bigsqcap keep side scripts even in block mode. A second subscript nests: x_a_b is
// x with the subscript a_b. The braces in {x_1}^2 keep its scripts in two elements instead of one
// msubsup. The control character in the last row is dropped; its literal is split because b is a
// hex digit and would join the escape.
INSTANTIATE_TEST_SUITE_P(ListsAndScripts, MathML, ::testing::Values(
    Case{"x", "<mi>x</mi>"},
    Case{"\\label{a}", "<mrow></mrow>"},
    Case{"\\sum_{i=1}^{n}", "<mrow><munderover><mo>\u2211</mo><mrow><mi>i</mi><mo>=</mo><mn>1</mn></mrow><mi>n</mi></munderover><mrow></mrow></mrow>", true},
    Case{"\\sum_{i=1}^{n}", "<mrow><msubsup><mo>\u2211</mo><mrow><mi>i</mi><mo>=</mo><mn>1</mn></mrow><mi>n</mi></msubsup><mrow></mrow></mrow>"},
    Case{"\\sum\\limits_{i}", "<mrow><munder><mo>\u2211</mo><mi>i</mi></munder><mrow></mrow></mrow>"},
    Case{"\\sum\\nolimits_{i}", "<mrow><msub><mo>\u2211</mo><mi>i</mi></msub><mrow></mrow></mrow>", true},
    Case{"\\lim_{x}", "<mrow><munder><mi>lim</mi><mi>x</mi></munder><mrow></mrow></mrow>", true},
    Case{"\\sin_{x}", "<msub><mi>sin</mi><mi>x</mi></msub>", true},
    Case{"\\bigsqcap_{i}", "<msub><mo>\u2A05</mo><mi>i</mi></msub>", true},
    Case{"\u2211^{i}", "<mover><mi>\u2211</mi><mi>i</mi></mover>", true},
    Case{"x_{}", "<msub><mi>x</mi><mrow></mrow></msub>"},
    Case{"x_a_b", "<msub><mi>x</mi><mrow><msub><mi>a</mi><mi>b</mi></msub></mrow></msub>"},
    Case{"{x_1}^2", "<msup><msub><mi>x</mi><mn>1</mn></msub><mn>2</mn></msup>"},
    Case{"a<b\\&>", "<mrow><mi>a</mi><mo>&lt;</mo><mi>b</mi><mtext class=\"delimiter\">&amp;</mtext><mo>&gt;</mo><mrow></mrow></mrow>"},
    Case{"\\text{a\x01" "b}", "<mtext mathvariant=\"normal\">ab</mtext>"}));

// An unknown command such as \foo becomes an identifier with its name, not a failure. Primes are
// gathered into one operator: three give the single character U+2034, five give U+2032 five times.
// The space widths are eighteenths of an em, so 3/18 is 0.167 and 4/18 is 0.222. \hat and \widehat
// share a character and differ in stretchy alone, whereas \bar and \overline differ in both. Marks
// below the base use munder, those above it mover, with the base first in either case.
INSTANTIATE_TEST_SUITE_P(Tokens, MathML, ::testing::Values(
    Case{"\\,", "<mspace width=\"0.167em\"></mspace>"},
    Case{"\\quad", "<mspace width=\"1em\"></mspace>"},
    Case{"\\ ", "<mspace width=\"0.222em\"></mspace>"},
    Case{"\\alpha\\infty\\le\\sum\\sin\\foo",
         "<mrow><mi>\u03B1</mi><mi>\u221E</mi><mo>\u2264</mo><mo>\u2211</mo><mi>sin</mi><mi>foo</mi></mrow>"},
    Case{"x7\u00E9-|!.", "<mrow><mi>x</mi><mn>7</mn><mi>\u00E9</mi><mo>\u2212</mo><mrow></mrow><mo lspace=\"0\" rspace=\"0\">\u2223</mo><mi>!</mi><mi>.</mi></mrow>"},
    Case{"x'''", "<msup><mi>x</mi><mo>\u2034</mo></msup>"},
    Case{"x'''''", "<msup><mi>x</mi><mo>\u2032\u2032\u2032\u2032\u2032</mo></msup>"},
    Case{"a:=b", "<mrow><mi>a</mi><mo>:</mo><mo>=</mo><mi>b</mi></mrow>"},
    Case{"\\hat{x}", "<mover><mi>x</mi><mo accent=\"true\" stretchy=\"false\">\u02C6</mo></mover>"},
    Case{"\\widehat{x}", "<mover><mi>x</mi><mo accent=\"true\" stretchy=\"true\">\u02C6</mo></mover>"},
    Case{"\\dot{x}", "<mover><mi>x</mi><mo accent=\"true\" stretchy=\"false\">\u02D9</mo></mover>"},
    Case{"\\bar{x}\\overline{y}",
         "<mrow><mover><mi>x</mi><mo accent=\"true\" stretchy=\"false\">\u203E</mo></mover>"
         "<mover><mi>y</mi><mo accent=\"true\" stretchy=\"true\">\u00AF</mo></mover></mrow>"},
    Case{"\\underline{x}", "<munder><mi>x</mi><mo accent=\"true\" stretchy=\"true\">\u203E</mo></munder>"},
    Case{"\\underleftarrow{x}", "<munder><mi>x</mi><mo accent=\"true\" stretchy=\"true\">\u2190</mo></munder>"},
    Case{"\\underrightarrow{x}", "<munder><mi>x</mi><mo accent=\"true\" stretchy=\"true\">\u2192</mo></munder>"},
    Case{"\\overleftrightarrow{x}", "<mover><mi>x</mi><mo accent=\"true\" stretchy=\"true\">\u2194</mo></mover>"},
    Case{"\\ddddot{x}", "<mover><mi>x</mi><mo accent=\"true\" stretchy=\"false\">\u20DC</mo></mover>"}));

// For math letters and digits, a style other than upright sets mathvariant and also moves the
// character into Unicode's mathematical alphabets: bold x is U+1D41A + 23 = U+1D431, counting a as
// 0. Some letters sit elsewhere, such as italic h at U+210E. Italic 2, bold 3.5 and the + in x+1
// stay plain, without the attribute. The innermost style wins, as \mathrm within \mathbf shows.
// mroot takes the base before the index, the reverse of \sqrt[3]{x}. Math inside \text is set
// inline, so its \sum has side scripts even in the block row.
INSTANTIATE_TEST_SUITE_P(Styles, MathML, ::testing::Values(
    Case{"\\mathbb{R}", "<mi mathvariant=\"double-struck\">\u211D</mi>"},
    Case{"\\mathbf{x}", "<mi mathvariant=\"bold\">\U0001D431</mi>"},
    Case{"\\bm{x}", "<mi mathvariant=\"bold-italic\">\U0001D499</mi>"},
    Case{"\\mathbfup{\\alpha}", "<mi mathvariant=\"bold\">\U0001D6C2</mi>"},
    Case{"\\boldsymbol{\\alpha}", "<mi mathvariant=\"bold-italic\">\U0001D736</mi>"},
    Case{"\\mathbf{2}", "<mn mathvariant=\"bold\">\U0001D7D0</mn>"},
    Case{"\\mathbf{\\alpha}", "<mi mathvariant=\"bold\">\U0001D6C2</mi>"},
    Case{"\\mathbf{3.5}", "<mn>3.5</mn>"},
    Case{"\\mathit{h}", "<mi mathvariant=\"italic\">\u210E</mi>"},
    Case{"\\mathit{2}", "<mn>2</mn>"},
    Case{"\\mathrm{x}", "<mi mathvariant=\"normal\">x</mi>"},
    Case{"\\mathsf{a1}", "<mrow><mi mathvariant=\"sans-serif\">\U0001D5BA</mi><mn mathvariant=\"sans-serif\">\U0001D7E3</mn></mrow>"},
    Case{"\\mathtt{\\sin}", "<mi mathvariant=\"monospace\">\U0001D69C\U0001D692\U0001D697</mi>"},
    Case{"\\mathbf{\\mathrm{x}}", "<mi mathvariant=\"normal\">x</mi>"},
    Case{"\\mathbf{x+1}", "<mrow><mi mathvariant=\"bold\">\U0001D431</mi><mo>+</mo><mn mathvariant=\"bold\">\U0001D7CF</mn></mrow>"},
    Case{"\\boldsymbol{x}", "<mi mathvariant=\"bold-italic\">\U0001D499</mi>"},
    Case{"\\boxed{x}", "<menclose notation=\"box\"><mi>x</mi></menclose>"},
    Case{"\\xcancel{x}", "<menclose notation=\"updiagonalstrike downdiagonalstrike\"><mi>x</mi></menclose>"},
    Case{"\\frac{a}{b}", "<mfrac><mi>a</mi><mi>b</mi></mfrac>"},
    Case{"\\tfrac{a}{b}", "<mfrac><mi>a</mi><mi>b</mi></mfrac>"},
    Case{"\\sqrt{x}", "<msqrt><mi>x</mi></msqrt>"},
    Case{"\\sqrt[3]{x}", "<mroot><mi>x</mi><mn>3</mn></mroot>"},
    // Spaces at the ends of text are no-break spaces, which MathML's readers keep.
    Case{"\\text{a $x$ b}", "<mrow><mtext mathvariant=\"normal\">a\u00A0</mtext><mi>x</mi><mtext "
                             "mathvariant=\"normal\">\u00A0b</mtext></mrow>"},
    Case{"\\textit{a}", "<mtext mathvariant=\"italic\">a</mtext>"},
    Case{"\\text{}", "<mtext mathvariant=\"normal\"></mtext>"},
    Case{"\\text{$\\sum_a^b$}", "<mrow><msubsup><mo>\u2211</mo><mi>a</mi><mi>b</mi></msubsup><mrow></mrow></mrow>", true}));

// A missing fence opposite a real one is written as an empty mo, but two missing ones leave a
// plain mrow. Padding takes the aligned table from 3 cells to 4; the nine-column matrix would go
// from 12 to 36, past double, so its rows stay short. Columns beyond the array specification are
// centred. The empty mrow opening the second aligned cell keeps = from coming first, where MathML
// would take it as a prefix operator. \not has a ready character for =, appends U+0338 to x, 3 or
// (, and becomes an accent over a group.
INSTANTIATE_TEST_SUITE_P(Builders, MathML, ::testing::Values(
    Case{"\\left( x \\right.", "<mrow><mo fence=\"true\" stretchy=\"true\" form=\"prefix\">(</mo><mi>x</mi><mo fence=\"true\" stretchy=\"true\" form=\"postfix\"></mo></mrow>"},
    Case{"\\left. x \\right.", "<mrow><mi>x</mi></mrow>"},
    Case{"\\left\\langle x \\right\\rangle",
         "<mrow><mo fence=\"true\" stretchy=\"true\" form=\"prefix\">\u27E8</mo><mi>x</mi><mo fence=\"true\" stretchy=\"true\" form=\"postfix\">\u27E9</mo></mrow>"},
    Case{"\\left\\| x \\right\\|",
         "<mrow><mo fence=\"true\" stretchy=\"true\" form=\"prefix\">\u2016</mo><mi>x</mi><mo fence=\"true\" stretchy=\"true\" form=\"postfix\">\u2016</mo></mrow>"},
    Case{"\\left( a \\middle| b \\right.",
         "<mrow><mo fence=\"true\" stretchy=\"true\" form=\"prefix\">(</mo><mi>a</mi><mo stretchy=\"true\">\u2223</mo><mi>b</mi>"
         "<mo fence=\"true\" stretchy=\"true\" form=\"postfix\"></mo></mrow>"},
    Case{"\\binom{n}{k}",
         "<mrow><mo fence=\"true\" stretchy=\"true\" form=\"prefix\">(</mo><mfrac linethickness=\"0\"><mi>n</mi><mi>k</mi></mfrac>"
         "<mo fence=\"true\" stretchy=\"true\" form=\"postfix\">)</mo></mrow>"},
    Case{"n \\brack k",
         "<mrow><mo fence=\"true\" stretchy=\"true\" form=\"prefix\">[</mo><mfrac linethickness=\"0\"><mi>n</mi><mi>k</mi></mfrac>"
         "<mo fence=\"true\" stretchy=\"true\" form=\"postfix\">]</mo></mrow>"},
    Case{"\\begin{pmatrix} a+b \\\\ c \\end{pmatrix}",
         "<mrow><mo fence=\"true\" stretchy=\"true\" form=\"prefix\">(</mo><mtable>"
         "<mtr><mtd columnalign=\"center\" style=\"text-align: center\"><mi>a</mi><mo>+</mo><mi>b</mi></mtd></mtr>"
         "<mtr><mtd columnalign=\"center\" style=\"text-align: center\"><mi>c</mi></mtd></mtr>"
         "</mtable><mo fence=\"true\" stretchy=\"true\" form=\"postfix\">)</mo></mrow>"},
    Case{"\\begin{Vmatrix} \\end{Vmatrix}",
         "<mrow><mo fence=\"true\" stretchy=\"true\" form=\"prefix\">\u2016</mo><mtable><mtr><mtd columnalign=\"center\" "
         "style=\"text-align: center\"></mtd></mtr></mtable><mo fence=\"true\" stretchy=\"true\" form=\"postfix\">\u2016</mo></mrow>"},
    Case{"\\begin{aligned} a &= b \\\\ c \\end{aligned}",
         "<mtable><mtr><mtd columnalign=\"right\" style=\"text-align: right; padding-right: 0\"><mi>a</mi></mtd>"
         "<mtd columnalign=\"left\" style=\"text-align: left; padding-left: 0\"><mrow></mrow><mo>=</mo><mi>b</mi></mtd></mtr>"
         // A short row gets empty cells: LibreOffice lays cells out as if rows were as long as the first.
         "<mtr><mtd columnalign=\"right\" style=\"text-align: right; padding-right: 0\"><mi>c</mi></mtd>"
         "<mtd columnalign=\"left\" style=\"text-align: left; padding-left: 0\"></mtd></mtr></mtable>"},
    // Unless that would more than double the table.
    Case{"\\begin{matrix} a & b & c & d & e & f & g & h & i \\\\ x \\\\ y \\\\ z \\end{matrix}",
         "<mtable><mtr>"
         "<mtd columnalign=\"center\" style=\"text-align: center\"><mi>a</mi></mtd>"
         "<mtd columnalign=\"center\" style=\"text-align: center\"><mi>b</mi></mtd>"
         "<mtd columnalign=\"center\" style=\"text-align: center\"><mi>c</mi></mtd>"
         "<mtd columnalign=\"center\" style=\"text-align: center\"><mi>d</mi></mtd>"
         "<mtd columnalign=\"center\" style=\"text-align: center\"><mi>e</mi></mtd>"
         "<mtd columnalign=\"center\" style=\"text-align: center\"><mi>f</mi></mtd>"
         "<mtd columnalign=\"center\" style=\"text-align: center\"><mi>g</mi></mtd>"
         "<mtd columnalign=\"center\" style=\"text-align: center\"><mi>h</mi></mtd>"
         "<mtd columnalign=\"center\" style=\"text-align: center\"><mi>i</mi></mtd>"
         "</mtr>"
         "<mtr><mtd columnalign=\"center\" style=\"text-align: center\"><mi>x</mi></mtd></mtr>"
         "<mtr><mtd columnalign=\"center\" style=\"text-align: center\"><mi>y</mi></mtd></mtr>"
         "<mtr><mtd columnalign=\"center\" style=\"text-align: center\"><mi>z</mi></mtd></mtr></mtable>"},
    Case{"\\begin{aligned} a \\end{aligned}",
         "<mtable><mtr><mtd columnalign=\"right\" style=\"text-align: right\"><mi>a</mi></mtd></mtr></mtable>"},
    Case{"\\begin{array}{lc} a & b & c \\end{array}",
         "<mtable><mtr><mtd columnalign=\"left\" style=\"text-align: left\"><mi>a</mi></mtd>"
         "<mtd columnalign=\"center\" style=\"text-align: center\"><mi>b</mi></mtd>"
         "<mtd columnalign=\"center\" style=\"text-align: center\"><mi>c</mi></mtd></mtr></mtable>"},
    Case{"\\begin{cases} a \\end{cases}",
         "<mrow><mo fence=\"true\" stretchy=\"true\" form=\"prefix\">{</mo><mtable><mtr><mtd columnalign=\"left\" "
         "style=\"text-align: left\"><mi>a</mi></mtd></mtr></mtable>"
         "<mo fence=\"true\" stretchy=\"true\" form=\"postfix\"></mo></mrow>"},
    Case{"\\sum_{\\substack{i<n}}",
         "<mrow><msub><mo>\u2211</mo><mtable><mtr><mtd columnalign=\"center\" style=\"text-align: center\">"
         "<mrow><mi>i</mi><mo>&lt;</mo><mi>n</mi></mrow></mtd></mtr></mtable></msub><mrow></mrow></mrow>"},
    Case{"\\big(", "<mtext class=\"delimiter\" minsize=\"120%\" maxsize=\"120%\">(</mtext>"},
    Case{"\\Bigg|", "<mrow><mrow></mrow><mo minsize=\"300%\" maxsize=\"300%\" lspace=\"0\" rspace=\"0\">\u2223</mo><mrow></mrow></mrow>"},
    Case{"\\Biggl|", "<mrow><mrow></mrow><mo minsize=\"300%\" maxsize=\"300%\" lspace=\"0\" rspace=\"0\" form=\"prefix\">\u2223</mo><mrow></mrow></mrow>"},
    Case{"\\bigr\\|", "<mrow><mrow></mrow><mo minsize=\"120%\" maxsize=\"120%\" form=\"postfix\">\u2016</mo><mrow></mrow></mrow>"},
    Case{"\\big.", "<mi minsize=\"120%\" maxsize=\"120%\" stretchy=\"true\">.</mi>"},
    Case{"\\bigl\\langle", "<mtext class=\"delimiter\" minsize=\"120%\" maxsize=\"120%\" form=\"prefix\">\u27E8</mtext>"},
    Case{"\\overbrace{a+b}^{n}_{k}",
         "<msub><mover><mrow><mover><mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow><mo accent=\"true\">\u23DE</mo></mover>"
         "</mrow><mi>n</mi></mover><mi>k</mi></msub>"},
    Case{"\\underbrace{x}_{k}",
         "<munder><mrow><munder><mi>x</mi><mo accent=\"true\">\u23DF</mo></munder></mrow><mi>k</mi></munder>", true},
    Case{"\\underbrace{x}^{k}", "<msup><munder><mi>x</mi><mo accent=\"true\">\u23DF</mo></munder><mi>k</mi></msup>", true},
    Case{"\\overset{a}{=}", "<mover><mrow><mrow></mrow><mo>=</mo><mrow></mrow></mrow><mi>a</mi></mover>"},
    Case{"\\overset{=}{ab}", "<mover><mrow><mi>a</mi><mi>b</mi></mrow><mrow><mrow></mrow><mo>=</mo><mrow></mrow></mrow></mover>"},
    Case{"\\underset{a}{=}", "<munder><mrow><mrow></mrow><mo>=</mo><mrow></mrow></mrow><mi>a</mi></munder>"},
    Case{"\\xrightarrow{f}", "<mover><mrow><mrow></mrow><mo>\u2192</mo><mrow></mrow></mrow><mi>f</mi></mover>"},
    Case{"\\xleftarrow[g]{f}", "<munderover><mrow><mrow></mrow><mo>\u2190</mo><mrow></mrow></mrow><mi>g</mi><mi>f</mi></munderover>"},
    Case{"\\not=", "<mrow><mrow></mrow><mo>\u2260</mo><mrow></mrow></mrow>"},
    Case{"\\not x\\not 3\\not(", "<mrow><mi>x\u0338</mi><mn>3\u0338</mn><mi>(\u0338</mi></mrow>"},
    Case{"\\not{a+b}",
         "<mover accent=\"true\"><mrow><mi>a</mi><mo>+</mo><mi>b</mi></mrow><mo accent=\"true\">\u0338</mo></mover>"},
    Case{"a \\bmod b",
         "<mrow><mi>a</mi><mrow><mspace width=\"0.222em\"></mspace><mrow><mi mathvariant=\"normal\">mod</mi>"
         "<mo>\u2061</mo></mrow><mspace width=\"0.222em\"></mspace></mrow><mi>b</mi></mrow>"},
    Case{"\\pmod{n}",
         "<mrow><mspace width=\"0.222em\"></mspace><mrow><mo fence=\"true\" stretchy=\"true\" form=\"prefix\">(</mo><mrow>"
         "<mi mathvariant=\"normal\">mod</mi><mo>\u2061</mo></mrow><mspace width=\"0.222em\"></mspace><mi>n</mi>"
         "<mo fence=\"true\" stretchy=\"true\" form=\"postfix\">)</mo></mrow></mrow>"},
    Case{"\\pod{n}",
         "<mrow><mspace width=\"0.222em\"></mspace><mrow><mo fence=\"true\" stretchy=\"true\" form=\"prefix\">(</mo><mi>n</mi>"
         "<mo fence=\"true\" stretchy=\"true\" form=\"postfix\">)</mo></mrow></mrow>"},
    Case{"\\mod{n}",
         "<mrow><mrow><mspace width=\"0.444em\"></mspace><mrow><mi mathvariant=\"normal\">mod</mi><mo>\u2061</mo></mrow>"
         "<mspace width=\"0.222em\"></mspace></mrow><mi>n</mi></mrow>"}));

}  // namespace
