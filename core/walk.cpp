#include "core/walk.hpp"

#include "core/stack.hpp"

namespace velorin::core::walk {

namespace {

void walk_rows(std::vector<ast::Row>& rows, TargetVisitor visitor) {
  for (ast::Row& row : rows)
    for (ast::Cell& cell : row.cells) for_each_target(cell.content, visitor);
}

void walk_caption(ast::Caption& caption, TargetVisitor visitor) {
  if (caption.short_caption) visit_inlines(*caption.short_caption, visitor);
  for_each_target(caption.long_caption, visitor);
}

void walk_block(ast::Block& block, TargetVisitor visitor) {
  using B = ast::Block;
  switch (block.kind()) {
    case B::Kind::Plain: visit_inlines(block.as<B::Plain>().content, visitor); break;
    case B::Kind::Para: visit_inlines(block.as<B::Para>().content, visitor); break;
    case B::Kind::Header: visit_inlines(block.as<B::Header>().content, visitor); break;
    case B::Kind::LineBlock:
      for (ast::Inlines& line : block.as<B::LineBlock>().lines) visit_inlines(line, visitor);
      break;
    case B::Kind::BlockQuote: for_each_target(block.as<B::BlockQuote>().content, visitor); break;
    case B::Kind::Div: for_each_target(block.as<B::Div>().content, visitor); break;
    case B::Kind::OrderedList:
      for (ast::Blocks& item : block.as<B::OrderedList>().items) for_each_target(item, visitor);
      break;
    case B::Kind::BulletList:
      for (ast::Blocks& item : block.as<B::BulletList>().items) for_each_target(item, visitor);
      break;
    case B::Kind::DefinitionList:
      for (ast::DefinitionItem& item : block.as<B::DefinitionList>().items) {
        visit_inlines(item.term, visitor);
        for (ast::Blocks& def : item.definitions) for_each_target(def, visitor);
      }
      break;
    case B::Kind::Figure: {
      auto& fig = block.as<B::Figure>();
      walk_caption(*fig.caption, visitor);
      for_each_target(fig.content, visitor);
      break;
    }
    case B::Kind::Table: {
      ast::Table& table = *block.as<B::Table>().table;
      walk_caption(table.caption, visitor);
      walk_rows(table.head.rows, visitor);
      for (ast::TableBody& body : table.bodies) {
        walk_rows(body.head, visitor);
        walk_rows(body.body, visitor);
      }
      walk_rows(table.foot.rows, visitor);
      break;
    }
    case B::Kind::CodeBlock:
    case B::Kind::RawBlock:
    case B::Kind::HorizontalRule: break;
  }
}

void walk_inline(ast::Inline& in, TargetVisitor visitor) {
  using I = ast::Inline;
  switch (in.kind()) {
    case I::Kind::Link: {
      auto& link = in.as<I::Link>();
      visitor(*link.target, TargetKind::Link);
      visit_inlines(link.content, visitor);
      break;
    }
    case I::Kind::Image: {
      auto& image = in.as<I::Image>();
      visitor(*image.target, TargetKind::Image);
      visit_inlines(image.content, visitor);
      break;
    }
    case I::Kind::Cite: {
      auto& cite = in.as<I::Cite>();
      for (ast::Citation& c : cite.citations) {
        visit_inlines(c.prefix, visitor);
        visit_inlines(c.suffix, visitor);
      }
      visit_inlines(cite.content, visitor);
      break;
    }
    case I::Kind::Note: for_each_target(in.as<I::Note>().content, visitor); break;
    default:
      if (ast::Inlines* children = in.children()) visit_inlines(*children, visitor);
      break;
  }
}

}  // namespace

// Each list level checks the stack, so arbitrarily deep trees walk.
void for_each_target(ast::Blocks& blocks, TargetVisitor visitor) {
  stack::ensure_writer_stack([&] {
    for (ast::Block& b : blocks) walk_block(b, visitor);
  });
}

void visit_inlines(ast::Inlines& inlines, TargetVisitor visitor) {
  stack::ensure_writer_stack([&] {
    for (ast::Inline& in : inlines) walk_inline(in, visitor);
  });
}

}  // namespace velorin::core::walk
