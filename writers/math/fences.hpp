// The delimiters the math engine reads after \left, \middle and \right,
// shared with the converters that write TeX so they write no other, and the
// kinds of the brackets, bars and slashes of a row.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/function_ref.hpp"
#include "writers/math/atom.hpp"
#include "writers/math/symbols.hpp"

namespace velorin::writers::math {

struct DelimForm {
  std::string_view command;  // empty for a character form
  char32_t ch;
  std::optional<Delim> delim;
  bool opening;  // after \middle
};

inline constexpr DelimForm kFenceForms[] = {
    {"", '(', Delim::Paren, true},
    {"", ')', Delim::Paren, false},
    {"lparen", 0, Delim::Paren, true},
    {"rparen", 0, Delim::Paren, false},
    {"", '[', Delim::Bracket, true},
    {"", ']', Delim::Bracket, false},
    {"lbrack", 0, Delim::Bracket, true},
    {"rbrack", 0, Delim::Bracket, false},
    {"{", 0, Delim::Brace, true},
    {"}", 0, Delim::Brace, false},
    {"lbrace", 0, Delim::Brace, true},
    {"rbrace", 0, Delim::Brace, false},
    {"", '|', Delim::Bar, true},
    {"lvert", 0, Delim::Bar, true},
    {"rvert", 0, Delim::Bar, false},
    {"vert", 0, Delim::Bar, true},
    {"|", 0, Delim::DoubleBar, true},
    {"lVert", 0, Delim::DoubleBar, true},
    {"rVert", 0, Delim::DoubleBar, false},
    {"Vert", 0, Delim::DoubleVert, true},
    {"", '<', Delim::Angle, true},
    {"", '>', Delim::Angle, false},
    {"langle", 0, Delim::Angle, true},
    {"rangle", 0, Delim::Angle, false},
    {"lfloor", 0, Delim::Floor, true},
    {"rfloor", 0, Delim::Floor, false},
    {"lceil", 0, Delim::Ceil, true},
    {"rceil", 0, Delim::Ceil, false},
    {"ulcorner", 0, Delim::UpperLeftCorner, true},
    {"urcorner", 0, Delim::UpperRightCorner, false},
    {"", '/', Delim::Slash, true},
    {"backslash", 0, Delim::Backslash, true},
    {"uparrow", 0, Delim::UpArrow, true},
    {"downarrow", 0, Delim::DownArrow, true},
    {"updownarrow", 0, Delim::UpDownArrow, true},
    {"Uparrow", 0, Delim::DoubleUpArrow, true},
    {"Downarrow", 0, Delim::DoubleDownArrow, true},
    {"Updownarrow", 0, Delim::DoubleUpDownArrow, true},
    {"", '.', std::nullopt, true},
};

// The fence form of a character or symbol atom's body, or null. `<` and `>` in a row are relations, no form.
const DelimForm* row_form(const Body& body);

// Brackets with a side of their own: parentheses, square brackets, braces,
// angles, floors and ceilings.
inline bool sided_bracket(Delim d) {
  return d == Delim::Paren || d == Delim::Bracket || d == Delim::Brace || d == Delim::Angle || d == Delim::Floor ||
         d == Delim::Ceil;
}

// A body split at the middle brackets `nested` picks, each of which stands
// as a fence beside the part of the body it faces (an opening one before the
// part after it, a closing one after the part before it). `part` gets each
// part in order with the bracket opening it and the one closing it, either
// null; the parts are views of the body, lowered in place by the caller.
void split_at_middles(
    std::span<const Atom> body, core::FunctionRef<bool(const Atom&)> nested,
    core::FunctionRef<void(std::span<const Atom>, const Body::MiddleDelim* open, const Body::MiddleDelim* close)>
        part);

// The slash, the backslash and the vertical arrows: fences LibreOffice reads
// only in an Office Math pair of their own kind, and never as growing MathML
// fences at the ends.
inline bool office_plain_fence(Delim d) { return d >= Delim::Slash; }

// The ampersand, the underscore and the number sign: LibreOffice reads them
// as its own "and", subscript and column separator wherever a formula holds
// them as signs, so they are set as text (MathML) or literal runs (Office
// Math).
inline bool office_operator_glyph(std::string_view g) { return g == "&" || g == "_" || g == "#"; }

// The atoms of a row that a pairing looks at: all of a list's, or those
// at the given places of it, in order (a row whose sized pairs each stand
// as one atom). Positions are counted in the view.
class RowView {
 public:
  RowView(std::span<const Atom> atoms) : atoms_(atoms) {}
  RowView(const Atoms& atoms) : atoms_(atoms) {}
  RowView(std::span<const Atom> atoms, const std::vector<std::size_t>* at) : atoms_(atoms), at_(at) {}
  std::size_t size() const { return at_ ? at_->size() : atoms_.size(); }
  const Atom& operator[](std::size_t k) const { return atoms_[place(k)]; }
  // Where the atom at k stands in the list.
  std::size_t place(std::size_t k) const { return at_ ? (*at_)[k] : k; }

