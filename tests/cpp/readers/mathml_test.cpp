// MathML to TeX over both trees, and the token-level functions.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "readers/html/tree.hpp"
#include "readers/mathml/mathml.hpp"
#include "readers/xml/xml.hpp"

namespace mm = velorin::readers::mathml;
namespace xml = velorin::readers::xml;
namespace html = velorin::readers::html;

namespace {

// The string "none" stands for input the XML parser gives no tree for, so a parse failure shows up
// as a plain mismatch in the calling test instead of a dereference of an empty result.
std::string tex(std::string_view math) {
  auto root = xml::parse(math, 3072);
  return root ? mm::to_tex(*root) : "none";
}

// The children of the first top-level HTML element, rendered as a row.
std::string html_tex(std::string_view fragment) {
  // The tree keeps views into its input, so `fragment` has to outlive `nodes`. Rendering finishes
  // before the return, and the result is a string of its own.
  html::tree::Tree nodes = html::tree::parse(fragment);
  // The first top-level node may be text or may not exist at all. Both give a fixed string that no
  // expectation here uses, so such a fragment fails its test by comparison.
  if (nodes.empty() || !nodes[0].element()) return "no element";
  auto kids = nodes[0].element()->element_children();
  return mm::render_row(kids);
}

// One formula and the exact TeX it must give. The comparison is character by character, so blanks
// and line breaks in `expected` count.
struct Case {
  std::string input;
  std::string expected;
};

// The fixture has no state of its own. It only carries the parameter type for the suite
// instantiated below.
class Formulas : public ::testing::TestWithParam<Case> {};

// Every listed case goes through the XML tree only; the HTML tree has its own test further down.
TEST_P(Formulas, Xml) { EXPECT_EQ(tex(GetParam().input), GetParam().expected); }

// The second row is one cell short on purpose: the expected matrices end it with "0 & ", which
// shows the padding to two columns. It is a std::string so that the cases can join literals around
// it with `+`.
const std::string kTable = "<mtable><mtr><mtd><mn>1</mn></mtd><mtd><mn>0</mn></mtd></mtr>"
                           "<mtr><mtd><mn>0</mn></mtd></mtr></mtable>";

// Some results need working out. With separators ', ;' the blank is dropped and the last mark
// repeats, so four items give "(a,b;c;d)". Scripts of mmultiscripts come in lower, upper pairs: a,
// b, c, d become _{ac}^{bd}, and a missing upper one leaves ^{}. A width of 0.2222em is 0.2222 *
// 18, about 4 mu, written as a backslash and a blank. Matching round fences turn a lone table into
// pmatrix, bars stay as \left and \right around a plain matrix, and the mixed pair "(" and "]"
// stays as ordinary tokens.
INSTANTIATE_TEST_SUITE_P(
    MathML, Formulas,
    ::testing::Values(
        Case{"<math><mi>x</mi><mo>=</mo><mn>2</mn></math>", "x = 2"},
        // CJK angle brackets are angle fences too; fixed sizes stay \big ones.
        Case{"<math><mo stretchy='true' form='prefix'>\u3008</mo><mi>a</mi>"
             "<mo stretchy='true' form='postfix'>\u3009</mo></math>",
             "\\left\\langle a \\right\\rangle"},
        Case{"<math><mo stretchy='true' minsize='180%' maxsize='180%' form='prefix'>(</mo><mi>a</mi>"
             "<mo stretchy='true' minsize='180%' maxsize='180%' form='postfix'>)</mo></math>",
             "\\Bigl(a\\Bigr)"},
        Case{"<m:math xmlns:m='u'><m:mi>x</m:mi><m:mo>=</m:mo><m:mn>2</m:mn></m:math>", "x = 2"},
        Case{"<math><mi>α</mi><mi>x</mi></math>", "\\alpha x"},
        Case{"<math><mi>α</mi><mo>+</mo></math>", "\\alpha +"},
        Case{"<math><msup><mi>x</mi><mn>2</mn></msup></math>", "x^{2}"},
        Case{"<math><msup><mrow><mi>a</mi><mi>b</mi></mrow><mn>2</mn></msup></math>", "{ab}^{2}"},
        Case{"<math><msup/></math>", "{}^{}"},
        Case{"<math><msubsup><mi>x</mi><mi>i</mi><mn>2</mn></msubsup></math>", "x_{i}^{2}"},
        Case{"<math><mfrac><mi>a</mi></mfrac></math>", "\\frac{a}{}"},
        Case{"<math><mroot><mi>x</mi><mn>3</mn></mroot><msqrt><mi>y</mi></msqrt></math>",
             "\\sqrt[3]{x}\\sqrt{y}"},
        Case{"<math><mo>(</mo>" + kTable + "<mo>)</mo></math>",
             "\\begin{pmatrix}\n1 & 0 \\\\\n0 & \n\\end{pmatrix}"},
        Case{"<math><mo>|</mo>" + kTable + "<mo>|</mo></math>",
             "\\left| \\begin{matrix}\n1 & 0 \\\\\n0 & \n\\end{matrix} \\right|"},
        Case{"<math><mo>‖</mo>" + kTable + "<mo>|</mo></math>",
             "\\left\\| \\begin{matrix}\n1 & 0 \\\\\n0 & \n\\end{matrix} \\right|"},
        Case{"<math><mo>(</mo>" + kTable + "<mo>]</mo></math>",
             "(\\begin{matrix}\n1 & 0 \\\\\n0 & \n\\end{matrix}]"},
        Case{"<math><mo>[</mo><mtable/><mo>]</mo></math>", "\\begin{bmatrix}\n\n\\end{bmatrix}"},
        Case{"<math><mtable><mtr><mtd><mn>12</mn></mtd></mtr><mlabeledtr/></mtable></math>",
             "\\begin{matrix}\n{12}\n\\end{matrix}"},
        Case{"<math><mi>a</mi><mspace width='0.2222em'/></math>", "a\\ "},
        Case{"<math><mi>a</mi><mspace/><mi>b</mi></math>", "a b"},
        Case{"<math><mspace/><mi>a</mi><mspace width='1px'/></math>", "a"},
        Case{"<math><mi>a</mi><mspace width='thinmathspace'/><mi>b</mi></math>", "a\\, b"},
        Case{"<math><mmultiscripts><mi>X</mi><mi>a</mi><mi>b</mi><mprescripts/><mi>c</mi><none/>"
             "</mmultiscripts></math>",
             "{}_{c}^{}X_{a}^{b}"},
        Case{"<math><mmultiscripts><mi>X</mi></mmultiscripts></math>", "{}X"},
        Case{"<math><mmultiscripts><mi>X</mi><mi>a</mi><mi>b</mi><mi>c</mi><mi>d</mi></mmultiscripts></math>",
             "{}X_{ac}^{bd}"},
        Case{"<math><mmultiscripts><mi>X</mi><mi>a</mi><mprescripts/><mi>c</mi></mmultiscripts></math>",
             "{}_{c}^{}X_{a}^{}"},
        Case{"<math><mfenced><mi>a</mi><mi>b</mi></mfenced></math>", "(a,b)"},
        Case{"<math><mfenced separators=', ;'><mi>a</mi><mi>b</mi><mi>c</mi><mi>d</mi></mfenced></math>",
             "(a,b;c;d)"},
        Case{"<math><mfenced separators='' open='[' close=''><mi>a</mi><mi>b</mi></mfenced></math>", "[ab"},
        Case{"<math><mfenced/></math>", "()"},
        Case{"<math><menclose notation='updiagonalstrike downdiagonalstrike'><mi>x</mi></menclose></math>",
             "\\xcancel{x}"},
        Case{"<math><menclose notation='box circle'><mi>x</mi></menclose></math>", "\\boxed{x}"},
        Case{"<math><menclose notation='circle'><mi>x</mi></menclose><menclose><mi>y</mi></menclose></math>",
             "xy"},
        Case{"<math><mover><mi>x</mi><mo>^</mo></mover></math>", "\\hat{x}"},
        Case{"<math><mover><mi>x</mi><mrow><mo> </mo><mo>\xCC\x82</mo> </mrow></mover></math>",
             "\\widehat{x}"},
        Case{"<math><mover><mi>x</mi><mo>→</mo></mover></math>", "\\overset{\\rightarrow}{x}"},
        Case{"<math><mover><mi>x</mi></mover></math>", "\\overset{}{x}"},
        Case{"<math><munder><mo>∑</mo><mrow><mi>i</mi><mo>=</mo><mn>1</mn></mrow></munder></math>",
             "\\sum\\limits_{i = 1}"},
        Case{"<math><munder><mi>x</mi><mo>‾</mo></munder></math>", "\\underline{x}"},
        Case{"<math><munderover><mo>∫</mo><mn>0</mn><mn>1</mn></munderover></math>", "\\int\\limits_{0}^{1}"},
        Case{"<math><munderover><mi>x</mi><mn>0</mn><mn>1</mn></munderover></math>",
             "\\overset{1}{\\underset{0}{x}}"},
        Case{"<math><semantics><annotation>x</annotation></semantics></math>", ""},
        Case{"<math><semantics><mrow><mi>a</mi></mrow><annotation>x</annotation></semantics></math>", "a"},
        Case{"<math><mo>\xE2\x81\xA2</mo><mo>\xE2\x81\xA2</mo></math>", ""},
        Case{"<math><mtext>50% a_b</mtext><ms>q</ms><ms lquote='&lt;' rquote='&gt;'>r</ms></math>",
             "\\text{50\\% a\\_b}\\text{“q”}\\text{<r>}"},
        Case{"<math><mi>sin</mi><mi>x</mi><mo>max</mo><mn> 12 </mn></math>", "\\sin x\\max 12"},
        Case{"<math><mrow>loose text</mrow><unknown><mi>u</mi></unknown></math>", "u"}));

// The HTML parser accepts markup that is not well formed, so these cases pin what the renderer
// makes of the trees it builds from stray tags, prefixed names and comments.
TEST(MathML, HtmlTree) {
  // The same formula heads the XML cases with the same result, which ties the two trees together.
  EXPECT_EQ(html_tex("<math><mi>x</mi><mo>=</mo><mn>2</mn></math>"), "x = 2");
  // A stray end tag is an empty element of its name.
  EXPECT_EQ(html_tex("<math><mi>a</mi></msup></math>"), "a{}^{}");
  // The stray end tag becomes an empty "mi", which adds nothing to the row, unlike the empty
  // "msup" above with its two pairs of braces.
  EXPECT_EQ(html_tex("<math></mi><mi>a</mi></math>"), "a");
  // No prefix handling in HTML: "m:mi" is an unknown element, its row.
  EXPECT_EQ(html_tex("<math><m:mi>x</m:mi><mi>y</mi></math>"), "y");
  // The comment node sits beside the "^" inside the operator. It must not count as content, or the
  // over-script would no longer be recognised as an accent.
  EXPECT_EQ(html_tex("<math><mover><mi>x</mi><mo>^<!-- c --></mo></mover></math>"), "\\hat{x}");
}

// Padding costs rows times columns, so a small input could ask for a huge output. Here 3000 short
// rows each lack 2999 cells, almost nine million separators if all were written.
TEST(MathML, TablePaddingIsBounded) {
  // One wide row among many one-cell rows: padding stops at the budget.
  std::string m = "<math><mtable><mtr>";
  // This single row sets the column count to 3000.
  for (int i = 0; i < 3000; ++i) m += "<mtd><mn>1</mn></mtd>";
  m += "</mtr>";
  // Each of these rows has one cell, so each would need 2999 more to be complete.
  for (int i = 0; i < 3000; ++i) m += "<mtr><mtd><mn>2</mn></mtd></mtr>";
  m += "</mtable></math>";
  std::string out = tex(m);
  // Without padding the text is some 27000 bytes, and with full padding it would run to tens of
  // millions. The limit lies between the two, so it leaves room for a change of the budget but not
  // for unbounded padding.
  EXPECT_LT(out.size(), 200000u);
  // Small tables are padded in full.
  EXPECT_EQ(tex("<math><mtable><mtr><mtd/><mtd/><mtd/></mtr><mtr/></mtable></math>"),
            "\\begin{matrix}\n &  &  \\\\\n &  & \n\\end{matrix}");
}

// Three shapes of deep nesting, each aimed at a different cost: stack depth for plain rows,
// repeated tests of the over-script for "mover", and repeated copying for "msqrt". A regression
// shows as a crash or a very long run rather than as a wrong string.
TEST(MathML, DeepNestingFinishes) {
  std::string deep;
  // The rows are left open, and the "</math>" at the end of the page closes them. Rendering must
  // still bring the one "x" up through 100000 levels.
  for (int i = 0; i < 100000; ++i) deep += "<mrow>";
  deep += "<mi>x</mi>";
  // The tree holds views of its input: the pages are kept.
  std::string page = "<math>" + deep + "</math>";
  auto nodes = html::tree::parse(page);
  EXPECT_EQ(mm::render_row(nodes[0].element()->element_children()), "x");
  // Each "mover" tests its over-script, itself a deep nest of "mover".
  std::string over;
  // The empty "mrow" is the base, so the next "mover" becomes the over-script of the one before.
  // If each level walked its whole over-script to test for an accent, 20000 levels would take
  // about 200 million visits.
  for (int i = 0; i < 20000; ++i) over += "<mover><mrow/>";
  std::string page2 = "<math>" + over + "</math>";
  auto tree2 = html::tree::parse(page2);
  std::string out = mm::render_row(tree2[0].element()->element_children());
  // The over-script comes first in \overset, so the nest shows at the very start of the output.
  EXPECT_TRUE(out.starts_with("\\overset{\\overset{"));
  // Wrapping elements copy what they wrap: past a depth bound the text of
  // the rest stands as it is, so the work stays bounded.
  std::string roots;
  // If every level copied its contents, with about 7 bytes of \sqrt{} added per level, 50000
  // levels would move more than eight billion bytes.
  for (int i = 0; i < 50000; ++i) roots += "<msqrt>";
  std::string page3 = "<math>" + roots + "<mi>x</mi>";
  auto tree3 = html::tree::parse(page3);
  std::string sq = mm::render_row(tree3[0].element()->element_children());
  // The outer levels are still rendered in the usual way.
  EXPECT_TRUE(sq.starts_with("\\sqrt{\\sqrt{"));
  // The "x" lies far below the depth bound, yet its text must not be lost. It stands directly in
  // the braces of the innermost rendered root.
  EXPECT_NE(sq.find("{x}"), std::string::npos);
}

// These call the token functions directly, with no tree. Blanks in the results matter, since a few
// operators bring their own and the others leave spacing to join_tokens.
TEST(MathML, Tokens) {
  EXPECT_EQ(mm::render_ident("x"), "x");
  EXPECT_EQ(mm::render_ident("xy"), "xy");
  // "Pr" becomes a command, while "mod" in the next check stays as plain letters.
  EXPECT_EQ(mm::render_ident("Pr"), "\\Pr");
  EXPECT_EQ(mm::render_ident("mod"), "mod");
  // Greek letters are translated one by one. No blank is needed between the two commands, because
  // the second backslash ends the first name.
  EXPECT_EQ(mm::render_ident("αβ"), "\\alpha\\beta");
  EXPECT_EQ(mm::render_ident("Ω"), "\\Omega");
  EXPECT_EQ(mm::render_ident("ϕ"), "\\phi");
  // The Unicode minus turns into the ASCII hyphen with a blank on each side.
  EXPECT_EQ(mm::render_operator("−"), " - ");
  EXPECT_EQ(mm::render_operator("≠"), " \\neq ");
  EXPECT_EQ(mm::render_operator("→"), "\\rightarrow");
  // The empty braces keep the root sign from taking the following token as its argument.
  EXPECT_EQ(mm::render_operator("√"), "\\sqrt{}");
  EXPECT_EQ(mm::render_operator("′"), "'");
  EXPECT_EQ(mm::render_operator("lim"), "\\lim");
  EXPECT_EQ(mm::render_operator("\\"), "\\backslash ");
  EXPECT_EQ(mm::render_operator("<="), "<=");
  EXPECT_EQ(mm::render_operator("{"), "\\{");
  EXPECT_EQ(mm::render_operator("…"), "\\ldots");
  EXPECT_EQ(mm::render_operator("⨆"), "\\bigsqcup");
  // The lookup wants the bare command: the next check fails for "\\sum " because of its trailing
  // blank.
  EXPECT_TRUE(mm::takes_limits("\\bigotimes"));
  EXPECT_FALSE(mm::takes_limits("\\sum "));
  EXPECT_FALSE(mm::takes_limits(" + "));
  // The two overline characters are told apart: this one gives \overline, and the next one gives
  // \bar.
  EXPECT_EQ(mm::accent_command("¯"), "\\overline");
  EXPECT_EQ(mm::accent_command("‾"), "\\bar");
  EXPECT_EQ(mm::accent_command("~"), "\\tilde");
  EXPECT_FALSE(mm::accent_command("+"));
  // Where a strike and a box are both asked for, only the strike is kept.
  EXPECT_EQ(mm::enclose_command("updiagonalstrike box"), "\\cancel");
  EXPECT_EQ(mm::enclose_command("downdiagonalstrike"), "\\bcancel");
  EXPECT_FALSE(mm::enclose_command("roundedbox"));
}

// Widths are whole math units, 18 to the em, and halves round to the even neighbour. What does not
// match the accepted form gives no value rather than zero.
TEST(MathML, Spaces) {
  EXPECT_EQ(mm::space_mu("thinmathspace"), 3);
  EXPECT_EQ(mm::space_mu("negativeveryverythickmathspace"), -7);
  EXPECT_EQ(mm::space_mu("1em"), 18);
  EXPECT_EQ(mm::space_mu("2em"), 36);
  EXPECT_EQ(mm::space_mu("0.5em"), 9);
  EXPECT_EQ(mm::space_mu("0.25em"), 4);  // 4.5, ties to even
  EXPECT_EQ(mm::space_mu(".75em"), 14);  // 13.5
  // -0.1667 * 18 is -3.0006, which rounds to -3, the width that space_command writes as \!.
  EXPECT_EQ(mm::space_mu("-0.1667em"), -3);
  // An exponent is part of the number: 1e1 is 10, and 10 * 18 is 180.
  EXPECT_EQ(mm::space_mu("1e1em"), 180);
  // A product too large for an int is held at the largest int instead of overflowing.
  EXPECT_EQ(mm::space_mu("1e300em"), 2147483647);
  // Each entry breaks one rule: no plus sign, no missing or non-finite number, no other unit, no
  // blank, no capital letters, no unfinished exponent and no number without a unit.
  for (const char* bad : {"+1em", "em", "1px", " 1em", "infem", "nanem", "1EM", "1e em", "1"})
    EXPECT_FALSE(mm::space_mu(bad)) << bad;
  // A width without a short command of its own falls back to \mspace.
  EXPECT_EQ(mm::space_command(9), "\\mspace{9mu}");
  EXPECT_EQ(mm::space_command(-6), "\\mspace{-6mu}");
  // Zero width gives no token at all, not an empty \mspace.
  EXPECT_EQ(mm::space_command(0), "");
  EXPECT_EQ(mm::space_command(-3), "\\!");
  EXPECT_EQ(mm::space_command(36), "\\qquad");
}

TEST(MathML, EscapeJoinBrace) {
  EXPECT_EQ(mm::escape_text("50%"), "50\\%");
  // The blank separates the command from a following letter or digit. Before the comma in a later
  // check none is added, since a comma already ends the command name.
  EXPECT_EQ(mm::escape_text("\\x"), "\\textbackslash x");
  EXPECT_EQ(mm::escape_text("~a"), "\\textasciitilde a");
  EXPECT_EQ(mm::escape_text("^2"), "\\textasciicircum 2");
  EXPECT_EQ(mm::escape_text("\\,"), "\\textbackslash,");
  EXPECT_EQ(mm::escape_text("#{x}&$"), "\\#\\{x\\}\\&\\$");
  // The lambda gives the braced lists a vector type, so each check can write its tokens in place.
  auto join = [](std::vector<std::string> t) { return mm::join_tokens(t); };
  EXPECT_EQ(join({"\\alpha", "x"}), "\\alpha x");
  EXPECT_EQ(join({"\\alpha", "2"}), "\\alpha 2");
  EXPECT_EQ(join({"\\,", "x"}), "\\,x");
  EXPECT_EQ(join({"x", "y"}), "xy");
  EXPECT_EQ(join({"\\alpha", "{x}"}), "\\alpha{x}");
  // An empty token is passed over, and the open command before it still calls for a blank.
  EXPECT_EQ(join({"\\alpha", "", "x"}), "\\alpha x");
  // A lone backslash and the letters after it form one command, so the blank comes only before
  // "c". In the next check "\\al" is complete at its token's end, so "pha" is set apart and then
  // counts as plain letters.
  EXPECT_EQ(join({"\\", "ab", "c"}), "\\ab c");
  EXPECT_EQ(join({"\\al", "pha", "x"}), "\\al phax");
  EXPECT_EQ(join({"a\\b", "c"}), "a\\b c");
  // The measure is characters, not bytes: this letter takes two bytes in UTF-8 and still needs no
  // braces.
  EXPECT_EQ(mm::brace_base("α"), "α");
  EXPECT_EQ(mm::brace_base("\\alpha"), "{\\alpha}");
  // An empty base becomes "{}", so that a script has something to attach to.
  EXPECT_EQ(mm::brace_base(""), "{}");
  EXPECT_EQ(mm::matrix_cell(""), "");
  EXPECT_EQ(mm::matrix_cell("1"), "1");
  // Cells are braced from two characters on, while an empty cell stays empty.
  EXPECT_EQ(mm::matrix_cell("12"), "{12}");
}

// The TeX of a batch of formulas, typeset by pdflatex where it is installed.
TEST(MathML, OutputCompiles) {
  // `command -v` exits with a non-zero status when the shell finds no such program.
  if (std::system("command -v pdflatex >/dev/null 2>&1") != 0) {
    // On a CI machine a missing pdflatex is a failure, so the check cannot drop out unnoticed
    // there. Elsewhere the test is skipped.
    if (std::getenv("CI")) FAIL() << "pdflatex is not installed";
    GTEST_SKIP() << "pdflatex is not installed";
  }
  const char* formulas[] = {
      "<math><mi>x</mi><mo>=</mo><mfrac><mrow><mo>−</mo><mi>b</mi><mo>±</mo><msqrt><msup><mi>b</mi><mn>2</mn>"
      "</msup><mo>−</mo><mn>4</mn><mi>a</mi><mi>c</mi></msqrt></mrow><mrow><mn>2</mn><mi>a</mi></mrow></mfrac></math>",
      "<math><munderover><mo>∑</mo><mrow><mi>i</mi><mo>=</mo><mn>1</mn></mrow><mi>n</mi></munderover>"
      "<msup><mi>i</mi><mn>2</mn></msup><mo>≤</mo><mo>∞</mo></math>",
      "<math><mo>(</mo><mtable><mtr><mtd><mn>1</mn></mtd><mtd><mn>0</mn></mtd></mtr><mtr><mtd><mn>0</mn></mtd>"
      "</mtr></mtable><mo>)</mo><mo>‖</mo><mtable><mtr><mtd><mi>a</mi></mtd></mtr></mtable><mo>|</mo></math>",
      "<math><mmultiscripts><mi>X</mi><mi>a</mi><mi>b</mi><mprescripts/><mi>c</mi><none/></mmultiscripts>"
      "<mover><mi>x</mi><mo>^</mo></mover><mover><mi>y</mi><mo>→</mo></mover><munder><mi>z</mi><mi>k</mi></munder>"
      "</math>",
      "<math><menclose notation='updiagonalstrike'><mi>a</mi></menclose><menclose notation='box'><mi>b</mi>"
      "</menclose><menclose notation='downdiagonalstrike updiagonalstrike'><mi>c</mi></menclose></math>",
      "<math><mtext>50% of a_b {x} \\ ~ ^ #$&amp;</mtext><ms>s</ms><mspace width='0.2222em'/><mi>α</mi>"
      "<mspace width='1em'/><mi>β</mi><mspace width='0.5em'/><mi>sin</mi><mi>θ</mi><mspace width='-0.1667em'/>"
      "</math>",
      "<math><mfenced><mi>a</mi><mi>b</mi></mfenced><mroot><mi>x</mi><mn>3</mn></mroot><mphantom><mi>y</mi>"
      "</mphantom><msubsup><mo>∫</mo><mn>0</mn><mn>1</mn></msubsup><mi>f</mi><mo>∈</mo><mi>A</mi><mo>∖</mo>"
      "<mi>B</mi><mo>{</mo><mo>\\</mo><mo>}</mo></math>",
  };
  namespace fs = std::filesystem;
  // The process id keeps test processes running at the same time out of each other's directory.
  fs::path dir = fs::temp_directory_path() / ("mathml_tex_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  {
    // The inner block ends the stream's life, which flushes and closes the file before pdflatex
    // reads it.
    std::ofstream f(dir / "t.tex");
    f << "\\documentclass{article}\n\\usepackage{amsmath,amssymb,cancel}\n\\begin{document}\n";
    // Each formula is a paragraph of its own in inline math.
    for (const char* m : formulas) f << "$" << tex(m) << "$\n\n";
    f << "\\end{document}\n";
  }
  // Changing directory first keeps the output files of pdflatex in the temporary directory.
  // Nonstop mode keeps it from waiting for input, and halt-on-error makes the first TeX error end
  // the run with a non-zero status.
  std::string cmd = "cd '" + dir.string() +
                    "' && pdflatex -interaction=nonstopmode -halt-on-error t.tex >log.txt 2>&1";
  int rc = std::system(cmd.c_str());
  if (rc != 0) {
    std::ifstream log(dir / "log.txt");
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    // The run stops at the first error, so the useful part of the log is its end. A log of up to
    // 3000 bytes is shown whole.
    ADD_FAILURE() << all.substr(all.size() > 3000 ? all.size() - 3000 : 0);
  }
  // ADD_FAILURE does not return, so the directory is removed after a failed run as well.
  fs::remove_all(dir);
}

}  // namespace

