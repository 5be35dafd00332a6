// The "man" input format: roff manual pages written with the man macros.
#pragma once

#include <string_view>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"

namespace velorin::readers::man {

class ManReader final : public core::Reader {
 public:
  core::Result<ast::Document> read(std::string_view input, const core::ReaderOptions& options) const override;
};

}  // namespace velorin::readers::man
