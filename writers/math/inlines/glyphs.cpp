/*
 * Maps characters, symbol names and delimiters to the glyph text and spacing class that the
 * formula renderers work with. The state shared here is a sorted glyph-to-class map, built on
 * first use and read-only afterwards; it backs the last fallback of char_glyph. char_glyph in turn
 * decides single-character targets in negated_base, and body_class draws on both to say whether an
 * atom acts as an operator. The lone-operator tests reduce a list to its one non-space atom and
 * ask body_class about it.
 */
#include "writers/math/inlines/glyphs.hpp"

#include <algorithm>
#include <vector>

#include "ast/unicode.hpp"
#include "writers/math/typst/pairs.hpp"

namespace velorin::writers::math::inlines {

namespace {

using GlyphClassMap = std::vector<std::pair<char32_t, Class>>;  // sorted by character

// Inserts each glyph at its lower_bound position, so the vector stays sorted while it grows and
// both this function and glyph_class can binary search it.
GlyphClassMap build_glyph_class() {
  GlyphClassMap map;
  for (const auto& pair : typst::lookup::symbol_pairs()) {
    auto entry = symbols::table::symbol(pair.tex);
    if (!entry) continue;
    std::size_t i = 0;
    char32_t ch = unicode::decode_utf8(entry->glyph, i);
    // decode_utf8 moves i past the first character; bytes left over mean a glyph of several
    // characters, which a map keyed by one character cannot hold.
    if (i != entry->glyph.size()) continue;
    Class cls = entry->cls;
    // Delimiters and large operators are stored as ordinary, so char_glyph yields Open, Close or
    // LargeOp only for the characters it lists itself.
    if (cls == Class::Open || cls == Class::Close || cls == Class::LargeOp) cls = Class::Ord;
    auto it = std::lower_bound(map.begin(), map.end(), ch, [](const auto& e, char32_t c) { return e.first < c; });
    if (it != map.end() && it->first == ch) continue;  // the first symbol of a glyph wins
    map.insert(it, {ch, cls});
  }
  return map;
}

const GlyphClassMap& glyph_class_map() {
  // A function-local static is initialised once even with concurrent first callers, and is only
  // read after that.
  static const GlyphClassMap map = build_glyph_class();
  return map;
}

}  // namespace

std::optional<Class> glyph_class(char32_t ch) {
  const auto& map = glyph_class_map();
  // Must order by the same key as the insertion in build_glyph_class, or the search misses
  // entries.
  auto it = std::lower_bound(map.begin(), map.end(), ch, [](const auto& e, char32_t c) { return e.first < c; });
  if (it == map.end() || it->first != ch) return std::nullopt;
  return it->second;
}

GlyphClassCounts glyph_class_counts() {
  GlyphClassCounts counts;
  for (const auto& [ch, cls] : glyph_class_map()) {
    ++counts.total;
    // The enum value is the index, so each Class value must stay below the 7 slots of per_class.
    // The slots for Open, Close and LargeOp remain 0 because the map never stores them.
    ++counts.per_class[static_cast<std::size_t>(cls)];
  }
  return counts;
}

bool is_letter(char32_t ch) {
  if (ch < 0x80) return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z');
  return ch >= 0xAA && unicode::is_alphabetic(ch);
}

CharGlyph char_glyph(char32_t ch) {
  auto same = [&](Class cls) { return CharGlyph{unicode::to_utf8(ch), cls, false}; };
  // Tested before the map, so a letter that is also the glyph of some symbol stays ordinary.
  if (is_letter(ch) || is_digit(ch)) return same(Class::Ord);
  switch (ch) {
    // A bar has no side of its own and counts as Open wherever it stands, so the spacing code sees
    // no left operand for a binary sign right after it.
    case '(': case '[': case '|': return same(Class::Open);
    case ')': case ']': return same(Class::Close);
    case '+': case '*': return same(Class::Bin);
    // The ASCII hyphen becomes the real minus sign; `~` below likewise becomes a no-break space.
    case '-': return CharGlyph{"\u2212", Class::Bin, false};
    case ',': case ';': return same(Class::Punct);
    case ':': case '<': case '=': case '>': return same(Class::Rel);
    case '/': return same(Class::Ord);
    case '~': return CharGlyph{"\u00A0", Class::Ord, false};
    default: break;
  }
  // Product, coproduct and sum, then the n-ary and, or, intersection and union, then two circled
  // operators. This has to come before the map lookup, where LargeOp has been flattened to Ord.
  if ((ch >= 0x220F && ch <= 0x2211) || (ch >= 0x22C0 && ch <= 0x22C3) || ch == 0x2A05 || ch == 0x2A06)
    return CharGlyph{unicode::to_utf8(ch), Class::LargeOp, true};
  return same(glyph_class(ch).value_or(Class::Ord));
}

// A target of exactly one character is settled in the first branch; anything longer is looked up
// as a command name. For example "7" gives a Numeral, "x" an Identifier, "<" an Operator, and "+"
// nothing because its class is Bin.
std::optional<std::pair<std::string, BaseKind>> negated_base(std::string_view target) {
  std::size_t i = 0;
  if (!target.empty()) {
    char32_t ch = unicode::decode_utf8(target, i);
    if (i == target.size()) {
      if (is_digit(ch)) return std::pair{std::string(target), BaseKind::Numeral};
      if (is_letter(ch)) return std::pair{std::string(target), BaseKind::Identifier};
      CharGlyph g = char_glyph(ch);
      // Delimiters are struck out like identifiers, so they do not gain the spacing of a relation.
      if (g.cls == Class::Open || g.cls == Class::Close) return std::pair{std::move(g.glyph), BaseKind::Identifier};
      if (g.cls == Class::Rel) return std::pair{std::move(g.glyph), BaseKind::Operator};
      return std::nullopt;
    }
  }
  if (auto g = symbols::greek(target)) return std::pair{std::string(*g), BaseKind::Identifier};
  auto entry = symbols::table::symbol(target);
  if (!entry) return std::nullopt;
  if (entry->cls == Class::Rel) return std::pair{std::string(entry->glyph), BaseKind::Operator};
  if (entry->letterlike) return std::pair{std::string(entry->glyph), BaseKind::Identifier};
  return std::nullopt;
}

// Rows follow the numeric order of Delim, so a change to that enum needs the same change here. The
// table is static, so the returned reference stays valid.
const DelimGlyphs& delim_glyphs(Delim d) {
  static constexpr DelimGlyphs kDelims[] = {
      {"(", ")"},           {"[", "]"},           {"{", "}"},           {"|", "|"},
      {"\u2016", "\u2016"}, {"\u2016", "\u2016"}, {"\u27E8", "\u27E9"}, {"\u230A", "\u230B"},
      {"\u2308", "\u2309"}, {"\u231C", "\u231C"}, {"\u231D", "\u231D"},
      {"/", "/"},           {"\\", "\\"},         {"\u2191", "\u2191"}, {"\u2193", "\u2193"},
      {"\u2195", "\u2195"}, {"\u21D1", "\u21D1"}, {"\u21D3", "\u21D3"}, {"\u21D5", "\u21D5"},
  };
  return kDelims[static_cast<std::size_t>(d)];
}

// Zero gives an empty string, and five gives five single primes. prime_text differs: it packs five
// as one quadruple and one single prime.
std::string prime_marks(unsigned count) {
  switch (count) {
    case 1: return "\u2032";
    case 2: return "\u2033";
    case 3: return "\u2034";
    case 4: return "\u2057";
    default: break;
  }
  std::string out;
  for (unsigned i = 0; i < count; ++i) out += "\u2032";
  return out;
}

// The entries are in the order of TextSpace's values.
std::string_view text_space(TextSpace s) {
  static constexpr std::string_view kSpaces[] = {"\u2006", "\u2005", "\u00A0", "\u200A"};
  return kSpaces[static_cast<std::size_t>(s)];
}

// Only the ends change: " a  " has lead 1 and trail 2, giving one no-break space, "a", then two.
// Spaces between words stay plain.
std::string text_words(std::string text) {
  std::size_t lead = 0;
  while (lead < text.size() && text[lead] == ' ') ++lead;
  // Bounded by what lead left over, so a text of spaces alone is not counted twice: three spaces
  // give lead 3 and trail 0.
  std::size_t trail = 0;
  while (trail < text.size() - lead && text[text.size() - 1 - trail] == ' ') ++trail;
  if (lead == 0 && trail == 0) return text;
  std::string out;
  for (std::size_t i = 0; i < lead; ++i) out += "\u00A0";
  out.append(text, lead, text.size() - lead - trail);
  for (std::size_t i = 0; i < trail; ++i) out += "\u00A0";
  return out;
}

// Only a glyph that is exactly one backslash is replaced. Otherwise the argument's own view comes
// back, so it lives no longer than the caller's text.
std::string_view office_glyph(std::string_view glyph) { return glyph == "\\" ? "\u2216" : glyph; }

bool space_atom(const Atom& a) {
  if (a.scripted()) return false;
  const auto* c = a.body.get_if<Body::Char>();
  const auto* s = a.body.get_if<Body::Symbol>();
  return (c && c->ch == '~') || (s && symbols::spacing(s->name));
}

namespace {

// The one atom of a list, spaces aside, and its class as an operator.
std::pair<const Atom*, std::optional<Class>> only_operator(std::span<const Atom> list) {
  // The pointer refers into the caller's list. A second atom that is not a space ends the search
  // with nothing.
  const Atom* op = nullptr;
  for (const Atom& a : list) {
    if (space_atom(a)) continue;
    if (op) return {nullptr, std::nullopt};
    op = &a;
  }
  if (!op) return {nullptr, std::nullopt};
  return {op, body_class(op->body)};
}

}  // namespace

// A character always has a class, while a symbol missing from the table falls through to nothing.
std::optional<Class> body_class(const Body& body) {
  if (const auto* c = body.get_if<Body::Char>()) return char_glyph(c->ch).cls;
  if (const auto* s = body.get_if<Body::Symbol>())
    if (auto e = symbols::table::symbol(s->name)) return e->cls;
  // A struck-out sign keeps its sign's class; only relations are struck
  // out as operators.
  if (const auto* n = body.get_if<Body::Negated>()) {
    // The same two sources as in negated(), so the class here agrees with the one that function
    // gives a struck-out relation.
    if (symbols::negated_relation(n->target)) return Class::Rel;
    if (const auto base = negated_base(n->target); base && base->second == BaseKind::Operator) return Class::Rel;
  }
  return std::nullopt;
}

// An empty cls compares unequal to both classes, so an atom that is no operator fails the test.
// This and lone_scripted_operator never both hold, since one forbids a direct sub or sup and the
// other requires one.
bool lone_operator(std::span<const Atom> list) {
  const auto [op, cls] = only_operator(list);
  return op && !op->sub && !op->sup && op->siblings.empty() && (cls == Class::Bin || cls == Class::Rel);
}

bool lone_scripted_operator(std::span<const Atom> list) {
  const auto [op, cls] = only_operator(list);
  return op && (op->sub || op->sup) && (cls == Class::Bin || cls == Class::Rel);
}

}  // namespace velorin::writers::math::inlines
