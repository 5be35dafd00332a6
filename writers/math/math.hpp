// The math engine's four entries, one per output form. Each takes the TeX
// source of one formula (without its $ delimiters) and gives nothing when the
// formula cannot be rendered in that form; the calling writer then writes the
// TeX source instead.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ast/document.hpp"

namespace velorin::writers::math {

// The formula as Unicode document inlines (italic letters, spaced operators,
// scripts as Superscript and Subscript) for the plain-text-like writers.
// Inline and display formulas render alike. An empty formula gives an empty
// list.
std::optional<ast::Inlines> to_inlines(std::string_view source);

namespace mathml {
// The formula as the text of one MathML math element (ODT).
std::optional<std::string> to_mathml(std::string_view source, bool display);
}  // namespace mathml

namespace omml {
// The formula as an Office Math fragment with the m: prefix and no namespace
// declaration (DOCX).
std::optional<std::string> to_omml(std::string_view source, bool display);
}  // namespace omml

// The formula as Typst math (without the surrounding $), with the Typst
// label of its first \label when it has one.
std::optional<std::pair<std::string, std::optional<std::string>>> to_typst_labeled(std::string_view source,
                                                                                   bool display);

using mathml::to_mathml;
using omml::to_omml;

}  // namespace velorin::writers::math