namespace {

// Seeded random well-nested MathML: both trees give the same TeX.
TEST(MathML, RandomMarkupAgreesAcrossTrees) {
  // Containers are opened without regard to what they may hold, so missing, surplus and misplaced
  // children come up often.
  const char* containers[] = {"mrow", "msup", "msub", "msubsup", "mfrac", "mtable", "mtr", "mtd", "mover",
                              "munder", "munderover", "mmultiscripts", "mfenced", "menclose", "semantics",
                              "msqrt", "mroot", "mstyle", "unknown"};
  const char* leaves[] = {"<mi>x</mi>", "<mi>\xCE\xB1</mi>", "<mo>(</mo>", "<mo>)</mo>", "<mo>|</mo>", "<mn>12</mn>",
                          "<mo>^</mo>", "<mo>\xE2\x88\x91</mo>", "<mprescripts/>", "<none/>",
                          "<mspace width='1em'/>", "<mtext>a_b</mtext>", "<annotation>t</annotation>", "<ms>s</ms>",
                          "<mo>\\</mo>", " ", "<mi>sin</mi>"};
  // The seed is fixed, so each run builds the same 2000 documents and a failure can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&] {
    // Unsigned arithmetic wraps at 32 bits, which is the modulus of this generator. Its low bits
    // repeat after short periods, so the shift drops eight of them before callers take remainders.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int round = 0; round < 2000; ++round) {
    std::string doc = "<math>";
    std::vector<const char*> open;
    int n = 1 + static_cast<int>(next() % 40);
    for (int i = 0; i < n; ++i) {
      unsigned r = next() % 3;
      if (r == 0) {
        const char* c = containers[next() % std::size(containers)];
        // Without a notation "menclose" renders as its bare content, so it is given one here to
        // exercise the box command.
        doc += std::string("<") + c + (std::string_view(c) == "menclose" ? " notation='box'>" : ">");
        open.push_back(c);
      } else if (r == 1 && !open.empty()) {
        doc += std::string("</") + open.back() + ">";
        open.pop_back();
      } else {
        doc += leaves[next() % std::size(leaves)];
      }
    }
    // Closing what is still open, innermost first, keeps the document well formed, which the XML
    // parser needs.
    while (!open.empty()) {
      doc += std::string("</") + open.back() + ">";
      open.pop_back();
    }
    doc += "</math>";
    auto nodes = html::tree::parse(doc);
    // This has to stop the test, because the next line indexes the first node.
    ASSERT_EQ(nodes.size(), 1u);
    // The HTML side renders the children of "math" as a row, and the XML side goes through to_tex
    // on the root. The document is printed on a mismatch.
    EXPECT_EQ(mm::render_row(nodes[0].element()->element_children()), tex(doc)) << doc;
  }
}

}  // namespace
