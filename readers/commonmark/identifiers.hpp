// Heading identifiers of the markdown reader: per header, the written
// identifier or one derived from the header text, in one of three modes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "ast/document.hpp"
#include "readers/common/heading_ids.hpp"

namespace velorin::readers::commonmark::identifiers {

enum class Mode : std::uint8_t { slug = 0, gfm = 1, none = 2 };

struct HeaderNumbering {
  heading_ids::IdRegistry registry;
  Mode mode = Mode::none;
  bool markdown_family = false;

  std::string id_for(std::string_view written, const ast::Inlines& inlines);
};

// Sets the identifier of every header of the blocks, in document order.
void walk(ast::Blocks& blocks, HeaderNumbering& numbering);

}  // namespace velorin::readers::commonmark::identifiers
