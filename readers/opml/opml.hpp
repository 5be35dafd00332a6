// The "opml" input format: outlines become headings by depth, outline notes
// are read as markdown, and the head gives title, owner and date.
#pragma once

#include <string_view>

#include "ast/document.hpp"
#include "core/interfaces.hpp"

namespace velorin::readers::opml {

class OpmlReader final : public core::Reader {
 public:
  core::Result<ast::Document> read(std::string_view input, const core::ReaderOptions& options) const override;
};

// Whether an outline's type is `lower`, ASCII letters compared without case.
bool is_outline_type(std::string_view value, std::string_view lower);

// What an outline of type rss says of its feed besides its text, in the
// order the writer gives it back: the OPML attribute and the lower-case key
// the heading carries it under. Lower-case keys other than a bare "type"
// stay valid attributes wherever HTML or XHTML writes them (as data-*).
struct FeedKey {
  std::string_view opml;
  std::string_view carried;
};
inline constexpr std::string_view kFeedTypeKey = "outline-type";
inline constexpr FeedKey kFeedKeys[] = {{"xmlUrl", "xmlurl"},           {"htmlUrl", "htmlurl"},
                                        {"title", "title"},             {"description", "description"},
                                        {"language", "language"},       {"version", "version"}};

// Dashes, ellipses and quotation marks of outline text: quotes pair within
// the plain text between two other inlines.
ast::Inlines smart_inlines(ast::Inlines inlines);

}  // namespace velorin::readers::opml