 private:
  std::span<const Atom> atoms_;
  const std::vector<std::size_t>* at_ = nullptr;
};

// How a vertical bar of a row that is no \left or \middle fence (`|`,
// \vert, \lvert, \rvert) stands: as no bar, alone, or opening or closing
// a pair. LibreOffice draws a vertical bar only as one of such a pair of
// fences or as a sign between two operands.
enum class BarSide : std::uint8_t { None, Either, Open, Close };

// How a bracket of a row (a parenthesis, square bracket, brace, angle,
// floor or ceiling written without \left or \right) stands: no bracket, one
// of a pair of its own kind, or alone. LibreOffice reads such brackets in
// pairs and shows an error for one without its partner.
enum class BracketSide : std::uint8_t { None, Paired, Lone };
// `scripted_close`: a closing bracket with scripts still pairs; where it
// does not, both brackets of such a pair are alone. Atoms marked in
// `apart` (by their places in the list) are set apart from the row (an
// n-ary operator's operand): a bracket there is alone.
std::vector<BracketSide> pair_brackets(RowView atoms, bool scripted_close, const std::vector<bool>* apart = nullptr);

// The bars of a row paired within each pair of brackets (`brackets` as
// pair_brackets gives them) and outside them: LibreOffice reads a bracket
// pair as a group, so a bar inside one never pairs with a bar outside.
// Bars marked in `apart` take no part.
std::vector<BarSide> pair_bars(RowView atoms, const std::vector<BracketSide>& brackets);

// The delimiter of a \big-style atom that pairs (a bracket or a single or
// double bar), its size and the side it stands on: its command's (\bigl,
// \bigr) or its own; a bar without either stands on either side.
struct SizedFence {
  bool bar = false;
  bool doubled = false;
  bool middle = false;  // \bigm and its kin: a relation between operands, which pairs with none
  BarSide side = BarSide::Either;
  std::uint16_t size = 0;
};
std::optional<SizedFence> sized_fence(const Atom& atom);

inline constexpr std::size_t kAlone = static_cast<std::size_t>(-1);

// The \big-style fences of a row paired: for each, the index of its
// partner, or kAlone; empty when the row holds none. A closing fence takes
// the innermost open one of any kind (a half-open interval), a closing bar
// an open bar of its kind of any size: one opened as one (\bigl|) past
// side-less bars, else the innermost; a bar without a side closes an open
// bar of its kind and size, else opens (`\Big| a + \big| b \big| \Big|`
// nests). An opening fence with scripts opens nothing; a closing
// one with scripts pairs only where `scripted_close` says so (the writer
// gives the pair its scripts). Atoms marked in `apart` take no part.
// `nesting`: how deep the pairs nest.
std::vector<std::size_t> pair_sized(std::span<const Atom> atoms, bool scripted_close, const std::vector<bool>* apart,
                                    std::size_t& nesting);

// The class of a bare character or symbol atom (no scripts); nothing for
// any other atom.
std::optional<symbols::Class> sign_class(const Atom& atom);

// Binary signs LibreOffice also takes with no operand before them: the
// signs that can open a formula (+, -, \pm, \mp).
bool stands_first(const Body& body);

// Whether the atom at i is a relation right after a relation or binary
// operator (`<=` written as two signs, `= =`), which LibreOffice draws only
// with an operand between them.
bool relation_after_operator(RowView atoms, std::size_t i);

}  // namespace velorin::writers::math
