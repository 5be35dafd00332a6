// Roman numeral readings shared by the readers: a strict one for markdown
// list markers and two loose ones for man-page and reStructuredText
// enumerators.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velorin::readers::roman {

// The whole text must be a well-formed numeral (ASCII letters of either
// case); repeated "iiii"-style units up to four are allowed. Nothing for an
// empty text, any other character, or a value of 0.
std::optional<std::uint32_t> roman_value_strict(std::string_view text);

// Sum of the digits, a digit smaller than its right neighbour subtracted.
std::optional<std::int32_t> roman_value_loose_forward(std::string_view text);

// Read right to left: a digit smaller than the largest seen so far is
// subtracted.
std::optional<std::int32_t> roman_value_loose_reverse(std::string_view text);

}  // namespace velorin::readers::roman
