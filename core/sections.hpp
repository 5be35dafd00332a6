// Section numbers for the headers of a document tree, and the table of
// contents built from them. Only headers in the given block list itself or,
// recursively, in Divs take part; headers in quotes, lists, notes, tables
// and the like are ignored by both operations.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ast/document.hpp"

namespace velorin::core::sections {

// The numbering state of one operation.
class Counters {
 public:
  // `base`: the shallowest header level of the document, 1 to 6.
  explicit Counters(std::size_t base) : base_(base) {}

  // The section number for a header, or nothing for one of class
  // "unnumbered" (which leaves the counters as they are). Levels are clamped
  // to 1..6; numbers start at the base level, a skipped level shows as 0.
  std::optional<std::string> advance(std::int32_t level, const std::vector<ast::Text>& classes);

 private:
  std::array<std::uint32_t, 6> counts_{};
  std::size_t base_;
};

// The smallest clamped level of the visited headers; 1 when there is none.
std::size_t min_heading_level(const ast::Blocks& blocks);

// Numbers the visited headers in place: a "number" attribute (unless one is
// already there, whose value is then shown) and a leading
// "header-section-number" span followed by a space.
void number_sections(ast::Blocks& blocks);

// The table of contents as a nested BulletList, or nothing when no header
// of level 1 to `depth` takes part. With `number_sections` the entries show
// the section numbers; with `anchors` each entry link gets the identifier
// "toc-" followed by the header's.
std::optional<ast::Block> build_toc(const ast::Blocks& blocks, std::size_t depth, bool number_sections, bool anchors);

// An entry's text: notes dropped, links unwrapped, everything else kept.
ast::Inlines clean_toc_inlines(const ast::Inlines& inlines);

}  // namespace velorin::core::sections
