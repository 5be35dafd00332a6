#include "writers/common/attrs.hpp"

#include "core/stack.hpp"

namespace velorin::writers::common {

using ast::Block;
using ast::Inline;

namespace {

void block_attrs(const Block& b, AttrVisitor visit) {
  using K = Block::Kind;
  switch (b.kind()) {
    case K::Plain: return for_each_attr(b.as<Block::Plain>().content, visit);
    case K::Para: return for_each_attr(b.as<Block::Para>().content, visit);
    case K::LineBlock:
      for (const auto& line : b.as<Block::LineBlock>().lines) for_each_attr(line, visit);
      return;
    case K::CodeBlock: return visit(*b.as<Block::CodeBlock>().attr);
    case K::RawBlock:
    case K::HorizontalRule: return;
    case K::BlockQuote: return for_each_attr(b.as<Block::BlockQuote>().content, visit);
    case K::OrderedList:
      for (const auto& item : b.as<Block::OrderedList>().items) for_each_attr(item, visit);
      return;
    case K::BulletList:
      for (const auto& item : b.as<Block::BulletList>().items) for_each_attr(item, visit);
      return;
    case K::DefinitionList:
      for (const auto& item : b.as<Block::DefinitionList>().items) {
        for_each_attr(item.term, visit);
        for (const auto& def : item.definitions) for_each_attr(def, visit);
      }
      return;
    case K::Header: {
      const auto& h = b.as<Block::Header>();
      visit(*h.attr);
      return for_each_attr(h.content, visit);
    }
    case K::Table: {
      const ast::Table& t = *b.as<Block::Table>().table;
      visit(t.attr);
      for_each_attr(t.caption.long_caption, visit);
      auto rows = [&](const std::vector<ast::Row>& rs) {
        for (const auto& r : rs) {
          visit(*r.attr);
          for (const auto& c : r.cells) {
            visit(*c.attr);
            for_each_attr(c.content, visit);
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
      if (f.caption->short_caption) for_each_attr(*f.caption->short_caption, visit);
      for_each_attr(f.caption->long_caption, visit);
      return for_each_attr(f.content, visit);
    }
    case K::Div: {
      const auto& d = b.as<Block::Div>();
      visit(*d.attr);
      return for_each_attr(d.content, visit);
    }
  }
}

void inline_attrs(const Inline& x, AttrVisitor visit) {
  using K = Inline::Kind;
  switch (x.kind()) {
    case K::Code: return visit(*x.as<Inline::Code>().attr);
    case K::Link: visit(*x.as<Inline::Link>().attr); break;
    case K::Image: visit(*x.as<Inline::Image>().attr); break;
    case K::Span: visit(*x.as<Inline::Span>().attr); break;
    case K::Note: return for_each_attr(x.as<Inline::Note>().content, visit);
    default: break;
  }
  if (const ast::Inlines* c = x.children()) for_each_attr(*c, visit);
}

}  // namespace

void for_each_attr(const ast::Blocks& blocks, AttrVisitor visit) {
  core::stack::ensure_writer_stack([&] {
    for (const Block& b : blocks) block_attrs(b, visit);
  });
}

void for_each_attr(const ast::Inlines& inlines, AttrVisitor visit) {
  core::stack::ensure_writer_stack([&] {
    for (const Inline& x : inlines) inline_attrs(x, visit);
  });
}

}  // namespace velorin::writers::common
