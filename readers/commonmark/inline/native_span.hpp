// Pairs raw HTML "<span ...>" and "</span>" inlines into Span inlines.
#pragma once

#include <optional>
#include <string_view>

#include "ast/document.hpp"

namespace velorin::readers::commonmark::native_span {

ast::Inlines pair_native_spans(ast::Inlines inlines);

struct SpanTag {
  bool close = false;
  ast::Attr attr;  // of an open tag
};
// An open or a close span tag, or nothing for any other text.
std::optional<SpanTag> classify_span_tag(std::string_view tag);

}  // namespace velorin::readers::commonmark::native_span
