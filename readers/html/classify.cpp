/*
 * Maps element names to what the HTML converter makes of them. The converter asks for a block kind
 * first; if there is none and raw markup is kept, it checks the raw block names, and the remaining
 * elements go by their inline kind. The functions share no state, and names match by exact
 * lower-case spelling.
 */
#include "readers/html/classify.hpp"

namespace velorin::readers::html::classify {

// Every table is looked up by length first, so that most names are settled
// by one or two comparisons.

std::optional<BlockKind> block_kind(std::string_view n) {
  using K = BlockKind;
  // The length also guards the indexing below: an empty name reaches the default, so no character
  // is read from it.
  switch (n.size()) {
    case 1:
      if (n[0] == 'p') return K{K::Para};
      break;
    case 2:
      // "h3" gives level 3 ('3' - '0'), while "h7" matches nothing and "hr" fails the digit range,
      // to be caught below.
      if (n[0] == 'h' && n[1] >= '1' && n[1] <= '6') return K{K::Header, n[1] - '0'};
      if (n == "ul") return K{K::BulletList};
      if (n == "ol") return K{K::OrderedList};
      if (n == "hr") return K{K::HorizontalRule};
      if (n == "dl") return K{K::DefinitionList};
      break;
    case 3:
      if (n == "pre") return K{K::Pre};
      if (n == "dir") return K{K::BulletList};
      if (n == "div") return K{K::Div, 0, false};
      break;
    case 4:
      if (n == "menu") return K{K::BulletList};
      break;
    case 5:
      // A section-like division gets its element name as first class when divisions are kept, and
      // skips the line-block test that a plain "div" may undergo.
      if (n == "aside") return K{K::Div, 0, true};
      if (n == "table") return K{K::Table};
      break;
    case 6:
      if (n == "header") return K{K::Div, 0, true};
      if (n == "figure") return K{K::Figure};
      break;
    case 7:
      if (n == "section") return K{K::Div, 0, true};
      break;
    case 10:
      if (n == "blockquote") return K{K::BlockQuote};
      break;
    default:
      break;
  }
  return std::nullopt;
}

InlineKind inline_kind(std::string_view n) {
  using K = InlineKind;
  switch (n.size()) {
    case 1:
      switch (n[0]) {
        case 'i': return {K::Emph, {}};
        case 'b': return {K::Strong, {}};
        case 's': return {K::Strikeout, {}};
        case 'u': return {K::Underline, {}};
        case 'q': return {K::Quoted, {}};
        case 'a': return {K::Anchor, {}};
        default: break;
      }
      break;
    case 2:
      if (n == "em") return {K::Emph, {}};
      if (n == "br") return {K::LineBreak, {}};
      if (n == "tt") return {K::Code, {}};
      break;
    case 3:
      if (n == "del") return {K::Strikeout, {}};
      if (n == "ins") return {K::Underline, {}};
      if (n == "sup") return {K::Superscript, {}};
      if (n == "sub") return {K::Subscript, {}};
      if (n == "bdo") return {K::Directional, {}};
      if (n == "kbd" || n == "dfn") return {K::ClassedSpan, {}};
      // The class given here replaces the element's own classes; an empty one, as for "code" and
      // "tt", leaves them alone.
      if (n == "var") return {K::Code, "variable"};
      if (n == "img") return {K::Image, {}};
      break;
    case 4:
      if (n == "span") return {K::Span, {}};
      if (n == "code") return {K::Code, {}};
      if (n == "mark" || n == "abbr") return {K::ClassedSpan, {}};
      if (n == "samp") return {K::Code, "sample"};
      break;
    case 5:
      if (n == "small") return {K::ClassedSpan, {}};
      if (n == "style") return {K::Style, {}};
      if (n == "input") return {K::Input, {}};
      break;
    case 6:
      if (n == "strong") return {K::Strong, {}};
      if (n == "strike") return {K::Strikeout, {}};
      if (n == "script") return {K::Script, {}};
      break;
    default:
      break;
  }
  // Unknown names still get a kind, so callers need no failure path: the converter keeps their
  // tags as raw markup or reads through to their children.
  return {K::Other, {}};
}

bool is_raw_block_tag(std::string_view n) {
  switch (n.size()) {
    // "dir" is also a bullet list in the block table, which dispatch consults first, so there it
    // becomes a list.
    case 3: return n == "dir" || n == "map" || n == "nav" || n == "svg";
    case 4: return n == "form";
    case 5: return n == "audio" || n == "video";
    case 6:
      return n == "button" || n == "canvas" || n == "center" || n == "footer" || n == "hgroup" || n == "iframe" ||
             n == "object" || n == "output";
    case 7: return n == "address" || n == "article" || n == "caption" || n == "details" || n == "summary";
    case 8: return n == "colgroup" || n == "fieldset" || n == "noscript" || n == "progress";
    case 10: return n == "figcaption";
    default: return false;
  }
}

}  // namespace velorin::readers::html::classify
