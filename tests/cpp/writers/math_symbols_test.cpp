/*
 * Pins the lookup tables that translate between TeX names, Unicode glyphs, math classes and Typst
 * names. Exact counts guard the tables as a whole, so adding or removing an entry means updating
 * the numbers here, and hand-picked cases guard entries that are easy to get wrong. Two directions
 * are tested: from a command name to its glyph and class, and from a character back to a class,
 * where names sharing a glyph have to settle on one answer. The remaining tests cover negation,
 * styled letters, accents and spacing.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "ast/unicode.hpp"
#include "writers/math/inlines/glyphs.hpp"
#include "writers/math/symbols.hpp"
#include "writers/math/to_tex.hpp"
#include "writers/math/typst/pairs.hpp"

namespace {

using namespace velorin::writers::math;
using symbols::Class;
using symbols::LetterStyle;
using velorin::unicode::to_utf8;
namespace inl = velorin::writers::math::inlines;

// Counts characters rather than bytes. A glyph such as U+2016 takes three bytes in UTF-8, so
// size() would not show that an entry is a single character.
std::size_t code_points(std::string_view s) { return velorin::unicode::count_chars(s); }

TEST(SymbolTable, CountsAndShape) {
  // Indexed by the numeric value of Class, so the enum must keep its values within 0 to 6. An
  // eighth class needs a larger array here and a new expected count, or the increment writes past
  // the end.
  std::size_t per_class[7] = {};
  std::size_t letterlike = 0;
  for (const auto& s : symbols::table::all()) {
    ++per_class[static_cast<int>(s.entry.cls)];
    EXPECT_EQ(code_points(s.entry.glyph), 1u) << s.name;
    EXPECT_GE(s.name.size(), 1u);
    EXPECT_LE(s.name.size(), 19u);
    if (s.entry.letterlike) {
      ++letterlike;
      EXPECT_EQ(s.entry.cls, Class::Ord) << s.name;
    }
    // Looks up by name what the listing just produced. This fails if the lookup misses an entry,
    // or if two entries share a name but not a glyph.
    auto found = symbols::table::symbol(s.name);
    ASSERT_TRUE(found) << s.name;
    EXPECT_EQ(found->glyph, s.entry.glyph);
  }
  EXPECT_EQ(symbols::table::all().size(), 520u);
  // The seven numbers add up to the 520 entries checked above: 133 + 75 + 248 + 17 + 17 + 2 + 28.
  // Their order follows the enum values, so reordering Class would misalign them.
  const std::size_t expected[7] = {133, 75, 248, 17, 17, 2, 28};
  for (int c = 0; c < 7; ++c) EXPECT_EQ(per_class[c], expected[c]) << c;
  EXPECT_EQ(letterlike, 12u);
}

// A command name may belong to only one table, so the order in which the tables are asked cannot
// change its meaning. The second loop starts from the Greek names and repeats the check from that
// side.
TEST(SymbolTable, NoNameInTwoTables) {
  for (const auto& s : symbols::table::all()) {
    EXPECT_FALSE(symbols::greek(s.name)) << s.name;
    EXPECT_FALSE(symbols::named_function(s.name)) << s.name;
    EXPECT_FALSE(symbols::accent(s.name)) << s.name;
    EXPECT_FALSE(symbols::spacing(s.name)) << s.name;
  }
  std::size_t greek = 0;
  for (const auto& p : typst::lookup::greek_pairs()) {
    // The optional's has_value adds 0 or 1, so the total of 78 counts the Greek pairs whose TeX
    // name the symbols side also knows.
    greek += symbols::greek(p.tex).has_value();
    EXPECT_FALSE(symbols::table::symbol(p.tex)) << p.tex;
    EXPECT_FALSE(symbols::named_function(p.tex)) << p.tex;
    EXPECT_FALSE(symbols::accent(p.tex)) << p.tex;
  }
  EXPECT_EQ(greek, 78u);
}

// The sets drop duplicates, so 520 means 520 distinct TeX names. As each of them is also found in
// the symbol table, which has 520 entries, the pairs cover that table completely. The first, last
// and fifth entries then pin the order.
TEST(SymbolTable, TypstPairsCoverTheTablesInOrder) {
  std::set<std::string_view> symbol_keys, greek_keys;
  for (const auto& p : typst::lookup::symbol_pairs()) {
    EXPECT_TRUE(symbols::table::symbol(p.tex)) << p.tex;
    symbol_keys.insert(p.tex);
  }
  for (const auto& p : typst::lookup::greek_pairs()) greek_keys.insert(p.tex);
  EXPECT_EQ(symbol_keys.size(), 520u);
  EXPECT_EQ(greek_keys.size(), 78u);
  EXPECT_EQ(typst::lookup::symbol_pairs().front().tex, "Aries");
  EXPECT_EQ(typst::lookup::symbol_pairs().back().tex, "_");
  EXPECT_EQ(typst::lookup::symbol_pairs().back().typst, "\\_");
  EXPECT_EQ(typst::lookup::greek_pairs()[4].typst, "epsilon.alt");
}

struct SymbolCase {
  const char* name;
  char32_t glyph;
  Class cls;
};

class Symbol : public ::testing::TestWithParam<SymbolCase> {};

TEST_P(Symbol, Gives) {
  auto e = symbols::table::symbol(GetParam().name);
  // Stops this case before the optional is dereferenced in the checks below.
  ASSERT_TRUE(e) << GetParam().name;
  EXPECT_EQ(e->glyph, to_utf8(GetParam().glyph)) << GetParam().name;
  EXPECT_EQ(e->cls, GetParam().cls) << GetParam().name;
}

// Many of these go against what the name suggests: setminus is the ASCII backslash, while
// backslash is U+2216. Long arrows mostly share the short glyph, as longleftarrow does with
// U+2190, but longmapsfrom and implies have long ones. One glyph can also carry several classes:
// U+2016 is Ord as Vert, Open as lVert and Close as rVert.
INSTANTIATE_TEST_SUITE_P(
    Edges, Symbol,
    ::testing::Values(SymbolCase{"setminus", 0x5C, Class::Bin}, SymbolCase{"backslash", 0x2216, Class::Bin},
                      SymbolCase{"smallsetminus", 0x2216, Class::Bin}, SymbolCase{"longleftarrow", 0x2190, Class::Rel},
                      SymbolCase{"Longleftrightarrow", 0x21D4, Class::Rel}, SymbolCase{"longmapsto", 0x21A6, Class::Rel},
                      SymbolCase{"longmapsfrom", 0x27FB, Class::Rel}, SymbolCase{"implies", 0x27F9, Class::Rel},
                      SymbolCase{"|", 0x2016, Class::Ord}, SymbolCase{"Vert", 0x2016, Class::Ord},
                      SymbolCase{"lVert", 0x2016, Class::Open}, SymbolCase{"rVert", 0x2016, Class::Close},
                      SymbolCase{"parallel", 0x2225, Class::Rel}, SymbolCase{"vert", 0x7C, Class::Ord},
                      SymbolCase{"lvert", 0x7C, Class::Open}, SymbolCase{"varnothing", 0x2300, Class::Ord},
                      SymbolCase{"amalg", 0x2210, Class::Bin}, SymbolCase{"coprod", 0x2210, Class::LargeOp},
                      SymbolCase{"triangle", 0x25B3, Class::Ord}, SymbolCase{"bigtriangleup", 0x25B3, Class::Bin},
                      SymbolCase{"vartriangleleft", 0x22B2, Class::Rel}, SymbolCase{"unlhd", 0x22B4, Class::Bin},
                      SymbolCase{"mid", 0x2223, Class::Bin}, SymbolCase{"diamond", 0x22C4, Class::Ord},
                      SymbolCase{"colon", 0x3A, Class::Punct}, SymbolCase{"therefore", 0x2234, Class::Punct},
                      SymbolCase{"because", 0x2235, Class::Ord}, SymbolCase{"ast", 0x2A, Class::Bin},
                      SymbolCase{"dashrightarrow", 0x21E2, Class::Ord}, SymbolCase{"ulcorner", 0x231C, Class::Open},
                      SymbolCase{"lrcorner", 0x231F, Class::Close}, SymbolCase{"dotsc", 0x2026, Class::Ord},
                      SymbolCase{"dotsb", 0x22EF, Class::Ord}, SymbolCase{"ddots", 0x22F1, Class::Rel},
                      SymbolCase{"vdots", 0x22EE, Class::Ord}, SymbolCase{"Coloneqq", 0x2A74, Class::Rel},
                      SymbolCase{"coloneq", 0x2254, Class::Rel}, SymbolCase{"square", 0x25AB, Class::Ord},
                      SymbolCase{"centerdot", 0x2B1D, Class::Ord}, SymbolCase{"varkappa", 0x1D718, Class::Ord},
                      SymbolCase{"Bbbk", 0x1D55C, Class::Ord}, SymbolCase{"{", 0x7B, Class::Open},
                      SymbolCase{"}", 0x7D, Class::Close}, SymbolCase{"#", 0x23, Class::Ord}));

// Lookup is exact: case matters, the backslash is not part of the name, and one letter too few or
// too many finds nothing. Names from the Greek and function tables are not found here either.
TEST(SymbolTable, GivesNothingForOtherNames) {
  for (const char* name : {"alpha", "sin", "Setminus", "\\alpha", "", "re", "setminu", "setminuss"})
    EXPECT_FALSE(symbols::table::symbol(name)) << name;
  // One character longer than the longest name in the table, which has 19.
  EXPECT_FALSE(symbols::table::symbol(std::string(20, 'a')));
  EXPECT_TRUE(symbols::table::symbol("varointclockwise"));
  // The explicit length keeps the NUL inside the view. A lookup that stopped at the NUL, or
  // compared against zero-padded names, would wrongly accept this as "to".
  EXPECT_FALSE(symbols::table::symbol(std::string_view("to\0", 3)));
  EXPECT_TRUE(symbols::table::symbol("hslash")->letterlike);
  EXPECT_FALSE(symbols::table::symbol("hbar")->letterlike);
}

// Negation works on names without the backslash. Different relations may share a negated glyph, as
// leq and leqslant both give U+2270, and names that are already negated, such as ncong, have no
// further negation.
TEST(Lookups, NegationAndLimits) {
  for (const char* yes : {"alpha", "Omega", "leq", "subset", "parallel", "aleph", "hslash"})
    EXPECT_TRUE(symbols::command_negatable(yes)) << yes;
  for (const char* no : {"mid", "cap", "exists", "triangleleft", "pm", "infty", "sin", "foo", ""})
    EXPECT_FALSE(symbols::command_negatable(no)) << no;

  EXPECT_EQ(symbols::negated_relation("cong"), to_utf8(0x2246));
  EXPECT_EQ(symbols::negated_relation_typst("cong"), "tilde.nequiv");
  EXPECT_EQ(symbols::negated_relation("leqslant"), to_utf8(0x2270));
  EXPECT_EQ(symbols::negated_relation("leq"), to_utf8(0x2270));
  EXPECT_EQ(symbols::negated_relation("<"), to_utf8(0x226E));
  EXPECT_EQ(symbols::negated_relation_typst("sqsupseteq"), "supset.eq.sq.not");
  EXPECT_FALSE(symbols::negated_relation("ncong"));
  EXPECT_FALSE(symbols::negated_relation("nleq"));

  EXPECT_TRUE(symbols::is_limit_operator("sum"));
  EXPECT_TRUE(symbols::is_limit_operator("bigsqcup"));
  // Being drawn large is not enough to take limits: int and bigoplus are both refused, while sum
  // and bigsqcup are accepted.
  EXPECT_FALSE(symbols::is_limit_operator("int"));
  EXPECT_FALSE(symbols::is_limit_operator("bigoplus"));
  EXPECT_TRUE(symbols::is_unnegatable("triangleright"));
  EXPECT_FALSE(symbols::is_unnegatable("leq"));
}

TEST(Lookups, GreekFunctionsAccentsSpacing) {
  // The plain and var forms are easily swapped. Here epsilon is the lunate U+03F5 and varepsilon
  // is U+03B5, and likewise phi is U+03D5 and varphi U+03C6.
  EXPECT_EQ(symbols::greek("epsilon"), to_utf8(0x3F5));
  EXPECT_EQ(symbols::greek("varepsilon"), to_utf8(0x3B5));
  EXPECT_EQ(symbols::greek("upepsilon"), to_utf8(0x3B5));
  EXPECT_EQ(symbols::greek("phi"), to_utf8(0x3D5));
  EXPECT_EQ(symbols::greek("varphi"), to_utf8(0x3C6));
  EXPECT_EQ(symbols::greek("varrho"), to_utf8(0x1D71A));
  EXPECT_EQ(symbols::greek("varsigma"), to_utf8(0x1D70D));
  EXPECT_EQ(symbols::greek("Omega"), to_utf8(0x3A9));
  EXPECT_FALSE(symbols::greek("Digamma"));
  EXPECT_FALSE(symbols::greek("digamma"));

  EXPECT_TRUE(symbols::named_function("Pr")->takes_limits);
  EXPECT_TRUE(symbols::named_function("max")->takes_limits);
  EXPECT_FALSE(symbols::named_function("log")->takes_limits);
  EXPECT_EQ(symbols::named_function("arctan")->text, "arctan");
  EXPECT_FALSE(symbols::named_function("arcsec"));
  EXPECT_FALSE(symbols::named_function("pr"));

  EXPECT_EQ(symbols::accent("widehat"), to_utf8(0x302));
  EXPECT_EQ(symbols::accent("vec"), to_utf8(0x20D7));
  EXPECT_EQ(symbols::accent("overleftarrow"), to_utf8(0x20D6));
  for (const char* no : {"ddot", "overline", "Acute"}) EXPECT_FALSE(symbols::accent(no)) << no;

  // Every spacing accent mark reads as the accent of its combining form.
  const std::pair<char32_t, char32_t> spacing_marks[] = {
      {U'^', 0x0302},   {0x02C6, 0x0302}, {U'~', 0x0303},   {0x02DC, 0x0303}, {U'`', 0x0300},   {0x00B4, 0x0301},
      {0x00AF, 0x0304}, {0x02D8, 0x0306}, {0x02D9, 0x0307}, {0x00A8, 0x0308}, {0x02DA, 0x030A}, {0x02C7, 0x030C},
      {0x02CB, 0x0300},
  };
  for (auto [spacing, combining] : spacing_marks) {
    // Needed before the comparison: if neither form were known, two empty results would compare
    // equal and the pair would pass.
    ASSERT_TRUE(to_tex::accent(combining)) << std::hex << static_cast<unsigned>(combining);
    EXPECT_EQ(to_tex::accent(spacing), to_tex::accent(combining)) << std::hex << static_cast<unsigned>(spacing);
  }

  EXPECT_EQ(symbols::spacing("quad"), "\u200A\u2001");
  // Not simply quad twice: the hair space U+200A appears once, followed by two em quads.
  EXPECT_EQ(symbols::spacing("qquad"), "\u200A\u2001\u2001");
  for (const char* nbsp : {" ", ":", ">"}) EXPECT_EQ(symbols::spacing(nbsp), "\u00A0");
  EXPECT_EQ(symbols::spacing(","), "\u2006");
  EXPECT_EQ(symbols::spacing("!"), "\u200A");
  EXPECT_FALSE(symbols::spacing("qqquad"));
}

struct StyledCase {
  LetterStyle style;
  char32_t ch;
  const char* expected;  // nullptr: nothing
};

class StyledLetter : public ::testing::TestWithParam<StyledCase> {};

// There are three outcomes to tell apart: a styled character, the same character unchanged when
// the style has no such digit, and no result for characters the style does not handle.
TEST_P(StyledLetter, Gives) {
  auto got = symbols::styled_letter(GetParam().style, GetParam().ch);
  if (!GetParam().expected) {
    EXPECT_FALSE(got);
  } else {
    EXPECT_EQ(got, GetParam().expected);
  }
}

// Most letters are a fixed offset from the start of their alphabet: double-struck r is U+1D552
// plus 17, which is U+1D563. Unicode leaves gaps for letters that already existed elsewhere, so R,
// script e and fraktur Z come from the U+21xx range instead. Script 7 comes back as a plain 7,
// while é, π and the hyphen give nothing.
INSTANTIATE_TEST_SUITE_P(
    Edges, StyledLetter,
    ::testing::Values(StyledCase{LetterStyle::DoubleStruck, 'R', "\u211D"},
                      StyledCase{LetterStyle::DoubleStruck, 'r', "\U0001D563"},
                      StyledCase{LetterStyle::DoubleStruck, 'A', "\U0001D538"},
                      StyledCase{LetterStyle::Script, 'e', "\u212F"}, StyledCase{LetterStyle::Script, 'a', "\U0001D4B6"},
                      StyledCase{LetterStyle::Script, 'z', "\U0001D4CF"},
                      StyledCase{LetterStyle::Fraktur, 'Z', "\u2128"},
                      StyledCase{LetterStyle::BoldFraktur, 'Z', "\U0001D585"},
                      StyledCase{LetterStyle::BoldScript, 'B', "\U0001D4D1"},
                      StyledCase{LetterStyle::DoubleStruck, '7', "\U0001D7DF"},
                      StyledCase{LetterStyle::DoubleStruck, '0', "\U0001D7D8"},
                      StyledCase{LetterStyle::Script, '7', "7"}, StyledCase{LetterStyle::Fraktur, 0xE9, nullptr},
                      StyledCase{LetterStyle::DoubleStruck, 0x3C0, nullptr},
                      StyledCase{LetterStyle::DoubleStruck, '-', nullptr}));

// The four counts add up to the total, 211 + 174 + 66 + 2 = 453, so no glyph is classed as Open,
// Close or LargeOp here. A glyph shared by several names gets one class, which can differ from the
// class of a given name: U+22B4 is Bin as unlhd but Rel here, and U+2210 is Bin although coprod is
// a large operator.
TEST(GlyphClass, CountsAndFirstEntryWins) {
  auto counts = inl::glyph_class_counts();
  EXPECT_EQ(counts.total, 453u);
  EXPECT_EQ(counts.per_class[static_cast<int>(Class::Rel)], 211u);
  EXPECT_EQ(counts.per_class[static_cast<int>(Class::Ord)], 174u);
  EXPECT_EQ(counts.per_class[static_cast<int>(Class::Bin)], 66u);
  EXPECT_EQ(counts.per_class[static_cast<int>(Class::Punct)], 2u);
  EXPECT_EQ(inl::glyph_class(0x2210), Class::Bin);
  // A norm bar is U+2016; U+2225 is only "parallel to".
  EXPECT_EQ(inl::glyph_class(0x2225), Class::Rel);
  EXPECT_EQ(inl::glyph_class(0x2016), Class::Ord);
  EXPECT_EQ(inl::glyph_class(0x25B3), Class::Bin);
  EXPECT_EQ(inl::glyph_class(0x22B4), Class::Rel);
  EXPECT_EQ(inl::glyph_class(0x22B5), Class::Rel);
  EXPECT_EQ(inl::glyph_class(0x22B2), Class::Bin);
  EXPECT_EQ(inl::glyph_class(0x22B3), Class::Bin);
  EXPECT_EQ(inl::glyph_class(0x2192), Class::Rel);
  EXPECT_EQ(inl::glyph_class(0x222B), Class::Ord);  // the integral: LargeOp counts as Ord
  EXPECT_FALSE(inl::glyph_class('x'));
}

// Characters typed directly may change on the way: a hyphen becomes the minus sign U+2212 and a
// tilde a no-break space. Characters without a special role, such as x or 7, keep their glyph and
// count as Ord. The sum sign is a large operator, but the integral is not.
TEST(CharGlyph, Table) {
  struct C {
    char32_t ch;
    const char* glyph;
    Class cls;
    bool large;
  };
  for (const C& c : {C{'-', "\u2212", Class::Bin, false}, C{'*', "*", Class::Bin, false},
                     C{'~', "\u00A0", Class::Ord, false}, C{'|', "|", Class::Open, false},
                     C{']', "]", Class::Close, false}, C{';', ";", Class::Punct, false},
                     C{'<', "<", Class::Rel, false}, C{'/', "/", Class::Ord, false}, C{'x', "x", Class::Ord, false},
                     C{0x3B1, "\u03B1", Class::Ord, false}, C{'7', "7", Class::Ord, false},
                     C{0x2192, "\u2192", Class::Rel, false}, C{0x2211, "\u2211", Class::LargeOp, true},
                     C{0x2A06, "\u2A06", Class::LargeOp, true}, C{0x222B, "\u222B", Class::Ord, false},
                     C{'!', "!", Class::Ord, false}}) {
    auto g = inl::char_glyph(c.ch);
    // The cast prints the code point as a number; since C++20 a char32_t cannot be written to a
    // narrow stream at all.
    EXPECT_EQ(g.glyph, c.glyph) << static_cast<unsigned>(c.ch);
    EXPECT_EQ(g.cls, c.cls) << static_cast<unsigned>(c.ch);
    EXPECT_EQ(g.large_op, c.large) << static_cast<unsigned>(c.ch);
  }
  // Beyond ASCII, letters start at U+00AA.
  EXPECT_TRUE(inl::is_letter(0xAA));
  EXPECT_FALSE(inl::is_letter(0xA0));
}

// A target is either a single character, ASCII or not, or a command name without its backslash.
// The kind follows the role of the glyph, so an opening parenthesis counts as an identifier. The
// minus sign, sum, unknown names and the empty string give no base.
TEST(NegatedBase, Table) {
  using inl::BaseKind;
  struct C {
    const char* target;
    const char* base;  // nullptr: nothing
    BaseKind kind;
  };
  for (const C& c : {C{"<", "<", BaseKind::Operator}, C{"x", "x", BaseKind::Identifier},
                     C{"3", "3", BaseKind::Numeral}, C{"(", "(", BaseKind::Identifier},
                     C{"-", nullptr, BaseKind::Operator}, C{"alpha", "\u03B1", BaseKind::Identifier},
                     C{"subset", "\u2282", BaseKind::Operator}, C{"aleph", "\u2135", BaseKind::Identifier},
                     C{"sum", nullptr, BaseKind::Operator}, C{"", nullptr, BaseKind::Operator},
                     C{"\u2192", "\u2192", BaseKind::Operator}, C{"foo", nullptr, BaseKind::Operator}}) {
    auto got = inl::negated_base(c.target);
    // For rows without a base the kind column is only filler, so the loop moves on before
    // comparing it.
    if (!c.base) {
      EXPECT_FALSE(got) << c.target;
      continue;
    }
    ASSERT_TRUE(got) << c.target;
    EXPECT_EQ(got->first, c.base) << c.target;
    EXPECT_EQ(got->second, c.kind) << c.target;
  }
}

}  // namespace
