/*
 * Cuts a flat block list into slides, and a slide's blocks into groups, by scanning forward to the
 * next boundary and taking the blocks between as a subspan. slide_level can supply the level that
 * segment cuts at. Results hold pointers and spans into the caller's blocks, so those must outlive
 * them.
 */
#include "writers/common/slides.hpp"

#include <algorithm>

namespace velorin::writers::slides {

namespace {

const Header* header_at_most(const ast::Block& b, std::int32_t level) {
  const Header* h = b.get_if<Header>();
  return h && h->level <= level ? h : nullptr;
}

// Index of the first block from `from` that ends a slide.
std::size_t slide_end(std::span<const ast::Block> blocks, std::size_t from, std::int32_t level) {
  for (std::size_t i = from; i < blocks.size(); ++i)
    if (blocks[i].kind() == ast::Block::Kind::HorizontalRule || header_at_most(blocks[i], level))
      return i;
  return blocks.size();
}

std::size_t next_heading(std::span<const ast::Block> blocks, std::size_t from,
                         std::int32_t level) {
  for (std::size_t i = from; i < blocks.size(); ++i)
    if (header_at_most(blocks[i], level)) return i;
  return blocks.size();
}

}  // namespace

std::int32_t slide_level(std::span<const ast::Block> blocks) {
  std::int32_t level = 6;
  // Comparing i + 1 keeps an empty list from wrapping the unsigned size. A Header in last place
  // has no follower and does not count. Levels 1, 2, then a paragraph give 2, since the 1 is
  // followed by a Header.
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
    const Header* h = blocks[i].get_if<Header>();
    if (h && blocks[i + 1].kind() != ast::Block::Kind::Header) level = std::min(level, h->level);
  }
  return level;
}

std::vector<Slide> segment(std::span<const ast::Block> blocks, std::int32_t level) {
  std::vector<Slide> out;
  std::size_t i = 0;
  while (i < blocks.size()) {
    const ast::Block& b = blocks[i];
    if (const Header* h = b.get_if<Header>(); h && h->level <= level) {
      if (h->level < level) {
        out.push_back(Section{h});
        ++i;
        continue;
      }
      // The search starts past the title, which would otherwise end its own slide; a Header
      // directly followed by another boundary gets an empty body.
      std::size_t end = slide_end(blocks, i + 1, level);
      out.push_back(Content{h, blocks.subspan(i + 1, end - i - 1)});
      i = end;
      continue;
    }
    if (b.kind() == ast::Block::Kind::HorizontalRule) {
      // Only the rule is consumed, so consecutive rules make no empty slide.
      ++i;
      continue;
    }
    std::size_t end = slide_end(blocks, i + 1, level);
    out.push_back(Content{nullptr, blocks.subspan(i, end - i)});
    i = end;
  }
  return out;
}

std::vector<Heading> group_headings(std::span<const ast::Block> blocks, std::int32_t level) {
  std::vector<Heading> out;
  std::size_t first = next_heading(blocks, 0, level);
  if (first > 0) out.push_back(Heading{nullptr, blocks.subspan(0, first)});
  std::size_t i = first;
  while (i < blocks.size()) {
    // i comes from next_heading, so this block is a Header of at most the level, and the else
    // branch below means a smaller one.
    const Header& h = blocks[i].as<Header>();
    std::size_t next = next_heading(blocks, i + 1, level);
    if (h.level == level)
      out.push_back(Heading{&h, blocks.subspan(i + 1, next - i - 1)});
    else
      out.push_back(Heading{nullptr, blocks.subspan(i, next - i)});
    i = next;
  }
  return out;
}

}  // namespace velorin::writers::slides
