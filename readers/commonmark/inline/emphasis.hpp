// Resolution of emphasis-like delimiter runs into nested inlines: emphasis
// and strong emphasis, strikeout, sub- and superscript, smart quotes, mark.
#pragma once

#include <cstddef>

#include "core/extensions.hpp"
#include "readers/commonmark/inline/node.hpp"

namespace velorin::readers::commonmark::emphasis {

// Resolves the runs of nodes[bottom..] in place.
void process_emphasis(inlines::Nodes& nodes, std::size_t bottom, const core::Extensions& extensions,
                      bool markdown_family);

// Pairs "==" runs into mark spans and turns every other "=" run into text.
void resolve_mark(inlines::Nodes& nodes, const core::Extensions& extensions, bool markdown_family);

// Whether an inline holds a space, a tab or a break anywhere in its text.
bool inline_carries_break(const ast::Inline& inl);

}  // namespace velorin::readers::commonmark::emphasis
