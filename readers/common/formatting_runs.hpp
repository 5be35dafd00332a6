// Word-processor text comes in runs, each with its own formatting, and the
// readers wrap each run on its own: an italic sentence that a link or a
// field parts becomes several emphases. This joins them back into the spans
// the reader of the document sees.
#pragma once

#include "ast/document.hpp"

namespace velorin::readers::formatting_runs {

// A formatting that wraps a run: emphasis, strong, strikeout, super- and
// subscript, small caps, underline.
bool is_formatting(ast::Inline::Kind k);

// An anchor: an empty span, a place a link points at rather than text.
inline bool is_anchor(const ast::Inline& in) {
  return in.kind() == ast::Inline::Kind::Span && in.children()->empty();
}

// Neighbouring formattings of one kind become one, at every depth; a link whose
// whole text carries a formatting its neighbour carries too goes inside
// that formatting (underline excepted: links keep their own), so that the
// two join. Lists are walked from an explicit stack: nesting costs no
// native stack.
void join(ast::Inlines& inlines);

}  // namespace velorin::readers::formatting_runs
