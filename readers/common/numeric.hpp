// Decimal formatting of floating-point numbers in the general style the
// readers use for numbers taken from their input ("3.0", "2.5e-2").
#pragma once

#include <string>

namespace velorin::readers::numeric {

// Shortest round-trip digits; exponent form below 0.1 and from 1e7 on;
// "0.0" for zero, NaN and infinities.
std::string general_decimal(double x);

}  // namespace velorin::readers::numeric
