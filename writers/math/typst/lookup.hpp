// TeX symbol names as Typst text: the spacing commands, Greek letters,
// operator names and symbols by their Typst names, and literal characters
// that have a Typst name. The maps are built once, on first use.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace velorin::writers::math::typst::lookup {

// A Symbol nucleus (control word or symbol without backslash) as Typst
// text; nothing for a name no table knows.
std::optional<std::string> command_str(std::string_view name);

// The Typst name of a literal character, when it has one.
std::optional<std::string_view> glyph_name(char32_t ch);

// Number of characters glyph_name knows (for checks).
std::size_t glyph_name_count();

}  // namespace velorin::writers::math::typst::lookup
