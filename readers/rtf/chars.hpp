// Character helpers of the RTF reader: code page 1252, special-character
// words and picture sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ast/document.hpp"

namespace velorin::readers::rtf::chars {

// A byte of code page 1252; its five undefined bytes keep their value.
char32_t windows_1252(unsigned char byte);
// The character a control word such as "emdash" stands for.
std::optional<char32_t> special_char(std::string_view name);
// "width" and "height" in inches from goal sizes in twips.
ast::Attr picture_attr(std::optional<std::int32_t> width, std::optional<std::int32_t> height);

}  // namespace velorin::readers::rtf::chars
