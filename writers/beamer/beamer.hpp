// The slide-deck writer: blocks cut into frames, headings above the slide
// level as sections, headings below it as block environments, all rendered
// by the LaTeX machinery in its Beamer flavour.
#pragma once

#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"
#include "writers/common/meta_as.hpp"
#include "writers/latex/latex.hpp"

namespace velorin::writers::beamer {

// Metadata is rendered as plain LaTeX, outside any frame.
class BeamerWriter : public common::MetaRenderedAs<latex::LatexWriter> {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
  std::optional<std::string_view> default_template() const override;
  core::MetaVarStyle meta_var_style() const override { return core::MetaVarStyle::Latex; }
  bool renders_own_toc() const override { return true; }
  bool toc_link_anchors() const override { return true; }
  bool template_numbers_sections() const override { return true; }
};

// Whether the content holds code, which makes a frame fragile.
bool block_contains_code(const ast::Block& block);
bool inline_contains_code(const ast::Inline& inline_node);
bool table_contains_code(const ast::Table& table);

}  // namespace velorin::writers::beamer
