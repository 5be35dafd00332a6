// The reveal.js writer: an HTML slide show cut from the document's
// top-level blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/interfaces.hpp"
#include "writers/common/meta_as.hpp"
#include "writers/html/html.hpp"

namespace velorin::writers::revealjs {

// The deck being written.
struct Deck {
  std::string out;
  std::vector<std::int32_t> open_levels;  // section headings of the current stretch
  std::int32_t slide_level = 6;
  bool group_open = false;                // an outer section (vertical stack) is open
  bool at_start = true;
};

std::string_view revealjs_template();

// Metadata renders as HTML5, not as slides.
class RevealjsWriter : public common::MetaRenderedAs<html::HtmlWriter> {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
  std::optional<std::string_view> default_template() const override { return revealjs_template(); }
  core::MetaVarStyle meta_var_style() const override { return core::MetaVarStyle::Html; }
  bool toc_link_anchors() const override { return true; }
};

}  // namespace velorin::writers::revealjs
