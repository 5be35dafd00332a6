// The Unicode characters of the printable codes of the Symbol and Wingdings
// fonts, indexed by code minus 0x20; an empty entry keeps the character.
#pragma once

#include <array>
#include <string_view>

namespace velorin::readers::docx::symbols {

extern const std::array<std::string_view, 95> SYMBOL_TABLE;
extern const std::array<std::string_view, 95> WINGDINGS_TABLE;

}  // namespace velorin::readers::docx::symbols
