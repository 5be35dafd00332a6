// Formulas as Office Math, compared in a compact form: an element is its
// name without prefix, "=value" for its m:val, its children in parentheses;
// a run is its text, followed by ":" and its properties when it has any
// (x:p for an upright run, x:nor,sty=p for text).
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "writers/math/math.hpp"

namespace {

namespace math = velorin::writers::math;

// Rewrites the XML in two stages. A scan turns tags into nested names with parentheses, then
// replacements shorten the runs, which would otherwise swamp the expected strings. For x_1 the
// scan gives sSub(e(r(t(x))) sub(r(t(1)))), and the run step leaves sSub(e(x) sub(1)). Entities
// are not decoded, so an ampersand still reads &amp; in the tables.
std::string compact(const std::string& xml) {
  // Three alternatives: an opening or empty tag (group 1 the name, 2 the m:val, 3 the ending), a
  // closing tag without groups, and text (group 4). A tag with some other attribute fits none of
  // the tag forms; its characters then come through as text, so it shows up as a mismatch instead
  // of vanishing.
  static const std::regex token(R"re(<m:(\w+)(?: m:val="([^"]*)")?( />|>)|</m:\w+>|([^<]+))re");
  std::string out;
  // True once a sibling has ended at the current level, so the next element is set apart from it.
  // An opening parenthesis clears it, which gives a(b c) and not a( b c).
  bool need_space = false;
  for (auto it = std::sregex_iterator(xml.begin(), xml.end(), token); it != std::sregex_iterator(); ++it) {
    const auto& m = *it;
    if (m[4].matched) {
      // Parentheses in texts stay apart from the element ones until the end.
      for (char c : m[4].str()) out += c == '(' ? '\x01' : c == ')' ? '\x02' : c;
      need_space = true;
    } else if (m[1].matched) {
      if (need_space) out += ' ';
      out += m[1].str();
      if (m[2].matched) out += "=" + m[2].str();
      // An empty tag gets no parentheses, so a childless e prints as a bare e, as in the row for
      // \left( \right), and deg does the same under \sqrt.
      if (m[3].str() == ">") {
        out += '(';
        need_space = false;
      } else {
        need_space = true;
      }
    } else {
      out += ')';
      need_space = true;
    }
  }
  // Runs: r(t(x)) is x; r(rPr(a b) t(x)) is x:a,b.
  static const std::regex plain(R"(r\(t\(([^()]*)\)\))");
  // A run with empty text matches too and leaves nothing but the space before it. That is where
  // the double space and the space at the end in the row with literal braces come from.
  out = std::regex_replace(out, plain, "$1");
  static const std::regex styled(R"(r\(rPr\(([^()]*)\) t\(([^()]*)\)\))");
  // The text moves ahead of its properties, which keep the spaces the scan put between them:
  // r(rPr(nor sty=p) t(if)) becomes if:nor sty=p.
  out = std::regex_replace(out, styled, "$2:$1");
  static const std::regex upright(R"(:sty=p\b)");
  // Shortens sty=p where it is the first property. After lit, nor or scr no colon stands before
  // it, so it stays in full, as in lim:lit sty=p.
  out = std::regex_replace(out, upright, ":p");
  // Has to come last: parentheses restored any earlier would be taken for element ones by the
  // patterns above.
  for (char& c : out) c = c == '\x01' ? '(' : c == '\x02' ? ')' : c;
  return out;
}

// Gives the compact form of the formula without its wrapper, "none" for a formula to_omml rejects,
// or the whole output behind a marker when the wrapper is not as expected.
std::string omml(const std::string& tex, bool display = false) {
  auto r = math::to_omml(tex, display);
  if (!r) return "none";
  const std::string head = display ? "<m:oMathPara><m:oMathParaPr><m:jc m:val=\"center\" /></m:oMathParaPr>" : "";
  // The prefix leaves out the closing bracket so that it fits both a filled oMath and an empty
  // one. Inline it would also fit oMathPara, which the stricter check further down turns away.
  if (r->rfind(head + "<m:oMath", 0) != 0) return "bad wrapper: " + *r;
  std::string inner = r->substr(head.size());
  if (inner == "<m:oMath />") return "";
  if (!inner.starts_with("<m:oMath>") || !inner.ends_with(display ? "</m:oMath></m:oMathPara>" : "</m:oMath>"))
    return "bad wrapper: " + *r;
  // The opening oMath tag has 9 characters and the closing one 10. In display mode the closing
  // oMathPara tag adds 14, which makes 24.
  return compact(inner.substr(9, inner.size() - 9 - (display ? 24 : 10)));
}

// Compares raw XML, because omml removes the wrapper and compact hides prefixes, spacing within
// tags and the way runs are written. Spaces in the source leave no run, and an empty operator name
// still writes one with an empty text.
TEST(OfficeMath, Wrappers) {
  EXPECT_EQ(*math::to_omml("x", false), "<m:oMath><m:r><m:t>x</m:t></m:r></m:oMath>");
  EXPECT_EQ(*math::to_omml("x", true),
            "<m:oMathPara><m:oMathParaPr><m:jc m:val=\"center\" /></m:oMathParaPr>"
            "<m:oMath><m:r><m:t>x</m:t></m:r></m:oMath></m:oMathPara>");
  EXPECT_EQ(*math::to_omml("", false), "<m:oMath />");
  EXPECT_EQ(*math::to_omml("", true),
            "<m:oMathPara><m:oMathParaPr><m:jc m:val=\"center\" /></m:oMathParaPr><m:oMath /></m:oMathPara>");
  EXPECT_EQ(*math::to_omml("a < b", false),
            "<m:oMath><m:r><m:t>a</m:t></m:r><m:r><m:rPr><m:sty m:val=\"p\" /></m:rPr><m:t>&lt;</m:t></m:r>"
            "<m:r><m:t>b</m:t></m:r></m:oMath>");
  EXPECT_NE(math::to_omml("a \\& b", false)->find("<m:t>&amp;</m:t>"), std::string::npos);
  // Text commands: a run per piece, never merged.
  EXPECT_EQ(*math::to_omml("\\operatorname{}", false),
            "<m:oMath><m:r><m:rPr><m:sty m:val=\"p\" /></m:rPr><m:t></m:t></m:r></m:oMath>");
}

// The strings are std::string, not pointers, since many expected values are joined with Z when the
// table is built.
struct Case {
  std::string tex;
  std::string expected;
  bool display = false;
};

class OfficeMathCases : public ::testing::TestWithParam<Case> {};

TEST_P(OfficeMathCases, Renders) { EXPECT_EQ(omml(GetParam().tex, GetParam().display), GetParam().expected) << GetParam().tex; }

// The zero width space that fills an empty or missing argument: {}_1 and _1 both get it as their
// base, and a \sum without an upper limit gets it in sup. It is also how \! is written. Empty grid
// cells hold U+2060 instead.
const std::string Z = "\u200B";

// An n-ary operator with scripts takes just the next item as its body: \int_0^1 f\,dx keeps f
// inside and leaves d x outside, and in \sum_i\sum_j x the second sum is that body, as a plain
// subscript. Without scripts \sum is an ordinary glyph. Equal \middle bars split the content into
// several e parts with a sepChr; bars that differ stay glyphs in one part. An aligned grid of two
// columns becomes an eqArr, one of a single column a matrix. Unlike in MathML, an unknown command
// rejects the formula.
INSTANTIATE_TEST_SUITE_P(
    Table, OfficeMathCases,
    ::testing::Values(
        // Scripts and blank bases.
        Case{"x_1", "sSub(e(x) sub(1))"},
        Case{"{}_1", "sSub(e(" + Z + ") sub(1))"},
        Case{"_1", "sSub(e(" + Z + ") sub(1))"},
        Case{"x_a^b", "sSubSup(e(x) sub(a) sup(b))"},
        Case{"x''''", "sSup(e(x) sup(\u2057:p))"},
        Case{"x'''''", "sSup(e(x) sup(\u2032\u2032\u2032\u2032\u2032:p))"},
        // Glyph kinds and spacing.
        Case{"x-1", "x \u2212:p 1"},
        Case{"A\\Gamma\\gamma", "A \u0393:p \u03B3"},
        Case{"\\sin x", "sin:p x"},
        Case{"a\\,b\\;c\\quad d\\!e", "a \u2009 b \u2004 c \u2001 d " + Z + " e"},
        Case{"x:=y", "x box(boxPr(opEmu=on) e(:=:p)) y"},
        // \big pairs.
        Case{"\\bigl( x \\bigr)", "d(dPr(begChr=( sepChr= endChr=) grow) e(x))"},
        Case{"\\bigl( x", "(:lit sty=p x"},
        Case{"\\bigr)", "):lit sty=p"},
        // Bars pair as in ODT: one without a side closes an open one of its kind
        Case{"\\big| x \\big|", "d(dPr(begChr=| sepChr= endChr=| grow) e(x))"},
        Case{"\\big( a \\big| b \\big)", "d(dPr(begChr=( sepChr= endChr=) grow) e(a |:lit sty=p b))"},
        Case{"\\big\\| a \\big\\| + \\big| b", "d(dPr(begChr=\u2016 sepChr= endChr=\u2016 grow) e(a)) +:p |:lit sty=p b"},
        Case{"\\bigl[ x \\bigr)", "d(dPr(begChr=[ sepChr= endChr=) grow) e(x))"},
        Case{"\\bigl\\langle a \\bigl( b \\bigr\\rangle", "\u27E8:p a d(dPr(begChr=( sepChr= endChr=\u27E9 grow) e(b))"},
        // N-ary operators.
        Case{"\\int_0^1 f\\,dx",
             "nary(naryPr(chr=\u222B limLoc=subSup subHide=off supHide=off) sub(0) sup(1) e(f)) \u2009 d x"},
        Case{"\\sum^n x", "nary(naryPr(chr=\u2211 limLoc=undOvr subHide=on supHide=off) sub(" + Z + ") sup(n) e(x))"},
        Case{"\\sum_i", "nary(naryPr(chr=\u2211 limLoc=undOvr subHide=off supHide=on) sub(i) sup(" + Z + ") e(" + Z +
                            "))"},
        Case{"\\sum i", "\u2211:p i"},
        Case{"\\sum_i\\sum_j x",
             "nary(naryPr(chr=\u2211 limLoc=undOvr subHide=off supHide=on) sub(i) sup(" + Z +
                 ") e(sSub(e(\u2211:p) sub(j)))) x"},
        // Limits in display only; \nolimits plays no part.
        Case{"\\lim_{x\\to 0} f", "limLow(e(lim:lit sty=p) lim(x \u2192:p 0)) f", true},
        Case{"\\lim_{x\\to 0} f", "sSub(e(lim:lit sty=p) sub(x \u2192:p 0)) f"},
        Case{"\\lim\\nolimits_{x}", "limLow(e(lim:lit sty=p) lim(x))", true},
        Case{"\\bigcup_{i} A", "limLow(e(\u22C3:p) lim(i)) A", true},
        Case{"\\max^a_b", "limLow(e(limUpp(e(max:p) lim(a))) lim(b))", true},
        // Braces and their labels.
        Case{"\\overbrace{a+b}^{n}",
             "limUpp(e(groupChr(groupChrPr(chr=\u23DE pos=top vertJc=bot) e(a +:p b))) lim(n))"},
        Case{"\\overbrace{a}^{n}_{k}",
             "sSub(e(limUpp(e(groupChr(groupChrPr(chr=\u23DE pos=top vertJc=bot) e(a))) lim(n))) sub(k))"},
        Case{"\\underbrace{a}_{k}", "limLow(e(groupChr(groupChrPr(chr=\u23DF pos=bot vertJc=top) e(a))) lim(k))"},
        // Fractions, binomials, radicals.
        Case{"\\frac{a}{b}", "f(fPr(type=bar) num(a) den(b))"},
        Case{"\\tfrac{a}{b}", "f(fPr(type=lin) num(a) den(b))"},
        Case{"\\frac{}{}", "f(fPr(type=bar) num(" + Z + ") den(" + Z + "))"},
        Case{"\\binom{n}{k}", "d(dPr(begChr=( sepChr= endChr=) grow) e(f(fPr(type=noBar) num(n) den(k))))"},
        Case{"n \\brack k", "d(dPr(begChr=[ sepChr= endChr=] grow) e(f(fPr(type=noBar) num(n) den(k))))"},
        Case{"\\sqrt{x}", "rad(radPr(degHide=on) deg e(x))"},
        Case{"\\sqrt[3]{x}", "rad(deg(3) e(x))"},
        // \left ... \right.
        Case{"\\left( x \\right.", "d(dPr(begChr=( sepChr= endChr= grow) e(x))"},
        Case{"\\left( \\right)", "d(dPr(begChr=( sepChr= endChr=) grow) e)"},
        // Middle fences that differ stay glyphs of their own in one part
        Case{"\\left( a \\middle| b \\middle\\| c \\right)",
             "d(dPr(begChr=( sepChr= endChr=) grow) e(a |:lit sty=p b \u2016:p c))"},
        // LibreOffice reads no brace as a separator
        // A middle bracket is the fence of a pair of its own, which grows.
        Case{"\\left( a \\middle\\{ b \\right)",
             "d(dPr(begChr=( sepChr= endChr=) grow) e(a d(dPr(begChr={ sepChr= endChr= grow) e(b))))"},
        Case{"\\left( a \\middle) b \\middle\\langle c \\middle\\} d \\right)",
             "d(dPr(begChr=( sepChr= endChr=) grow) e(d(dPr(begChr= sepChr= endChr=) grow) e(a)) b "
             "d(dPr(begChr=\u27E8 sepChr= endChr=} grow) e(c)) d))"},
        Case{"\\left\\lfloor a \\middle| b \\right\\rfloor",
             "d(dPr(begChr=\u230A sepChr=\u2223 endChr=\u230B grow) e(a) e(b))"},
        Case{"\\left( a \\middle| \\middle| b \\right)", "d(dPr(begChr=( sepChr=| endChr=) grow) e(a) e(" + Z + ") e(b))"},
        // Grids: short rows and empty cells get a word joiner.
        Case{"\\begin{pmatrix} a & b \\\\ c \\end{pmatrix}",
             "d(dPr(begChr=( sepChr= endChr=) grow) e(m(mPr(baseJc=center plcHide=on mcs(mc(mcPr(mcJc=center "
             "count=1)) mc(mcPr(mcJc=center count=1)))) mr(e(a) e(b)) mr(e(c) e(\u2060)))))"},
        Case{"\\begin{vmatrix} a \\end{vmatrix}",
             "d(dPr(begChr=\u2223 sepChr= endChr=\u2223 grow) e(m(mPr(baseJc=center plcHide=on mcs(mc(mcPr(mcJc=center "
             "count=1)))) mr(e(a)))))"},
        Case{"\\begin{aligned} a &= b \\\\ c &= d \\end{aligned}", "eqArr(e(a &amp; =:lit sty=p b) e(c &amp; =:lit sty=p d))"},
        Case{"\\begin{aligned} a \\\\ b \\end{aligned}",
             "m(mPr(baseJc=center plcHide=on mcs(mc(mcPr(mcJc=right count=1)))) mr(e(a)) mr(e(b)))"},
        Case{"\\begin{cases} a & b \\end{cases}",
             "d(dPr(begChr={ sepChr= endChr= grow) e(m(mPr(baseJc=center plcHide=on mcs(mc(mcPr(mcJc=left count=1)) "
             "mc(mcPr(mcJc=left count=1)))) mr(e(a) e(b)))))"},
        Case{"\\begin{array}{r} a & b \\end{array}",
             "m(mPr(baseJc=center plcHide=on mcs(mc(mcPr(mcJc=right count=1)) mc(mcPr(mcJc=center count=1)))) "
             "mr(e(a) e(b)))"},
        // Accents, bars, boxes.
        Case{"\\hat{x}", "acc(accPr(chr=\u0302) e(x))"},
        Case{"\\bar{x}", "acc(accPr(chr=\u203E) e(x))"},
        Case{"\\overline{x}", "bar(barPr(pos=top) e(x))"},
        Case{"\\underline{x}", "bar(barPr(pos=bot) e(x))"},
        Case{"\\underrightarrow{x}", "acc(accPr(chr=\u20EF) e(x))"},
        Case{"\\boxed{x}", "borderBox(e(x))"},
        Case{"\\xcancel{x}",
             "borderBox(borderBoxPr(hideTop=1 hideBot=1 hideLeft=1 hideRight=1 strikeBLTR=1 strikeTLBR=1) e(x))"},
        Case{"\\bcancel{x}", "borderBox(borderBoxPr(hideTop=1 hideBot=1 hideLeft=1 hideRight=1 strikeTLBR=1) e(x))"},
        // Mod forms and negations.
        Case{"\\pmod{n}", "\u2005 (:p mod:p \u2005 n ):p"},
        Case{"\\mod{n}", "\u2004 mod:p \u2005 n"},
        Case{"\\pod{n}", "\u2005 (:p n ):p"},
        Case{"\\not=", "\u2260:p"},
        Case{"\\not x", "x\u0338"},
        Case{"\\not\\asymp", "box(boxPr(opEmu=on) e(\u224D\u0338:p))"},
        Case{"\\not{a+b}", "acc(accPr(chr=\u0338) e(a +:p b))"},
        // Arrows, stacks, labels.
        Case{"\\xleftarrow[b]{a}", "limLow(e(limUpp(e(\u2190:p) lim(a))) lim(b))"},
        Case{"\\overset{a}{=}", "limUpp(e(=:lit sty=p) lim(a))"},
        Case{"\\label{eq} x", "x"},
        // Styles and text.
        Case{"\\mathbb{R}", "R:scr=double-struck sty=p"},
        Case{"\\mathbf{x}\\mathbf{2}\\mathrm{d}", "x:sty=b 2:sty=b d:p"},
        Case{"\\boldsymbol{x}\\mathbfup{y}", "x:sty=bi y:sty=b"},
        Case{"\\mathsfit{x}", "x:scr=sans-serif sty=i"},
        Case{"\\mathrel{x}", "x:p"},
        Case{"\\text{if} x", "if:nor sty=p x"},
        Case{"\\text{a $b$}", "a\u00A0:nor sty=p b"},
        Case{"\\texttt{a}", "a:nor scr=monospace sty=p"},
        Case{"\\textbf{a\\,b}", "a:nor sty=b \u2006:nor sty=b b:nor sty=b"},
        Case{"\\operatorname{argmax}", "argmax:lit sty=p"},
        // A literal brace draws with a backslash: braces are runs of their own
        Case{"\\operatorname{a\\{b\\}}", "a:lit sty=p {:p  b:lit sty=p }:p "},
        Case{"\\operatorname*{argmax}_x", "limLow(e(argmax:lit sty=p) lim(x))", true},
        // What Office Math cannot show.
        Case{"\\operatorname{a$b$}", "none"},
        Case{"\\phantom{x}", "none"},
        Case{"\\overparen{x}", "none"},
        Case{"\\foo", "none"},
        Case{"\\not\\mid", "none"},
        Case{"\\frac{a", "none"}));

}  // namespace
