// The reStructuredText reader.
#pragma once

#include <string_view>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"

namespace velorin::readers::rst {

class RstReader final : public core::Reader {
 public:
  // Never fails: malformed markup degrades to paragraphs or is skipped.
  core::Result<ast::Document> read(std::string_view input, const core::ReaderOptions& options) const override;
};

}  // namespace velorin::readers::rst
