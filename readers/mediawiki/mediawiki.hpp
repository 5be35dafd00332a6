// The "mediawiki" input format: wiki pages with headings, templates,
// preformatted lines, paragraphs with apostrophe emphasis, tags, notes,
// math, character references and bare URLs.
#pragma once

#include <string_view>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"

namespace velorin::readers::mediawiki {

class MediawikiReader final : public core::Reader {
 public:
  core::Result<ast::Document> read(std::string_view input, const core::ReaderOptions& options) const override;
};

}  // namespace velorin::readers::mediawiki
