// Text to inline nodes, shared by the inline parser and the places that turn
// raw text into inlines directly.
#pragma once

#include <string_view>

#include "ast/document.hpp"

namespace velorin::readers::rst::inline_helpers {

// Appends the words of `text` as Str nodes: a space or TAB gives one Space
// (never after a Space or SoftBreak), a line feed always a SoftBreak; every
// other character, other white space included, belongs to a word.
void push_text(ast::Inlines& out, std::string_view text);

// Space and SoftBreak nodes removed from both ends.
void strip_breaks(ast::Inlines& inlines);

}  // namespace velorin::readers::rst::inline_helpers
