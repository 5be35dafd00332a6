// Slide segmentation for the slide-show writers: cutting the top-level
// blocks into section entries and slides, and grouping the blocks of one
// slide under headings. Everything borrows from the block list.
#pragma once

#include <cstdint>
#include <span>
#include <variant>
#include <vector>

#include "ast/document.hpp"

namespace velorin::writers::slides {

using Header = ast::Block::Header;

// A Header above the slide level.
struct Section {
  const Header* header;  // its attributes, inlines and level
};

// One slide: the Header that opened it (null for an untitled slide) and the
// blocks that follow it.
struct Content {
  const Header* title = nullptr;
  std::span<const ast::Block> body;
};

using Slide = std::variant<Section, Content>;

// One group of group_headings.
struct Heading {
  const Header* title = nullptr;
  std::span<const ast::Block> body;
};

// The smallest level among Headers directly followed by a non-Header block,
// at most 6; 6 when there is none.
std::int32_t slide_level(std::span<const ast::Block> blocks);

// Headers below the slide level become sections; a Header at the slide
// level opens a titled slide; other blocks open an untitled one. A slide
// runs to the next HorizontalRule or Header at or above the slide level;
// rules are dropped.
std::vector<Slide> segment(std::span<const ast::Block> blocks, std::int32_t slide_level);

// Blocks before the first Header of level <= L form an untitled group; a
// Header of level L titles a group; a higher Header starts an untitled group
// that begins with itself.
std::vector<Heading> group_headings(std::span<const ast::Block> blocks, std::int32_t level);

}  // namespace velorin::writers::slides
