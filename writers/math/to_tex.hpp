// Unicode math characters as TeX, for the converters that write TeX from
// MathML and from Office Math. The table is the inverse of the math engine's
// symbol tables, restricted to commands that amsmath and amssymb define, plus
// the mathematical alphanumerics (as style commands around the base letter),
// primes, spaces and precomposed accented letters. Whatever has no math form
// is set as text, so a formula never stops TeX for a character.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velorin::writers::math::to_tex {

// The TeX of one character in math mode ("\alpha", "\mathbf{x}", "\#",
// "'"), or nothing when the character stands for itself in TeX math (ASCII
// letters, digits and ordinary signs) or has no math form at all.
std::optional<std::string_view> command(char32_t c);

// The TeX accent command of a combining or spacing accent mark (U+0302 and
// "^" give "\hat"), or nothing.
std::optional<std::string_view> accent(char32_t c);

// Appends `text` as TeX math: characters through `command`, TeX specials
// escaped, a combining accent mark as its command around the character
// before it, and every character without a math form inside "\text{...}".
// A control word is kept apart from a letter or digit that follows it.
void append(std::string_view text, std::string& out);

// Whether `text` ends in a control word (a backslash and ASCII letters).
bool ends_in_control_word(std::string_view text);

// Whether the math engine reads the TeX delimiter `tex` ("|", "\\langle")
// after \left, \middle and \right, so a converter writes those only where
// the formula stays readable.
bool fence_delimiter(std::string_view tex);

// The TeX delimiter of a fence character of MathML or Office Math ("⟨" is
// "\\langle", "∣" is "|"), or nothing when TeX has none.
std::optional<std::string_view> delimiter(std::string_view fence);

// The TeX of a bracket or bar character ("(", "⟨", "∣"), or of a sign set
// as text for LibreOffice ("&" is "\\&"); nothing for any other text (a
// slash, backslash or arrow too).
std::optional<std::string_view> bracket_delimiter(std::string_view glyph);

// A root's index as the optional argument of \sqrt, `[` and `]` included;
// braced when a `]` of its own would close the argument early.
std::string root_index(std::string_view index);

}  // namespace velorin::writers::math::to_tex
