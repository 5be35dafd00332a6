/*
 * Forwards both measurements unchanged to the unicode functions, so their results are decided
 * there.
 */
#include "writers/common/width.hpp"

#include "ast/unicode.hpp"

namespace velorin::writers::common::width {

std::size_t char_width(char32_t c) { return unicode::char_width(c); }

std::size_t display_width(std::string_view text) { return unicode::display_width(text); }

}  // namespace velorin::writers::common::width
