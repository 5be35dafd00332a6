// The "latex" input format.
#pragma once

#include <string_view>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"

namespace velorin::readers::latex {

// Declares the reader that turns LaTeX text into a document tree; it has no fields, so input and
// options arrive with each call.
class LatexReader final : public core::Reader {
 public:
  core::Result<ast::Document> read(std::string_view input, const core::ReaderOptions& options) const override;
};

}  // namespace velorin::readers::latex
