// Character helpers of the RTF reader: code pages, special-character words
// and picture sizes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ast/document.hpp"

namespace velorin::readers::rtf::chars {

// A byte of code page 1252; its five undefined bytes keep their value.
char32_t windows_1252(unsigned char byte);
// A byte of a single-byte code page (the Windows pages 874 and 1250 to
// 1258, Mac Roman 10000, DOS 437 and 850). A page without a table here
// reads as 1252; a byte a page leaves undefined keeps its value.
char32_t code_page_char(std::uint16_t page, unsigned char byte);
// The code page of a font's character set (its "fcharset"), or none for the
// default set and the sets without a table here.
std::optional<std::uint16_t> charset_code_page(std::int32_t charset);
// The character a control word such as "emdash" stands for.
std::optional<char32_t> special_char(std::string_view name);
// "width" and "height" in inches from goal sizes in twips.
ast::Attr picture_attr(std::optional<std::int32_t> width, std::optional<std::int32_t> height);

}  // namespace velorin::readers::rtf::chars
