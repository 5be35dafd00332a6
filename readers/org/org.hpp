// The "org" input format: Org mode outlines, paragraphs, drawers, footnotes
// and inline markup.
#pragma once

#include <optional>
#include <string_view>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"

namespace velorin::readers::org {

class OrgReader final : public core::Reader {
 public:
  core::Result<ast::Document> read(std::string_view input, const core::ReaderOptions& options) const override;
  std::optional<core::Result<ast::MetaMap>> read_each(std::string_view input, const core::ReaderOptions& options,
                                                      core::BlockSink sink) const override;
};

}  // namespace velorin::readers::org
