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
// Where a document's top-level nodes put their content: the nodes that
// hold its metadata (the head's children, and "title" and "meta" elements
// a page without a head tag writes outside the body), in document order,
// and the body nodes. The page's title (`top`'s marks) never stands in the
// body.
struct Located {
  std::vector<const Node*> head;
  std::vector<const Node*> body;
};
Located locate(const Tree& top);
}  // namespace tree

namespace convert {
// The metadata of the head's nodes; the title is the page's first
// (`marks`), wherever it stands.
ast::MetaMap extract_meta(std::span<const tree::Node* const> head, const tree::Tree::Marks& marks);
ast::Inlines inlines_from_nodes(std::span<const tree::Node> nodes);
}  // namespace convert

}  // namespace velorin::readers::html
