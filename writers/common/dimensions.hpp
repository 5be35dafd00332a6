// Image dimensions: reading width and height values written as bare
// numbers, pixels, percentages or physical lengths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "ast/document.hpp"

namespace velorin::writers::common::dimensions {

struct Pixels {
  std::uint64_t value;
  friend bool operator==(const Pixels&, const Pixels&) = default;
};
struct Percent {
  double value;
  friend bool operator==(const Percent&, const Percent&) = default;
};
struct Length {
  double value;
  std::string unit;  // cm, mm, in, pt, pc or em
  friend bool operator==(const Length&, const Length&) = default;
};
using Dimension = std::variant<Pixels, Percent, Length>;

// Digits, optionally followed by one full stop and digits; nothing else.
std::optional<double> parse_dimension_number(std::string_view text);
// "%" gives Percent; px or no suffix gives Pixels (truncated, saturating);
// cm, mm, in, inch, pt, pc and em give Length. Suffixes are case-sensitive.
std::optional<Dimension> parse_dimension(std::string_view text);
// Inches per unit for in, cm, mm, pt, pc and em; 0 for any other text.
double unit_inches(std::string_view unit);
// The value of the first pair whose key equals the key exactly.
std::optional<std::string> attribute_value(const ast::Attr& attr, std::string_view key);
// The value rounded to five decimals without trailing zeros, then the unit.
std::string format_length_dimension(double value, std::string_view unit);
// Shortest decimal that reads back as the same double, always with a
// fractional part ("50.0"); exponent form from 1e16 up and below 1e-4.
std::string format_shortest(double value);
// The attributes an HTML image is written with: pixel sizes stay attributes
// (after the others), percentages and lengths join the style attribute
// (first), unreadable sizes are dropped.
ast::Attr normalize_image_attr(const ast::Attr& attr);

}  // namespace velorin::writers::common::dimensions
