// The small lookups beside the symbol table. Each table is constant data
// sorted by name (checked at compile time) and searched by bisection.
#include <array>

#include "ast/unicode.hpp"
#include "writers/math/names.hpp"
#include "writers/math/symbols.hpp"

namespace velorin::writers::math::symbols {

namespace {

using Glyph = NamedGlyph;

// Answers questions about TeX control words and letters from constant tables: Greek letters,
// operator names, negations, accents, spacing and the mathematical alphabets. The name tables
// share one pattern, in which a static_assert checks the order at compile time and a lookup then
// searches for the whole name, giving no value or false when it is absent. The glyphs and names
// handed out are views into these tables, so they outlive the caller's string. styled_letter
// differs: it computes a code point from the start of an alphabet and returns a new string.
struct Name {
  std::string_view name;
};

// The order is by byte, so capitals come before small letters and Zeta stands before alpha.
// Several names may share a glyph, as alpha and upalpha do, but epsilon (U+03F5) and upepsilon
// (U+03B5) differ, so the up forms cannot be derived by cutting the prefix.
constexpr std::array<Glyph, 78> kGreek{{
    {"Alpha", "\u0391"},
    {"Beta", "\u0392"},
    {"Chi", "\u03A7"},
    {"Delta", "\u0394"},
    {"Epsilon", "\u0395"},
    {"Eta", "\u0397"},
    {"Gamma", "\u0393"},
    {"Iota", "\u0399"},
    {"Kappa", "\u039A"},
    {"Lambda", "\u039B"},
    {"Mu", "\u039C"},
    {"Nu", "\u039D"},
    {"Omega", "\u03A9"},
    {"Omicron", "\u039F"},
    {"Phi", "\u03A6"},
    {"Pi", "\u03A0"},
    {"Psi", "\u03A8"},
    {"Rho", "\u03A1"},
    {"Sigma", "\u03A3"},
    {"Tau", "\u03A4"},
    {"Theta", "\u0398"},
    {"Upsilon", "\u03A5"},
    {"Xi", "\u039E"},
    {"Zeta", "\u0396"},
    {"alpha", "\u03B1"},
    {"beta", "\u03B2"},
    {"chi", "\u03C7"},
    {"delta", "\u03B4"},
    {"epsilon", "\u03F5"},
    {"eta", "\u03B7"},
    {"gamma", "\u03B3"},
    {"iota", "\u03B9"},
    {"kappa", "\u03BA"},
    {"lambda", "\u03BB"},
    {"mu", "\u03BC"},
    {"nu", "\u03BD"},
    {"omega", "\u03C9"},
    {"omicron", "\u03BF"},
    {"phi", "\u03D5"},
    {"pi", "\u03C0"},
    {"psi", "\u03C8"},
    {"rho", "\u03C1"},
    {"sigma", "\u03C3"},
    {"tau", "\u03C4"},
    {"theta", "\u03B8"},
    {"upalpha", "\u03B1"},
    {"upbeta", "\u03B2"},
    {"upchi", "\u03C7"},
    {"updelta", "\u03B4"},
    {"upepsilon", "\u03B5"},
    {"upeta", "\u03B7"},
    {"upgamma", "\u03B3"},
    {"upiota", "\u03B9"},
    {"upkappa", "\u03BA"},
    {"uplambda", "\u03BB"},
    {"upmu", "\u03BC"},
    {"upnu", "\u03BD"},
    {"upomega", "\u03C9"},
    {"upomicron", "\u03BF"},
    {"upphi", "\u03D5"},
    {"uppi", "\u03C0"},
    {"uppsi", "\u03C8"},
    {"uprho", "\u03C1"},
    {"upsigma", "\u03C3"},
    {"upsilon", "\u03C5"},
    {"uptau", "\u03C4"},
    {"uptheta", "\u03B8"},
    {"upupsilon", "\u03C5"},
    {"upxi", "\u03BE"},
    {"upzeta", "\u03B6"},
    {"varepsilon", "\u03B5"},
    {"varphi", "\u03C6"},
    {"varpi", "\u03D6"},
    {"varrho", "\U0001D71A"},
    {"varsigma", "\U0001D70D"},
    {"vartheta", "\u03D1"},
    {"xi", "\u03BE"},
    {"zeta", "\u03B6"},
}};
// This also catches a wrong array size: a missing row would leave an empty name at the end, which
// is out of order.
static_assert(names_ascending(kGreek));
// Built at compile time from the table above, and must be searched together with that same table.
constexpr FirstByteIndex kGreekIndex(kGreek);

struct Function {
  std::string_view name;
  bool takes_limits;
};

// The flag is all that tells lim from sin here. The operators in kLimitOperators are a separate
// set, so is_limit_operator gives false for lim and max; ask named_function about those.
constexpr std::array<Function, 32> kFunctions{{
    {"Pr", true},      {"arccos", false}, {"arcsin", false}, {"arctan", false}, {"arg", false},
    {"cos", false},    {"cosh", false},   {"cot", false},    {"coth", false},   {"csc", false},
    {"deg", false},    {"det", true},     {"dim", false},    {"exp", false},    {"gcd", true},
    {"hom", false},    {"inf", true},     {"ker", false},    {"lg", false},     {"lim", true},
    {"liminf", true},  {"limsup", true},  {"ln", false},     {"log", false},    {"max", true},
    {"min", true},     {"sec", false},    {"sin", false},    {"sinh", false},   {"sup", true},
    {"tan", false},    {"tanh", false},
}};

static_assert(names_ascending(kFunctions));

constexpr std::array<Name, 9> kLimitOperators{{
    {"bigcap"}, {"bigcup"}, {"bigsqcap"}, {"bigsqcup"}, {"bigvee"}, {"bigwedge"}, {"coprod"}, {"prod"}, {"sum"},
}};
static_assert(names_ascending(kLimitOperators));

// command_negatable tests these before anything else, so a name listed here is refused whatever
// class the symbol table gives it.
constexpr std::array<Name, 8> kUnnegatable{{
    {"cap"}, {"cup"}, {"exists"}, {"lhd"}, {"mid"}, {"rhd"}, {"triangleleft"}, {"triangleright"},
}};
static_assert(names_ascending(kUnnegatable));

// Glyph and Typst name share a row, so the two negation lookups know exactly the same relations.
struct Negation {
  std::string_view name;
  std::string_view glyph;
  std::string_view typst;
};

// Keys are command names or single characters, and the characters sort before the letters. Aliases
// need a row each, since nothing maps one to another: ge, geq and geqslant all give U+2271.
constexpr std::array<Negation, 31> kNegations{{
    {"<", "\u226E", "lt.not"},
    {"=", "\u2260", "eq.not"},
    {">", "\u226F", "gt.not"},
    {"approx", "\u2249", "approx.not"},
    {"cong", "\u2246", "tilde.nequiv"},
    {"equiv", "\u2262", "equiv.not"},
    {"ge", "\u2271", "gt.eq.not"},
    {"geq", "\u2271", "gt.eq.not"},
    {"geqslant", "\u2271", "gt.eq.not"},
    {"gtrsim", "\u2275", "gt.tilde.not"},
    {"in", "\u2209", "in.not"},
    {"le", "\u2270", "lt.eq.not"},
    {"leq", "\u2270", "lt.eq.not"},
    {"leqslant", "\u2270", "lt.eq.not"},
    {"lesssim", "\u2274", "lt.tilde.not"},
    {"ni", "\u220C", "in.rev.not"},
    {"owns", "\u220C", "in.rev.not"},
    {"parallel", "\u2226", "parallel.not"},
    {"prec", "\u2280", "prec.not"},
    {"preccurlyeq", "\u22E0", "prec.curly.eq.not"},
    {"preceq", "\u22E0", "prec.curly.eq.not"},
    {"simeq", "\u2244", "tilde.eq.not"},
    {"sqsubseteq", "\u22E2", "subset.eq.sq.not"},
    {"sqsupseteq", "\u22E3", "supset.eq.sq.not"},
    {"subset", "\u2284", "subset.not"},
    {"subseteq", "\u2288", "subset.eq.not"},
    {"succ", "\u2281", "succ.not"},
    {"succcurlyeq", "\u22E1", "succ.curly.eq.not"},
    {"succeq", "\u22E1", "succ.curly.eq.not"},
    {"supset", "\u2285", "supset.not"},
    {"supseteq", "\u2289", "supset.eq.not"},
}};
static_assert(names_ascending(kNegations));

// These are combining marks, which in Unicode follow the character they modify. Different commands
// may share one: hat and widehat both give U+0302, so the width cannot be told from the mark.
constexpr std::array<Glyph, 14> kAccents{{
    {"acute", "\u0301"},         {"bar", "\u0304"},           {"breve", "\u0306"},
    {"check", "\u030C"},         {"dot", "\u0307"},           {"grave", "\u0300"},
    {"hat", "\u0302"},           {"mathring", "\u030A"},      {"overleftarrow", "\u20D6"},
    {"overrightarrow", "\u20D7"}, {"tilde", "\u0303"},         {"vec", "\u20D7"},
    {"widehat", "\u0302"},       {"widetilde", "\u0303"},
}};
static_assert(names_ascending(kAccents));

// A value may hold more than one code point: quad is two and qquad three. The values for `,`, `;`,
// `:` and `!` are the same characters that text arguments use for these commands.
constexpr std::array<Glyph, 10> kSpacing{{
    {" ", "\u00A0"},
    {"!", "\u200A"},
    {",", "\u2006"},
    {":", "\u00A0"},
    {";", "\u2005"},
    {">", "\u00A0"},
    {"enspace", "\u2000"},
    {"medspace", "\u205F"},
    {"qquad", "\u200A\u2001\u2001"},
    {"quad", "\u200A\u2001"},
}};
static_assert(names_ascending(kSpacing));

// First code points of the capital and small letters of each alphabet, in
// LetterStyle order.
struct Alphabet {
  char32_t capital;
  char32_t small;
};
// styled_letter uses the LetterStyle value as the index, so a row moved or left out would give
// letters of another alphabet.
constexpr std::array<Alphabet, 5> kAlphabets{{
    {0x1D538, 0x1D552},  // DoubleStruck
    {0x1D49C, 0x1D4B6},  // Script
    {0x1D504, 0x1D51E},  // Fraktur
    {0x1D4D0, 0x1D4EA},  // BoldScript
    {0x1D56C, 0x1D586},  // BoldFraktur
}};

// Letters whose place in the alphabets is left empty because the Letterlike
// Symbols block already has them.
struct Hole {
  LetterStyle style;
  char letter;
  char32_t glyph;
};
// Double-struck, script and fraktur have such letters; the two bold styles have none and always
// use plain arithmetic.
constexpr std::array<Hole, 23> kHoles{{
    {LetterStyle::DoubleStruck, 'C', 0x2102}, {LetterStyle::DoubleStruck, 'H', 0x210D},
    {LetterStyle::DoubleStruck, 'N', 0x2115}, {LetterStyle::DoubleStruck, 'P', 0x2119},
    {LetterStyle::DoubleStruck, 'Q', 0x211A}, {LetterStyle::DoubleStruck, 'R', 0x211D},
    {LetterStyle::DoubleStruck, 'Z', 0x2124}, {LetterStyle::Script, 'B', 0x212C},
    {LetterStyle::Script, 'E', 0x2130},       {LetterStyle::Script, 'F', 0x2131},
    {LetterStyle::Script, 'H', 0x210B},       {LetterStyle::Script, 'I', 0x2110},
    {LetterStyle::Script, 'L', 0x2112},       {LetterStyle::Script, 'M', 0x2133},
    {LetterStyle::Script, 'R', 0x211B},       {LetterStyle::Script, 'e', 0x212F},
    {LetterStyle::Script, 'g', 0x210A},       {LetterStyle::Script, 'o', 0x2134},
    {LetterStyle::Fraktur, 'C', 0x212D},      {LetterStyle::Fraktur, 'H', 0x210C},
    {LetterStyle::Fraktur, 'I', 0x2111},      {LetterStyle::Fraktur, 'R', 0x211C},
    {LetterStyle::Fraktur, 'Z', 0x2128},
}};

}  // namespace

std::optional<std::string_view> greek(std::string_view name) {
  if (const auto* e = kGreekIndex.find(kGreek, name)) return e->glyph;
  return std::nullopt;
}

// The table has static storage, so the span stays valid after the call.
std::span<const NamedGlyph> greek_all() { return kGreek; }

std::optional<std::string> styled_letter(LetterStyle style, char32_t ch) {
  // Digits are settled first. A double-struck 3 is 0x1D7D8 + 3 = 0x1D7DB; the other styles give
  // the plain digit back as a value, so a caller cannot take it for an unsupported character.
  if (ch >= '0' && ch <= '9') {
    if (style == LetterStyle::DoubleStruck) return unicode::to_utf8(0x1D7D8 + (ch - '0'));
    return std::string(1, static_cast<char>(ch));
  }
  const bool capital = ch >= 'A' && ch <= 'Z';
  if (!capital && !(ch >= 'a' && ch <= 'z')) return std::nullopt;
  // The exceptions must be tried before the arithmetic. Double-struck C would otherwise come out
  // as 0x1D538 + 2 = 0x1D53A, a place Unicode leaves unassigned, instead of U+2102.
  for (const Hole& h : kHoles)
    if (h.style == style && static_cast<char32_t>(h.letter) == ch) return unicode::to_utf8(h.glyph);
  const Alphabet& a = kAlphabets[static_cast<std::size_t>(style)];
  // Letters are consecutive from the first one, so double-struck B is 0x1D538 + 1 = 0x1D539. The
  // range test above keeps the offset between 0 and 25.
  return unicode::to_utf8(capital ? a.capital + (ch - 'A') : a.small + (ch - 'a'));
}

std::optional<NamedFunction> named_function(std::string_view name) {
  // The text comes from the table row, not from the argument, so the result does not depend on how
  // long the caller's name lives.
  if (const auto* f = find_name(kFunctions, name)) return NamedFunction{f->name, f->takes_limits};
  return std::nullopt;
}

bool is_limit_operator(std::string_view name) { return find_name(kLimitOperators, name) != nullptr; }

bool is_unnegatable(std::string_view name) { return find_name(kUnnegatable, name) != nullptr; }

// True does not promise a precomposed glyph: alpha is negatable as a Greek letter, yet
// negated_relation has no row for it. A caller needs another way to draw the negation in that
// case.
bool command_negatable(std::string_view name) {
  if (is_unnegatable(name)) return false;
  if (greek(name)) return true;
  // A symbol that is neither a relation nor letter-like is refused, and so is a name the symbol
  // table does not have.
  if (auto e = table::symbol(name)) return e->cls == Class::Rel || e->letterlike;
  return false;
}

std::optional<std::string_view> negated_relation(std::string_view name) {
  if (const auto* e = find_name(kNegations, name)) return e->glyph;
  return std::nullopt;
}

std::optional<std::string_view> negated_relation_typst(std::string_view name) {
  if (const auto* e = find_name(kNegations, name)) return e->typst;
  return std::nullopt;
}

std::optional<std::string_view> accent(std::string_view name) {
  if (const auto* e = find_name(kAccents, name)) return e->glyph;
  return std::nullopt;
}

std::optional<std::string_view> spacing(std::string_view name) {
  if (const auto* e = find_name(kSpacing, name)) return e->glyph;
  return std::nullopt;
}

}  // namespace velorin::writers::math::symbols
