// The math front end: TeX source of one formula in, its atom tree out, or
// nothing when the formula does not parse (the calling writer then keeps the
// TeX).
#pragma once

#include <cstdint>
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

// A text font: its family, series and shape, each set on its own.
struct TextFont {
  enum class Family : std::uint8_t { Roman, Sans, Mono };
  Family family = Family::Roman;
  bool bold = false;
  bool italic = false;
};
// The font a text atom's command sets over `base` (plain upright roman
// text): the command's words applied in turn, as the text commands
// (`\textbf`, `\textup`, `\emph`, ...) and a paragraph column's
// declarations set them. Nothing for a command that is no font
// (`operatorname`).
std::optional<TextFont> text_font(std::string_view command, TextFont base = {});
// The command of a text atom in `font`: the one text command that sets it
// over plain text, or where none does (bold italic, bold sans) the words of
// those that do, joined by a space, which no source can hold.
std::string text_font_command(TextFont font);
// The command of a bold italic text font.
inline constexpr std::string_view kBoldItalicText = "textbf textit";

// Where column j of a table puts its cells, and the name of an alignment
// ("left", "center", "right").
ColumnAlign column_align(const Body::Table& table, std::size_t j);
std::string_view align_name(ColumnAlign align);
// How many cells every row of a grid is written with: as many as its
// longest row holds, as LibreOffice lays the cells out row after row as if
// each row were as long as the first (and reads a short Office Math row as
// no formula); 0, each row its own length, where empty cells would more
// than double the grid (a long row over many short ones).
std::size_t padded_width(const Rows& rows);

// A label name as Typst writes it: "<name>" for names of ASCII letters,
// digits and - . : _, else #label("...") with backslashes and quotes escaped.
std::string format_label(std::string_view name);

}  // namespace velorin::writers::math::parse
