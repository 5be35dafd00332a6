// The first two stages of reading a formula: `tokenize` cuts the TeX source
// into tokens, and `expand_macros` applies the formula's own \newcommand and
// \renewcommand definitions. Neither can fail.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "core/limits.hpp"
#include "writers/math/token.hpp"

namespace velorin::writers::math::parse::lexer {

// Limits of expansion for one formula.
inline constexpr std::size_t kExpansionBudget = core::limits::kMathExpansions;
// A further pass starts only on a list of at most this many tokens.
inline constexpr std::size_t kPassCeiling = core::limits::kMathPassCeiling;
// Within a pass, a use whose replacement would take the list past this many
// tokens stays unexpanded, and no further pass starts.
inline constexpr std::size_t kListLimit = core::limits::kMathListTokens;
// Expansion may add at most this many tokens per token of the formula, plus
// kGrowthAllowance, and copy at most kWorkFactor times that allowance over
// all passes: its cost follows the size of what it makes. Past either, the
// uses left stay unexpanded (and the formula is kept as TeX).
inline constexpr std::size_t kGrowthPerToken = core::limits::kMathGrowthPerToken;
inline constexpr std::size_t kGrowthAllowance = core::limits::kMathGrowthAllowance;
inline constexpr std::size_t kWorkFactor = core::limits::kMathCopyFactor;

// Control words are runs of ASCII letters; a backslash before any other
// character makes a control symbol named by that character; a backslash that
// ends the source is a Char. A run of white space is one Space; a Number is
// ASCII digits with at most one full stop that a digit follows.
TokenList tokenize(std::string_view source);

// Removes the definitions and replaces every use of a defined macro by its
// body with the arguments put in, pass after pass, within the limits above.
TokenList expand_macros(TokenList list);

// When tokens[pos] opens a group: the tokens inside it up to its matching
// Close, with pos moved past that Close. Nothing (pos unchanged) when there
// is no Open at pos or the group does not close.
std::optional<std::span<const Token>> read_group(std::span<const Token> tokens, std::size_t& pos);

}  // namespace velorin::writers::math::parse::lexer
