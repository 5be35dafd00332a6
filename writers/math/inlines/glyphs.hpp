// Glyphs and classes of single characters in a formula, shared by the
// renderers: the class of any character that is the glyph of a known symbol,
// the glyph and class of a literal character, and the base a \not negates.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "writers/math/atom.hpp"
#include "writers/math/symbols.hpp"

namespace velorin::writers::math::inlines {

using symbols::Class;

// The class of a character that is the glyph of a symbol, taken from the
// first symbol (in the Typst pair order) with that glyph; Open, Close and
// LargeOp count as Ord. The map is built once, on first use.
std::optional<Class> glyph_class(char32_t ch);

// Number of characters glyph_class knows, per class (for checks).
struct GlyphClassCounts {
  std::size_t total = 0;
  std::size_t per_class[7] = {};
};
GlyphClassCounts glyph_class_counts();

// A letter: ASCII, or alphabetic from U+00AA up. A digit: ASCII only.
bool is_letter(char32_t ch);
inline bool is_digit(char32_t ch) { return ch >= '0' && ch <= '9'; }

struct CharGlyph {
  std::string glyph;
  Class cls;
  bool large_op;  // set only for the large-operator characters (sum, prod, ...)
};

// The glyph and class of a literal character of a formula.
CharGlyph char_glyph(char32_t ch);

// The class of a character or symbol body as an operator, or of a sign
// struck out with \not; nothing for any other body or a symbol no table
// knows.
std::optional<Class> body_class(const Body& body);

// Whether an atom is a bare space (`~`, `\,`, `\quad`, ...).
bool space_atom(const Atom& atom);

// Whether a list is, spacing aside, one bare relation or binary operator
// (the `=` of an array's material column), which LibreOffice draws only
// between operands.
bool lone_operator(std::span<const Atom> list);

// Whether a list is, spacing aside, one scripted binary operator or
// relation (`*_i`, `\le_i`), which LibreOffice too draws only between
// operands.
bool lone_scripted_operator(std::span<const Atom> list);

// What a \not stands on.
enum class BaseKind : std::uint8_t { Operator = 0, Identifier = 1, Numeral = 2 };

// The base of a Negated atom's target (one character or a command name):
// its text and kind, or nothing when it cannot be negated. The caller adds
// U+0338.
std::optional<std::pair<std::string, BaseKind>> negated_base(std::string_view target);

// The opening and closing glyphs of a \left ... \right delimiter.
struct DelimGlyphs {
  std::string_view open;
  std::string_view close;
};
const DelimGlyphs& delim_glyphs(Delim d);

// A run of primes as one sign: the single to quadruple prime signs for
// one to four, else that many single primes.
std::string prime_marks(unsigned count);

// The character a space inside a text argument stands for.
std::string_view text_space(TextSpace s);

// A text token's words with the spaces at its ends no-break spaces: formula
// readers drop plain white space there ("a " before a bold word).
std::string text_words(std::string text);

// A symbol's glyph as formula editors draw it: LibreOffice reads a reverse
// solidus as an escape and loses what follows; the set minus is its
// backslash operator.
std::string_view office_glyph(std::string_view glyph);

}  // namespace velorin::writers::math::inlines
