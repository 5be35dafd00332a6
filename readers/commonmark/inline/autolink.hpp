// Bare URLs and e-mail addresses in plain text become links.
#pragma once

#include <string_view>

#include "ast/document.hpp"

namespace velorin::readers::commonmark::autolink {

// Rewrites the Str inlines of the list (and of nested emphasis-like
// inlines, spans and image descriptions) in place.
void autolink_inlines(ast::Inlines& inlines, bool markdown_family);

// False when no inline parsed from the markdown `raw` can hold a link:
// every link word holds "@", "://" or "www.", and a word holds them only
// where the raw text does or where an escape or an entity made them. A few
// byte searches spare the walk over every word of most paragraphs.
bool may_link(std::string_view raw);

}  // namespace velorin::readers::commonmark::autolink
