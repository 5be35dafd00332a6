// Display width of text in terminal columns: the one measure every
// plain-text layout uses.
#pragma once

#include <cstddef>
#include <string_view>

namespace velorin::writers::common::width {

// Columns one character occupies: 0 for control characters, combining marks
// and zero-width characters, 2 for East Asian wide characters and emoji, 1
// otherwise.
std::size_t char_width(char32_t c);

// Columns the text occupies. Printable ASCII costs one scan and no decoding.
std::size_t display_width(std::string_view text);

}  // namespace velorin::writers::common::width
