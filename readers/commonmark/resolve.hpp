// Resolution: the intermediate tree of the block parser becomes document
// blocks. Every text is parsed into inlines, headers get their attributes
// and identifiers, footnote bodies are resolved for the note references,
// task-list markers and implicit figures are applied, and tables are built.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/extensions.hpp"
#include "core/interfaces.hpp"
#include "readers/commonmark/identifiers.hpp"
#include "readers/commonmark/inline.hpp"
#include "readers/commonmark/ir.hpp"

namespace velorin::readers::commonmark::resolve {

using core::extensions::Extensions;

// The inlines parsed for one header text while gathering headers, oldest
// first; `next` is the first one not yet taken.
struct ParsedHeaders {
  std::vector<ast::Inlines> list;
  // Per entry of `list`, what its identifier derives from (see
  // HeaderNumbering::derivation), when it was needed while gathering.
  std::vector<std::optional<std::string>> derivations;
  std::size_t next = 0;
};
// Header text (attribute part removed) to its parsed inlines.
using HeaderInlines = std::map<std::string, ParsedHeaders, std::less<>>;

// With a sink, the blocks of each top-level block go to it as they are
// resolved and the result is empty; the blocks of `body` come first, then
// those `next_body` builds, if given (a sink is then required, and header
// references, which gather every header first, must be off). The blocks of
// `body` and of the notes are emptied as they are resolved.
ast::Blocks resolve_document(IrBlocks& body, LinkRefs& link_refs, FootnoteMap& footnotes,
                             const ExampleLabels& example_labels, const Extensions& extensions,
                             bool markdown_family, Budgets& budgets, const core::BlockSink* sink = nullptr,
                             const std::function<bool(IrBlocks&)>* next_body = nullptr);

// `context.budgets` must be set: tables and grid cells draw from it. With
// `numbering`, every header gets its identifier, in document order. The
// blocks are emptied as they are resolved.
ast::Blocks resolve_blocks(IrBlocks& blocks, const LinkRefs& link_refs, const InlineContext& context,
                           const Extensions& extensions, HeaderInlines& header_inlines,
                           identifiers::HeaderNumbering* numbering = nullptr);

void gather_headers(const IrBlocks& blocks, LinkRefs& link_refs, const InlineContext& context,
                    const Extensions& extensions, identifiers::HeaderNumbering& numbering,
                    HeaderInlines& header_inlines);

// The header text without its attribute part, and the attributes.
std::pair<std::string, ast::Attr> split_header_attr(std::string_view text, const Extensions& extensions);

// The text with its leading task marker ("[ ]", "[x]", "[X]") replaced by a
// ballot box, or nothing when it has none.
std::optional<std::string> task_marker_replacement(std::string_view text);

}  // namespace velorin::readers::commonmark::resolve
