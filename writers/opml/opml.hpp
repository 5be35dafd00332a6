// The "opml" output format: the headings as an OPML 2.0 outline, each
// section's own text a Markdown note.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/interfaces.hpp"

namespace velorin::writers::opml {

// One heading and what belongs to it; children are indices into the
// outline's section list, so deep outlines need no deep destruction. The
// blocks before the first heading form a section without a heading.
struct Section {
  std::vector<const ast::Block*> body;  // up to the next heading of any level
  std::vector<std::size_t> children;
  const ast::Inlines* heading = nullptr;  // null for the leading section
  const ast::Attr* attr = nullptr;        // the heading's attributes
};

struct Outline {
  std::vector<Section> sections;
  std::vector<std::size_t> top;  // the top-level sections
};

// The sections of the top-level blocks; blocks before the first heading
// (all of them in a document without headings) open a leading section
// without a heading.
Outline sectionize(const ast::Blocks& blocks);

// Appends the section's outline element and its descendants. The leading
// section is an outline with empty text holding its blocks as the note, and
// nothing when they render as nothing.
void render_section(const Outline& outline, std::size_t section, std::size_t depth, std::uint64_t columns,
                    core::WrapMode wrap, std::string& out);

// The text as an attribute value: markup characters, line feeds, tabs and
// carriage returns as references, characters XML forbids dropped.
std::string escape_outline(std::string_view text);

class OpmlWriter final : public core::Writer {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
  core::Result<std::string> render_meta_inlines(const ast::Inlines& inlines,
                                                const core::WriterOptions& options) const override;
  core::Result<std::string> render_meta_blocks(const ast::Blocks& blocks,
                                               const core::WriterOptions& options) const override;
  std::optional<std::string_view> default_template() const override;
};

}  // namespace velorin::writers::opml
