// Plain text as document inlines: words and the spaces between them.
#pragma once

#include <string_view>

#include "ast/document.hpp"

namespace velorin::readers::inline_text {

// Splits at every run of Unicode white space: one Str per word, one Space
// between two words, nothing for leading or trailing white space.
ast::Inlines words_to_inlines(std::string_view text);

}  // namespace velorin::readers::inline_text
