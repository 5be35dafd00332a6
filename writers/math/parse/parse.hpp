// The math front end: TeX source of one formula in, its atom tree out, or
// nothing when the formula does not parse (the calling writer then keeps the
// TeX).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "writers/math/atom.hpp"

namespace velorin::writers::math::parse {

// The formula's top-level atom list; empty for an empty or all-space
// formula. A pure function of its text.
std::optional<Atoms> parse(std::string_view source);

// A label name as Typst writes it: "<name>" for names of ASCII letters,
// digits and - . : _, else #label("...") with backslashes and quotes escaped.
std::string format_label(std::string_view name);

}  // namespace velorin::writers::math::parse
