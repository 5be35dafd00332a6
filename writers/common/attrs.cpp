/*
 * Visits the attributes of a block or inline tree, parents before children. Both walk overloads
 * loop over a list and hand its nodes to block_attrs or inline_attrs, which visit a node's own
 * attributes and call walk again for its contents. The raw visitor travels along as a pointer that
 * is null when the caller did not ask for raw text.
 */
#include "writers/common/attrs.hpp"

#include "core/stack.hpp"

namespace velorin::writers::common {

using ast::Block;
using ast::Inline;

namespace {

// Declared ahead because the two switch functions below and the walks call each other.
void walk(const ast::Blocks& blocks, AttrVisitor visit, const RawVisitor* raw);
void walk(const ast::Inlines& inlines, AttrVisitor visit, const RawVisitor* raw);

void block_attrs(const Block& b, AttrVisitor visit, const RawVisitor* raw) {
  using K = Block::Kind;
  switch (b.kind()) {
    case K::Plain: return walk(b.as<Block::Plain>().content, visit, raw);
    case K::Para: return walk(b.as<Block::Para>().content, visit, raw);
    case K::LineBlock:
      for (const auto& line : b.as<Block::LineBlock>().lines) walk(line, visit, raw);
      return;
    case K::CodeBlock: return visit(*b.as<Block::CodeBlock>().attr);
    case K::RawBlock:
      if (raw) {
        const auto& r = b.as<Block::RawBlock>();
        (*raw)(r.format.view(), r.text.view());
      }
      return;
    case K::HorizontalRule: return;
    case K::BlockQuote: return walk(b.as<Block::BlockQuote>().content, visit, raw);
    case K::OrderedList:
      for (const auto& item : b.as<Block::OrderedList>().items) walk(item, visit, raw);
      return;
    case K::BulletList:
      for (const auto& item : b.as<Block::BulletList>().items) walk(item, visit, raw);
      return;
    case K::DefinitionList:
      for (const auto& item : b.as<Block::DefinitionList>().items) {
        walk(item.term, visit, raw);
        for (const auto& def : item.definitions) walk(def, visit, raw);
      }
      return;
    case K::Header: {
      const auto& h = b.as<Block::Header>();
      // The heading's own attributes come before those of the inlines in it, which keeps document
      // order.
      visit(*h.attr);
      return walk(h.content, visit, raw);
    }
    case K::Table: {
      const ast::Table& t = *b.as<Block::Table>().table;
      visit(t.attr);
      walk(t.caption.long_caption, visit, raw);
      // One routine serves head, body and foot rows; each row is visited before its cells, and
      // each cell before the blocks it holds.
      auto rows = [&](const std::vector<ast::Row>& rs) {
        for (const auto& r : rs) {
          visit(*r.attr);
          for (const auto& c : r.cells) {
            visit(*c.attr);
            walk(c.content, visit, raw);
          }
        }
      };
      rows(t.head.rows);
      for (const auto& body : t.bodies) {
        rows(body.head);
        rows(body.body);
      }
      rows(t.foot.rows);
      return;
    }
    case K::Figure: {
      const auto& f = b.as<Block::Figure>();
      visit(*f.attr);
      if (f.caption->short_caption) walk(*f.caption->short_caption, visit, raw);
      walk(f.caption->long_caption, visit, raw);
      return walk(f.content, visit, raw);
    }
    case K::Div: {
      const auto& d = b.as<Block::Div>();
      visit(*d.attr);
      return walk(d.content, visit, raw);
    }
  }
}

void inline_attrs(const Inline& x, AttrVisitor visit, const RawVisitor* raw) {
  using K = Inline::Kind;
  switch (x.kind()) {
    // Code has attributes but no inlines below it, so it returns; the next three break instead to
    // reach their children.
    case K::Code: return visit(*x.as<Inline::Code>().attr);
    case K::Link: visit(*x.as<Inline::Link>().attr); break;
    case K::Image: visit(*x.as<Inline::Image>().attr); break;
    case K::Span: visit(*x.as<Inline::Span>().attr); break;
    // A note holds blocks and not inlines, so it takes the block walk.
    case K::Note: return walk(x.as<Inline::Note>().content, visit, raw);
    case K::RawInline:
      if (raw) {
        const auto& r = x.as<Inline::RawInline>();
        (*raw)(r.format.view(), r.text.view());
      }
      return;
    default: break;
  }
  // Containers without attributes, such as Emph, arrive here by the default case; a null result
  // means there is nothing to descend into.
  if (const ast::Inlines* c = x.children()) walk(*c, visit, raw);
}

void walk(const ast::Blocks& blocks, AttrVisitor visit, const RawVisitor* raw) {
  // One check covers the whole list, while the inline walk below checks per node once words and
  // spaces are skipped.
  core::stack::ensure_writer_stack([&] {
    for (const Block& b : blocks) block_attrs(b, visit, raw);
  });
}

void walk(const ast::Inlines& inlines, AttrVisitor visit, const RawVisitor* raw) {
  using K = Inline::Kind;
  for (const Inline& x : inlines) {
    switch (x.kind()) {
      // Words and spaces, most of every list: nothing to visit, and no
      // descent that needs the stack checked.
      case K::Str: case K::Space: case K::SoftBreak: case K::LineBreak: case K::Math: continue;
      default: core::stack::ensure_writer_stack([&] { inline_attrs(x, visit, raw); });
    }
  }
}

}  // namespace

void for_each_attr(const ast::Blocks& blocks, AttrVisitor visit) { walk(blocks, visit, nullptr); }

void for_each_attr(const ast::Inlines& inlines, AttrVisitor visit) { walk(inlines, visit, nullptr); }

// The address is that of the by-value parameter, which stays valid because the walk finishes
// before this returns.
void for_each_attr(const ast::Blocks& blocks, AttrVisitor visit, RawVisitor raw) { walk(blocks, visit, &raw); }

void for_each_attr(const ast::Inlines& inlines, AttrVisitor visit, RawVisitor raw) { walk(inlines, visit, &raw); }

}  // namespace velorin::writers::common
