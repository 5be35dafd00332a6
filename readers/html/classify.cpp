#include "readers/html/classify.hpp"

#include <algorithm>
#include <iterator>

namespace velorin::readers::html::classify {

std::optional<BlockKind> block_kind(std::string_view n) {
  using K = BlockKind;
  if (n == "p") return K{K::Para};
  if (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6') return K{K::Header, n[1] - '0'};
  if (n == "ul" || n == "menu") return K{K::BulletList};
  if (n == "ol") return K{K::OrderedList};
  if (n == "blockquote") return K{K::BlockQuote};
  if (n == "pre") return K{K::Pre};
  if (n == "hr") return K{K::HorizontalRule};
  if (n == "div") return K{K::Div, 0, false};
  if (n == "aside" || n == "header" || n == "section") return K{K::Div, 0, true};
  if (n == "dl") return K{K::DefinitionList};
  if (n == "table") return K{K::Table};
  if (n == "figure") return K{K::Figure};
  return std::nullopt;
}

InlineKind inline_kind(std::string_view n) {
  using K = InlineKind;
  if (n == "i" || n == "em") return {K::Emph, {}};
  if (n == "b" || n == "strong") return {K::Strong, {}};
  if (n == "s" || n == "del" || n == "strike") return {K::Strikeout, {}};
  if (n == "u" || n == "ins") return {K::Underline, {}};
  if (n == "sup") return {K::Superscript, {}};
  if (n == "sub") return {K::Subscript, {}};
  if (n == "q") return {K::Quoted, {}};
  if (n == "br") return {K::LineBreak, {}};
  if (n == "span") return {K::Span, {}};
  if (n == "bdo") return {K::Directional, {}};
  if (n == "kbd" || n == "dfn" || n == "mark" || n == "abbr" || n == "small") return {K::ClassedSpan, {}};
  if (n == "code" || n == "tt") return {K::Code, {}};
  if (n == "var") return {K::Code, "variable"};
  if (n == "samp") return {K::Code, "sample"};
  if (n == "a") return {K::Anchor, {}};
  if (n == "img") return {K::Image, {}};
  if (n == "style") return {K::Style, {}};
  if (n == "script") return {K::Script, {}};
  if (n == "input") return {K::Input, {}};
  return {K::Other, {}};
}

bool is_raw_block_tag(std::string_view n) {
  static constexpr std::string_view kNames[] = {
      "dir",    "map",     "nav",     "svg",     "form",     "audio",    "video",    "button", "canvas",
      "center", "footer",  "hgroup",  "iframe",  "object",   "output",   "address",  "article", "caption",
      "details", "summary", "colgroup", "fieldset", "noscript", "progress", "figcaption",
  };
  static_assert(std::size(kNames) == 25);
  return std::find(std::begin(kNames), std::end(kNames), n) != std::end(kNames);
}

}  // namespace velorin::readers::html::classify
