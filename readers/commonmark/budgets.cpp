/*
 * Measures a tree of blocks as one number: a unit for each node plus the lengths of the strings it
 * carries. The walk is mutually recursive: lists sum their nodes, and a node adds the sizes of the
 * lists, tables and captions inside it. Nothing is cached, so each call walks the whole tree, and
 * its stack use grows with the nesting.
 */
#include "readers/commonmark/budgets.hpp"

#include <variant>

namespace velorin::readers::commonmark {

namespace {

// Declared ahead because rows, captions and nodes hold lists whose sizes are defined further down.
std::size_t size_of(const ast::Blocks& blocks);
std::size_t size_of(const ast::Inlines& inlines);

std::size_t size_of(const ast::Attr& a) {
  std::size_t n = a.identifier.size();
  for (const auto& c : a.classes) n += c.size();
  for (const auto& [k, v] : a.attributes) n += k.size() + v.size();
  return n;
}

std::size_t size_of(const std::vector<ast::Row>& rows) {
  std::size_t n = 0;
  for (const auto& r : rows) {
    n += 1 + size_of(r.attr);
    // Empty cells still count: a row of two, with no attributes, gives 1 + 1 + 1 = 3.
    for (const auto& c : r.cells) n += 1 + size_of(c.attr) + size_of(c.content);
  }
  return n;
}

std::size_t size_of(const ast::Caption& c) {
  // Only the short caption may be absent, and it then adds 0.
  return (c.short_caption ? size_of(*c.short_caption) : 0) + size_of(c.long_caption);
}

std::size_t size_of(const ast::Table& t) {
  std::size_t n = size_of(t.attr) + size_of(t.caption) + t.colspecs.size() + size_of(t.head.rows) +
                  size_of(t.foot.rows);
  for (const auto& b : t.bodies) n += 1 + size_of(b.head) + size_of(b.body);
  return n;
}

// Whatever fields a node kind has, counted alike for inlines and blocks.
template <class Node>
std::size_t node_size(const Node& node) {
  // A block whose content is one inline with text "abc" gives 1 + (1 + 3) = 5.
  return 1 + ast::visit(
                 [](const auto& x) -> std::size_t {
                   std::size_t n = 0;
                   // Each test is settled at compile time, so a field of another name or shape
                   // adds nothing and raises no error.
                   if constexpr (requires { x.text; }) n += x.text.size();
                   if constexpr (requires { x.format; }) n += x.format.size();
                   if constexpr (requires { *x.attr; }) n += size_of(*x.attr);
                   if constexpr (requires { x.target->url; })
                     n += x.target->url.size() + x.target->title.size();
                   if constexpr (requires { x.content; }) n += size_of(x.content);
                   if constexpr (requires { x.citations; })
                     for (const auto& c : x.citations) n += c.id.size() + size_of(c.prefix) + size_of(c.suffix);
                   if constexpr (requires { x.lines; })
                     for (const auto& l : x.lines) n += size_of(l);
                   if constexpr (requires { x.caption->long_caption; }) n += size_of(*x.caption);
                   if constexpr (requires { x.table->colspecs; }) n += size_of(*x.table);
                   // Tested before plain items, which this kind would match too. The front() here
                   // is never run, so an empty list is fine.
                   if constexpr (requires { x.items.front().term; }) {
                     for (const auto& item : x.items) {
                       n += size_of(item.term);
                       for (const auto& d : item.definitions) n += size_of(d);
                     }
                   } else if constexpr (requires { x.items; }) {
                     for (const auto& item : x.items) n += size_of(item);
                   }
                   return n;
                 },
                 node);
}

std::size_t size_of(const ast::Inlines& inlines) {
  std::size_t n = 0;
  for (const auto& i : inlines) n += node_size(i);
  return n;
}

std::size_t size_of(const ast::Blocks& blocks) {
  std::size_t n = 0;
  for (const auto& b : blocks) n += node_size(b);
  return n;
}

}  // namespace

std::size_t copy_size(const ast::Blocks& blocks) { return size_of(blocks); }

}  // namespace velorin::readers::commonmark
