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

  // The two steps of `id_for` for a header without a written identifier:
  // the text its identifier derives from (which depends on the inlines
  // only, so it can be kept for a header whose inlines are used again), and
  // the identifier made from that text.
  bool derives() const { return mode != Mode::none; }
  std::string derivation(const ast::Inlines& inlines) const;
  std::string id_from(std::string_view derivation);
};

// Sets the identifier of every header of the blocks, in document order.
void walk(ast::Blocks& blocks, HeaderNumbering& numbering);

}  // namespace velorin::readers::commonmark::identifiers
