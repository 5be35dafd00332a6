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
// The same, keeping the style switches (`\displaystyle`, `\textstyle`,
// `\scriptstyle`, `\scriptscriptstyle`) as Styled atoms named after them
// around the rest of their list, for the renderers that can set a style.
std::optional<Atoms> parse_with_styles(std::string_view source);
// One of those switches: whether it sets display style, and its script
// level (0 for display and text style).
struct StyleSwitchInfo {
  std::string_view command;
  bool display;
  unsigned level;
};
std::optional<StyleSwitchInfo> style_switch(std::string_view name);
// Whether a Styled command is one of those switches.
bool is_switch_command(std::string_view name);

// The text command of a bold italic text font, which a paragraph column's
// declarations or a text command inside a bold or italic column give; no
// TeX command writes it, so it cannot come from the source.
inline constexpr std::string_view kBoldItalicText = "textbf textit";

// Where column j of a table puts its cells, and the name of an alignment
// ("left", "center", "right").
ColumnAlign column_align(const Body::Table& table, std::size_t j);
std::string_view align_name(ColumnAlign align);

// A label name as Typst writes it: "<name>" for names of ASCII letters,
// digits and - . : _, else #label("...") with backslashes and quotes escaped.
std::string format_label(std::string_view name);

}  // namespace velorin::writers::math::parse
