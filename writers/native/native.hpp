// The "native" output format: the document tree in constructor syntax.
#pragma once

#include "core/interfaces.hpp"

namespace velorin::writers::native {

class NativeWriter final : public core::Writer {
 public:
  // The block list, without a final newline.
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
  // The whole document ("Verodu Meta { ... } [ ... ]") and a newline.
  core::Result<std::optional<std::string>> standalone_document(const ast::Document& document,
                                                               const core::WriterOptions& options) const override;
};

}  // namespace velorin::writers::native
