// The formula as Unicode document inlines: letters in italics, operators and
// relations with thin Unicode spaces around them, scripts as Superscript and
// Subscript. Only constructs with a linear form render; anything that needs
// two-dimensional layout (fractions, radicals, matrices, limits above and
// below) makes the whole formula come back as nothing, and the writer keeps
// its TeX.
//
// lower_styled renders an atom list (one nucleus per atom, style wrapper,
// scripts, spacing by class); render_nucleus renders one atom's nucleus and
// calls lower_styled back for the lists inside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "writers/math/atom.hpp"
#include "writers/math/symbols.hpp"

namespace velorin::writers::math::inlines {

using symbols::Class;
using symbols::LetterStyle;

// The style an atom list is lowered in; the style commands choose it for
// their body.
enum class InlineStyle : std::uint8_t {
  Default = 0,      // letters italic
  Bold = 1,         // letters upright, each nucleus in Strong
  Italic = 2,       // letters italic, each nucleus in Emph
  BoldItalic = 3,   // letters italic, each nucleus in Strong holding Emph
  Upright = 4,      // letters upright
  Monospace = 5,    // Code inlines
  Alphabet = 6,     // letters in the LetterStyle alphabet
  BoldAlphabet = 7, // the same inside Strong
};

// One rendered nucleus.
struct Rendered {
  ast::Inlines inlines;
  bool takes_limits = false;  // its scripts belong above and below it
  Class cls = Class::Ord;     // for spacing
  bool operator_name = false; // \sin, \operatorname{...}: a thin space follows it
};

// --- lists
std::optional<ast::Inlines> lower_styled(const Atoms& atoms, InlineStyle style, LetterStyle letters);
// Joins adjacent top-level Str inlines, except after a Str ending in a
// backslash.
ast::Inlines merge_adjacent_str(ast::Inlines in);
// U+2057 for every four primes, then one prime sign for the rest.
std::string prime_text(unsigned count);
// Every top-level Emph replaced by its own content, stripped the same way.
ast::Inlines strip_italic(ast::Inlines in);

// --- nuclei
std::optional<Rendered> render_nucleus(const Body& body, InlineStyle style, LetterStyle letters);
std::optional<Rendered> styled(const Atoms& atoms, InlineStyle style, LetterStyle letters);
std::optional<Rendered> math_class_wrapper(const Atoms& atoms, Class cls);
// The atoms as upright Str inlines (symbols, characters, numbers, groups),
// or nothing when one has a script or is anything else.
std::optional<ast::Inlines> upright_inner(const Atoms& atoms);
// Every top-level Emph holding exactly one Str replaced by that Str.
ast::Inlines flatten_emph(ast::Inlines in);

// --- characters and glyphs
Rendered render_char(char32_t ch, InlineStyle style, LetterStyle letters);
// Something only in the Monospace, Alphabet and BoldAlphabet styles.
std::optional<ast::Inline> style_glyph(char32_t ch, InlineStyle style, LetterStyle letters);
std::string substitute_char(char32_t ch, LetterStyle letters);
std::string substitute_run(std::string_view text, LetterStyle letters);
ast::Inline style_single_glyph(std::string_view glyph, bool letterlike, InlineStyle style, LetterStyle letters);
ast::Inline italic(std::string_view text);
// The mark appended to the one Str of the list, looking into an Emph;
// nothing for any other shape.
std::optional<ast::Inlines> append_combining(ast::Inlines list, std::string_view mark);

}  // namespace velorin::writers::math::inlines
