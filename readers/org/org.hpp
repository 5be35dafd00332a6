// The "org" input format: Org mode outlines, paragraphs, drawers, footnotes
// and inline markup.
#pragma once

#include <string_view>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"

namespace velorin::readers::org {

class OrgReader final : public core::Reader {
 public:
  core::Result<ast::Document> read(std::string_view input, const core::ReaderOptions& options) const override;
};

}  // namespace velorin::readers::org
