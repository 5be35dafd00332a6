/*
 * Measures block trees and decides which nested tables may be laid out in full. tree_size adds up
 * a whole tree with Sizer, while TableNesting works out how deep tables sit inside each other,
 * from the innermost outwards. laid_out weighs that height against a fixed limit and then draws on
 * the allowance; widening_paid draws the units its caller names. Heights and decisions are
 * remembered by the table's address, so tables must stay in place while a TableNesting is in use,
 * and the order in which tables are first asked about decides which of them the allowance still
 * covers.
 */
#include "writers/common/nesting.hpp"

#include <algorithm>
#include <cstdint>

#include "core/limits.hpp"
#include "core/stack.hpp"

namespace velorin::writers::common {
namespace {

using ast::Block;
using ast::Inline;

// Adds up one unit for each block, inline, table row and cell, plus the size of the texts. A Para
// holding one Str with a text of size 3 counts 1 + 1 + 3 = 5.
struct Sizer {
  std::size_t n = 0;

  void text(const ast::Text& t) { n += t.size(); }
  // Key-value pairs are not counted, only the identifier and the classes.
  void attr(const ast::Attr& a) {
    n += a.identifier.size();
    for (const ast::Text& c : a.classes) n += c.size();
  }

  void inlines(const ast::Inlines& xs) {
    // The walk recurses as deep as the document nests, so each level of inlines or blocks goes
    // through the stack guard.
    core::stack::ensure_writer_stack([&] {
      for (const Inline& x : xs) inline_(x);
    });
  }

  void blocks(const ast::Blocks& bs) {
    core::stack::ensure_writer_stack([&] {
      for (const Block& b : bs) block(b);
    });
  }

  void rows(const std::vector<ast::Row>& rs) {
    for (const ast::Row& r : rs) {
      ++n;
      for (const ast::Cell& c : r.cells) {
        ++n;
        blocks(c.content);
      }
    }
  }

  void inline_(const Inline& x) {
    ++n;
    using K = Inline::Kind;
    switch (x.kind()) {
      case K::Str: return text(x.as<Inline::Str>().text);
      case K::Emph: return inlines(x.as<Inline::Emph>().content);
      case K::Underline: return inlines(x.as<Inline::Underline>().content);
      case K::Strong: return inlines(x.as<Inline::Strong>().content);
      case K::Strikeout: return inlines(x.as<Inline::Strikeout>().content);
      case K::Superscript: return inlines(x.as<Inline::Superscript>().content);
      case K::Subscript: return inlines(x.as<Inline::Subscript>().content);
      case K::SmallCaps: return inlines(x.as<Inline::SmallCaps>().content);
      case K::Quoted: return inlines(x.as<Inline::Quoted>().content);
      case K::Cite: {
        const auto& c = x.as<Inline::Cite>();
        // A citation's id, prefix and suffix count besides the content of the Cite.
        for (const ast::Citation& ci : c.citations) {
          text(ci.id);
          inlines(ci.prefix);
          inlines(ci.suffix);
        }
        return inlines(c.content);
      }
      case K::Code: return text(x.as<Inline::Code>().text);
      case K::Space:
      case K::SoftBreak:
      case K::LineBreak: return;
      case K::Math: return text(x.as<Inline::Math>().text);
      case K::RawInline: return text(x.as<Inline::RawInline>().text);
      case K::Link: {
        const auto& l = x.as<Inline::Link>();
        text(l.target->url);
        return inlines(l.content);
      }
      case K::Image: {
        const auto& i = x.as<Inline::Image>();
        text(i.target->url);
        return inlines(i.content);
      }
      case K::Note: return blocks(x.as<Inline::Note>().content);
      case K::Span: {
        const auto& s = x.as<Inline::Span>();
        attr(*s.attr);
        return inlines(s.content);
      }
    }
  }

