// The "native" input format: the document tree as constructor
// applications, read back exactly as the native writer prints it.
#pragma once

#include <string_view>

#include "core/interfaces.hpp"

namespace velorin::readers::native {

class NativeReader final : public core::Reader {
 public:
  core::Result<ast::Document> read(std::string_view input, const core::ReaderOptions& options) const override;
};

}  // namespace velorin::readers::native
