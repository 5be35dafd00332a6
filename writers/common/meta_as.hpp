// A writer whose metadata (title, authors, date, abstract) is rendered the
// way another writer renders it: the slide writers write it as their page
// format, outside any slide or frame.
#pragma once

#include <string>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"

namespace velorin::writers::common {

template <class PageWriter>
class MetaRenderedAs : public core::Writer {
 public:
  core::Result<std::string> render_meta_inlines(const ast::Inlines& inlines,
                                                const core::WriterOptions& options) const override {
    return PageWriter{}.render_meta_inlines(inlines, options);
  }
  core::Result<std::string> render_meta_blocks(const ast::Blocks& blocks,
                                               const core::WriterOptions& options) const override {
    return PageWriter{}.render_meta_blocks(blocks, options);
  }
};

}  // namespace velorin::writers::common
