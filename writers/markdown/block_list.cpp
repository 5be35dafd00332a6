#include "writers/markdown/block_list.hpp"

namespace velorin::writers::markdown_common {

using ast::Block;

namespace {

bool is_list(const Block& b) { return b.is<Block::BulletList>() || b.is<Block::OrderedList>(); }

bool is_bare_code(const Block& b) {
  const auto* c = b.get_if<Block::CodeBlock>();
  return c && c->attr->empty();
}

}  // namespace

void MarkdownState::blocks_into(common::PrefixedOut& out, const ast::Blocks& blocks, std::size_t width,
                                 Place place) {
  BlockList handlers(*this, width, place.at_start, place.loose);
  common::render::walk(out, blocks, handlers);
}

void MarkdownState::definition_list_into(common::PrefixedOut& out, const Block::DefinitionList& list,
                                         std::size_t width) {
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    if (i) out.append("\n\n");
    const auto& item = list.items[i];
    out.append(term_line(item.term));
    out.append("  ");
    bool first = true;
    for (const auto& d : item.definitions) {
      const auto before = out.mark();
      out.append(first ? "\n" : "\n\n");
      const auto start = out.mark();
      under_line = first;
      blocks_into(out, d, width, {});
      if (!out.wrote_since(start)) {
        out.rollback(before);
        continue;
      }
      first = false;
    }
  }
}

std::string BlockList::leaf(const Block& b, const Block* prev) {
  const bool after_plain = prev && prev->is<Block::Plain>();
  blank_ = false;
  if (after_plain && is_bare_code(b)) {
    if (auto code = st_.code_after_plain(b.as<Block::CodeBlock>())) return std::move(*code);
    blank_ = true;
    return st_.block(b, width_);
  }
  blank_ = after_plain && needs_blank(b);
  // A block after a Plain follows its last line; any other after a blank
  // line.
  st_.under_line = prev ? after_plain : under_line_;
  std::string text = st_.block(b, width_, at_start_ && !prev);
  st_.under_line = false;
  return text;
}

std::string_view BlockList::separator(const Block& prev, const Block& b, const std::string* text) {
  // A Plain after a blank line reads back as a paragraph (and loosens its
  // list); after a closed fence it can follow on the next line.
  if (text && b.is<Block::Plain>() && prev.is<Block::CodeBlock>() && prev_fenced_) return "\n";
  if (!text) blank_ = prev.is<Block::Plain>() && needs_blank(b);
  // Indented code right after indented code would continue it.
  const bool code_joins = prev.is<Block::CodeBlock>() && !prev_fenced_ && b.is<Block::CodeBlock>() && !fenced(b, text);
  // In a tight item the comment stands on its own line without blank
  // lines around it: it ends the list or code above all the same, and
  // blank lines would loosen the item's list.
  if ((is_list(prev) && prev.kind() == b.kind()) || (is_list(prev) && is_bare_code(b)) || code_joins)
    return loose_ ? "\n\n<!-- -->\n\n" : "\n<!-- -->\n";
  if (prev.is<Block::Plain>() && !blank_) return "\n";
  return "\n\n";
}

bool BlockList::needs_blank(const Block& b) const {
  // Outside a tight item a list under a Plain's line would join it.
  return st_.needs_blank_after_plain(b) || (loose_ && is_list(b) && st_.list_needs_blank_after_plain());
}

bool BlockList::fenced(const Block& b, const std::string* text) {
  return text && b.is<Block::CodeBlock>() && (text->starts_with("```") || text->starts_with("~~~"));
}

}  // namespace velorin::writers::markdown_common
