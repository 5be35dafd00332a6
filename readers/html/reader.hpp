// The "html" reader, and HTML fragments as inlines.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"
#include "readers/html/tree.hpp"

namespace velorin::readers::html {

class HtmlReader final : public core::Reader {
 public:
  core::Result<ast::Document> read(std::string_view input, const core::ReaderOptions& options) const override;
};

// A fragment of HTML as inlines: no extensions, unknown elements kept as raw
// HTML, leading and trailing breaks removed.
ast::Inlines parse_inline_fragment(std::string_view text);

// Drops a byte-order mark and turns CR LF and CR into LF; `storage` holds
// the new text when one is needed.
std::string_view normalize(std::string_view text, std::string& storage);

namespace tree {
// The head element and the body nodes of a document's top-level nodes.
std::pair<const Element*, std::vector<const Node*>> locate(std::span<const Node> top);
}  // namespace tree

namespace convert {
ast::MetaMap extract_meta(const tree::Element& head);
ast::Inlines inlines_from_nodes(std::span<const tree::Node> nodes);
}  // namespace convert

}  // namespace velorin::readers::html
