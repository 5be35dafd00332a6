// Bare URLs and e-mail addresses in plain text become links.
#pragma once

#include "ast/document.hpp"

namespace velorin::readers::commonmark::autolink {

// Rewrites the Str inlines of the list (and of nested emphasis-like
// inlines, spans and image descriptions) in place.
void autolink_inlines(ast::Inlines& inlines, bool markdown_family);

}  // namespace velorin::readers::commonmark::autolink