  void block(const Block& b) {
    ++n;
    using K = Block::Kind;
    switch (b.kind()) {
      case K::Plain: return inlines(b.as<Block::Plain>().content);
      case K::Para: return inlines(b.as<Block::Para>().content);
      case K::LineBlock:
        for (const ast::Inlines& l : b.as<Block::LineBlock>().lines) inlines(l);
        return;
      case K::CodeBlock: return text(b.as<Block::CodeBlock>().text);
      case K::RawBlock: return text(b.as<Block::RawBlock>().text);
      case K::BlockQuote: return blocks(b.as<Block::BlockQuote>().content);
      case K::OrderedList:
        for (const ast::Blocks& item : b.as<Block::OrderedList>().items) blocks(item);
        return;
      case K::BulletList:
        for (const ast::Blocks& item : b.as<Block::BulletList>().items) blocks(item);
        return;
      case K::DefinitionList:
        for (const ast::DefinitionItem& item : b.as<Block::DefinitionList>().items) {
          inlines(item.term);
          for (const ast::Blocks& d : item.definitions) blocks(d);
        }
        return;
      case K::Header: return inlines(b.as<Block::Header>().content);
      case K::HorizontalRule: return;
      case K::Table: {
        const ast::Table& t = *b.as<Block::Table>().table;
        blocks(t.caption.long_caption);
        // Column specs count one each: a table of 2 rows and 3 columns with empty cells and no
        // caption comes to 1 + 3 + 2 + 6 = 12.
        n += t.colspecs.size();
        rows(t.head.rows);
        for (const ast::TableBody& body : t.bodies) {
          rows(body.head);
          rows(body.body);
        }
        return rows(t.foot.rows);
      }
      case K::Figure: {
        const auto& f = b.as<Block::Figure>();
        blocks(f.caption->long_caption);
        return blocks(f.content);
      }
      case K::Div: {
        const auto& d = b.as<Block::Div>();
        attr(*d.attr);
        return blocks(d.content);
      }
    }
  }
};

}  // namespace

// Figures and tables answer false here although for_each_child_blocks does descend into them, so
// the two functions cannot stand in for each other.
bool holds_nested_blocks(const Block& b) {
  using K = Block::Kind;
  switch (b.kind()) {
    case K::BlockQuote:
    case K::OrderedList:
    case K::BulletList:
    case K::DefinitionList:
    case K::Div:
      return true;
    default:
      return false;
  }
}

// Goes down one level only; a caller that wants the whole tree recurses from visit. Definition
// terms and a figure's caption are not passed on, and blocks without block children cause no call.
void for_each_child_blocks(const Block& b, core::FunctionRef<void(const ast::Blocks&)> visit) {
  using K = Block::Kind;
  switch (b.kind()) {
    case K::BlockQuote: return visit(b.as<Block::BlockQuote>().content);
    case K::OrderedList:
      for (const ast::Blocks& item : b.as<Block::OrderedList>().items) visit(item);
      return;
    case K::BulletList:
      for (const ast::Blocks& item : b.as<Block::BulletList>().items) visit(item);
      return;
    case K::DefinitionList:
      for (const ast::DefinitionItem& item : b.as<Block::DefinitionList>().items)
        for (const ast::Blocks& d : item.definitions) visit(d);
      return;
    case K::Figure: return visit(b.as<Block::Figure>().content);
    case K::Div: return visit(b.as<Block::Div>().content);
    case K::Table: return TableNesting::for_each_part(*b.as<Block::Table>().table, visit);
    default: return;
  }
}

// Visits the long caption first, then the cells of the head, the bodies and the foot in document
// order. The caption counts as a part, so a table inside it raises the height too.
void TableNesting::for_each_part(const ast::Table& t, core::FunctionRef<void(const ast::Blocks&)> visit) {
  visit(t.caption.long_caption);
  auto rows = [&](const std::vector<ast::Row>& rs) {
    for (const ast::Row& r : rs)
      for (const ast::Cell& c : r.cells) visit(c.content);
  };
  rows(t.head.rows);
  for (const ast::TableBody& body : t.bodies) {
    rows(body.head);
    rows(body.body);
  }
  rows(t.foot.rows);
}

// One more than the highest part: a table without inner tables has height 1, and one with such a
// table in a cell has height 2.
std::size_t TableNesting::height(const ast::Table& t) {
  // Remembering the result keeps nested tables from being measured again for every table around
  // them.
  if (auto it = heights_.find(&t); it != heights_.end()) return it->second;
  std::size_t h = 0;
  for_each_part(t, [&](const ast::Blocks& bs) { h = std::max(h, height(bs)); });
  heights_.emplace(&t, h + 1);
  return h + 1;
}

std::size_t TableNesting::height(const ast::Blocks& bs) {
  return core::stack::ensure_writer_stack([&] {
    std::size_t h = 0;
    for (const Block& b : bs) {
      // Only a table adds a level, so it must go to the table overload. Other blocks pass on the
      // height of their children: a table in a Div in a cell counts the same as one directly in
      // the cell.
      if (b.is<Block::Table>()) h = std::max(h, height(*b.as<Block::Table>().table));
      else for_each_child_blocks(b, [&](const ast::Blocks& inner) { h = std::max(h, height(inner)); });
    }
    return h;
  });
}

bool TableNesting::laid_out(const ast::Table& t, NestingAllowance* allowance) {
  // The first answer stands: asking again takes nothing more from the allowance and cannot give a
  // different layout for the same table.
  if (auto it = laid_out_.find(&t); it != laid_out_.end()) return it->second;
  const std::size_t h = height(t);
  // A table h levels high draws about h rules and borders around about h
  // lines of the tables inside it, and lays out their text again: h^2.
  // Lines that cannot break (code, inner tables' rules) widen every level
  // around them besides, so past a few levels the cost is no longer h^2:
  // only the innermost levels keep their layout.
  constexpr std::size_t kMaxLaidOutHeight = core::limits::kLaidOutTableHeight;
  // The height is tested first, so a table above the limit takes nothing from the allowance. The
  // charge grows with the square: height 3 costs nine times as much as height 1. Without an
  // allowance only the height limit applies.
  const bool yes = h <= kMaxLaidOutHeight && (!allowance || allowance->take(core::limits::kLaidOutTableCostPerSquare * h * h));
  laid_out_.emplace(&t, yes);
  return yes;
}

bool TableNesting::widening_paid(const ast::Table& t, std::size_t units, NestingAllowance* allowance) {
  // Later calls get the first answer whatever units they pass, so a table is charged once at most.
  if (auto it = widening_paid_.find(&t); it != widening_paid_.end()) return it->second;
  const bool yes = !allowance || allowance->take(units);
  widening_paid_.emplace(&t, yes);
  return yes;
}

std::size_t tree_size(const ast::Blocks& blocks) {
  Sizer s;
  s.blocks(blocks);
  return s.n;
}

}  // namespace velorin::writers::common
