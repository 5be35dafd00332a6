// Decimal formatting of floating-point numbers in the general style the
// readers use for numbers taken from their input ("3.0", "2.5e-2").
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velorin::readers::numeric {

// Shortest round-trip digits; exponent form below 0.1 and from 1e7 on;
// "0.0" for zero, NaN and infinities.
std::string general_decimal(double x);

// The character whose code point the hexadecimal digits give (any number of
// leading zeros); nothing for an empty text, another character, a value
// beyond U+10FFFF or a surrogate.
std::optional<char32_t> hex_scalar(std::string_view hex);

}  // namespace velorin::readers::numeric
