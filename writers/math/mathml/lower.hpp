// The lowering of atom trees to MathML nodes, shared by its three files:
// lists, scripts and limits (lower.cpp), one nucleus (nucleus.cpp), and the
// builders of fences, tables, braces, stacks, arrows, negations and mod
// forms (builders.cpp).
//
// `display` travels down unchanged except into math inside text, which is
// always inline. `depth` counts nested lists; lists deeper than kMaxDepth
// are not lowered and the whole formula is refused, so the writer keeps its
// TeX instead of showing a formula with parts missing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/limits.hpp"
#include "writers/math/atom.hpp"
#include "writers/math/mathml/tree.hpp"
#include "writers/math/symbols.hpp"

namespace velorin::writers::math::mathml {

using symbols::Class;

inline constexpr unsigned kMaxDepth = core::limits::kMathRenderDepth;

// What one rendering learns on the way down.
struct Ctx {
  bool too_deep = false;
  // A construct LibreOffice cannot draw: the formula stays TeX.
  bool undrawable = false;
};

// --- lists and scripts
Nodes lower_seq(Ctx& ctx, std::span<const Atom> atoms, bool display, unsigned depth);
// The atoms lowered one level deeper, as one node.
Node slot(Ctx& ctx, const Atoms& atoms, bool display, unsigned depth);
// One node: the only node of the list, else an mrow of them all.
Node group(Nodes nodes);
Node apply_scripts(Ctx& ctx, Node base, const Atoms* sub, const Atoms* sup, bool limits, bool display,
                   unsigned depth);

// --- one nucleus: its nodes appended to out (none, one or several)
void nucleus(Ctx& ctx, const Body& body, bool display, unsigned depth, Nodes& out);

struct CharGlyph {
  std::string glyph;
  Class cls;
};
// The glyph and class of a literal sign; here the vertical bar closes.
CharGlyph char_glyph(char32_t ch);
// An mtext element; `variant` is its mathvariant, none when empty.
Node mtext(std::string text, std::string_view variant);
// A sign set as text, as LibreOffice cannot pair or place it as an
// operator; its class lets a reader take it back as the sign.
Node delimiter_text(std::string text);
// A token element (mi, mn, mo) holding text, made in place: a finished
// element would be moved once more into its node.
Node token(const Name& name, std::string_view text);

enum class MathStyle : std::uint8_t {
  DoubleStruck = 0, Script = 1, Fraktur = 2, Bold = 3, SansSerif = 4, Monospace = 5, Italic = 6, Normal = 7,
  BoldItalic = 8,
};
// Restyles every mi and mn below node whose whole text the style can map.
void apply_math_style(Node& node, MathStyle style);
// A letter or digit of a contiguous mathematical alphabet.
std::optional<std::string> block_glyph(char32_t ch, char32_t capital, char32_t small, bool has_digits, char32_t digit);

// --- builders
namespace builders {

// The opening and closing glyphs of a delimiter; empty when absent.
std::string_view open_glyph(const std::optional<Delim>& d);
std::string_view close_glyph(const std::optional<Delim>& d);

Node fenced(std::string_view open, std::string_view close, Nodes nodes);
Node delimited(Ctx& ctx, const Body::Delimited& d, bool display, unsigned depth);
Node binomial(Ctx& ctx, const Atoms& top, const Atoms& bottom, BinomFence fence, bool display, unsigned depth);
Node matrix(Ctx& ctx, MatrixFence fence, const Rows& rows, bool display, unsigned depth);
Node grid(Ctx& ctx, const Body::Table& table, bool display, unsigned depth);
// The rows of a table (null for a matrix, whose columns are centred).
Node table_element(Ctx& ctx, const Body::Table* table, const Rows& rows, bool display, unsigned depth);
Nodes big_delimiter(Ctx& ctx, std::uint16_t size, BigSide side, const Atom& inner, bool display, unsigned depth);
Nodes brace_atom(Ctx& ctx, bool under, const Atoms& body, const Atom& atom, bool display, unsigned depth);
// The base or script of an over- or underscript element, in a form
// LibreOffice draws.
Node stack_part(Node n);
Node stack_over_under(Ctx& ctx, bool under, const Atoms& script, const Atoms& base, bool display, unsigned depth);
Node ext_arrow(Ctx& ctx, std::string_view arrow, const std::optional<Atoms>& below, const Atoms& above,
               bool display, unsigned depth);
Node negated(std::string_view target);
Node negated_group(Ctx& ctx, const Atoms& atoms, bool display, unsigned depth);
Nodes modulo(Ctx& ctx, ModKind kind, const std::optional<Atoms>& argument, bool display, unsigned depth);

}  // namespace builders

}  // namespace velorin::writers::math::mathml
