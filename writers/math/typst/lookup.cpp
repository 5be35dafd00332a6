/*
 * Turns a TeX symbol name, or a single character, into its Typst text. command_str reads two maps
 * keyed by name, besides fixed lists of spaces and operators; glyph_name reads a third, keyed by
 * character, which joins the same pairs with the glyphs that the symbol tables hold for their
 * names. The maps do not change once built and hold views, not copies, so the pair data has to
 * outlive them.
 */
#include "writers/math/typst/lookup.hpp"

#include <map>
#include <unordered_map>

#include "ast/unicode.hpp"
#include "writers/math/symbols.hpp"
#include "writers/math/typst/pairs.hpp"

namespace velorin::writers::math::typst::lookup {

namespace {

using NameMap = std::map<std::string_view, std::string_view>;

NameMap build(std::span<const NamePair> pairs) {
  NameMap m;
  for (const NamePair& p : pairs) m.emplace(p.tex, p.typst);  // a repeated key keeps its first value
  return m;
}

const NameMap& greek_map() {
  static const NameMap m = build(greek_pairs());
  return m;
}

const NameMap& symbol_map() {
  static const NameMap m = build(symbol_pairs());
  return m;
}

using GlyphMap = std::unordered_map<char32_t, std::string_view>;

// The one character of a glyph, or 0.
char32_t single(std::string_view glyph) {
  if (glyph.empty()) return 0;
  std::size_t i = 0;
  const char32_t c = unicode::decode_utf8(glyph, i);
  // Bytes left over mean a glyph of several characters; the 0 makes the callers skip it.
  return i == glyph.size() ? c : 0;
}

GlyphMap build_glyph_typst() {
  GlyphMap m;
  auto enter = [&](const NamePair& p, std::optional<std::string_view> glyph) {
    // A pair whose Typst side is the glyph itself adds no entry, since the character can be
    // written as it stands.
    if (!glyph || *glyph == p.typst) return;
    if (char32_t c = single(*glyph)) m.emplace(c, p.typst);
  };
  // Symbols enter before Greek, and doubled capitals last. emplace keeps the first entry, so a
  // character shared by two pairs takes the earlier name.
  for (const NamePair& p : symbol_pairs()) {
    auto e = symbols::table::symbol(p.tex);
    enter(p, e ? std::optional<std::string_view>(e->glyph) : std::nullopt);
  }
  for (const NamePair& p : greek_pairs()) enter(p, symbols::greek(p.tex));
  static constexpr std::string_view kDoubled[] = {"AA", "BB", "CC", "DD", "EE", "FF", "GG", "HH", "II",
                                                  "JJ", "KK", "LL", "MM", "NN", "OO", "PP", "QQ", "RR",
                                                  "SS", "TT", "UU", "VV", "WW", "XX", "YY", "ZZ"};
  for (char32_t letter = 'A'; letter <= 'Z'; ++letter) {
    auto g = symbols::styled_letter(symbols::LetterStyle::DoubleStruck, letter);
    if (!g) continue;
    // The index counts from "A": for "D" it is 3, which picks "DD".
    if (char32_t c = single(*g)) m.emplace(c, kDoubled[letter - 'A']);
  }
  return m;
}

const GlyphMap& glyph_map() {
  static const GlyphMap m = build_glyph_typst();
  return m;
}

}  // namespace

// Searches spaces, Greek, operators and symbols in that order, and the first hit wins.
std::optional<std::string> command_str(std::string_view name) {
  struct Space {
    std::string_view name;
    std::string_view text;
  };
  // A negative thin space pulls back by a sixth of an em, like TeX's \!.
  static constexpr Space kSpaces[] = {
      {" ", "med"},         {":", "med"},      {">", "med"},         {"!", "#h(-0.167em)"},
      {",", "thin"},        {";", "thick"},  {"quad", "quad"},     {"qquad", "#h(2em)"},
      {"enspace", "#h(0.5em)"}, {"medspace", "space.med"},
  };
  for (const Space& s : kSpaces)
    if (s.name == name) return std::string(s.text);
  if (auto it = greek_map().find(name); it != greek_map().end()) return std::string(it->second);
  static constexpr std::string_view kOperators[] = {
      "ln",  "lg",  "Pr",  "sin", "cos", "tan", "cot",  "sec",  "csc",    "log",    "exp",
      "deg", "dim", "hom", "ker", "arg", "lim", "max",  "min",  "sup",    "inf",    "det",
      "gcd", "sinh", "cosh", "tanh", "coth", "arcsin", "arccos", "arctan", "limsup", "liminf"};
  for (std::string_view op : kOperators)
    if (op == name) return std::string(name);
  if (auto it = symbol_map().find(name); it != symbol_map().end()) return std::string(it->second);
  return std::nullopt;
}

std::optional<std::string_view> glyph_name(char32_t ch) {
  const GlyphMap& m = glyph_map();
  if (auto it = m.find(ch); it != m.end()) return it->second;
  return std::nullopt;
}

// Builds the glyph map if no lookup has done so yet.
std::size_t glyph_name_count() { return glyph_map().size(); }

}  // namespace velorin::writers::math::typst::lookup
