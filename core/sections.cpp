/*
 * Numbers the headers of a block tree in place, or reads the tree and builds a nested contents
 * list from it. Both operations first scan the whole tree for the shallowest header level, then
 * visit the headers in document order, passing each one to a single Counters object whose state
 * carries over from header to header. Numbering edits each header as it is reached. The contents
 * list takes two steps: a flat list of entries with their levels, then nesting by comparing those
 * levels. The recursive functions wrap their bodies in the writer stack guard, so deeply nested
 * input moves to a new stack segment instead of exhausting the current one.
 */
#include "core/sections.hpp"

#include <algorithm>

#include "core/stack.hpp"

namespace velorin::core::sections {

namespace {

using ast::Block;
using ast::Inline;

// Keeps a level usable as a 1-based index into the six counters: 0 or -3 becomes 1, 9 becomes 6.
std::size_t clamp_level(std::int32_t level) { return static_cast<std::size_t>(std::clamp(level, 1, 6)); }

bool has_class(const std::vector<ast::Text>& classes, std::string_view name) {
  return std::any_of(classes.begin(), classes.end(), [&](const ast::Text& c) { return c.view() == name; });
}

// Lowers `best` in place, so one running minimum is shared across all nested Divs. Headers of
// class "unnumbered" count here too.
void min_level_walk(const ast::Blocks& blocks, std::size_t& best) {
  stack::ensure_writer_stack([&] {
    for (const Block& b : blocks) {
      if (auto* h = b.get_if<Block::Header>()) best = std::min(best, clamp_level(h->level));
      else if (auto* d = b.get_if<Block::Div>()) min_level_walk(d->content, best);
    }
  });
}

Inline number_span(std::string_view cls, ast::Text text) {
  ast::Attr attr;
  attr.classes.emplace_back(cls);
  ast::Inlines content;
  content.push_back(Inline::str(std::move(text)));
  return Inline::span(std::move(attr), std::move(content));
}

// The same counters go down into each Div by reference, so numbering continues across Div
// boundaries rather than restarting inside them.
void number_in(ast::Blocks& blocks, Counters& counters) {
  stack::ensure_writer_stack([&] {
    for (Block& b : blocks) {
      if (auto* d = b.get_if<Block::Div>()) {
        number_in(d->content, counters);
        continue;
      }
      auto* h = b.get_if<Block::Header>();
      if (!h) continue;
      // Runs before the attribute lookup, so a header that brings its own "number" still uses up a
      // count. If the computed number is 2 and the attribute says 7, the header shows 7 and its
      // next sibling gets 3.
      auto number = counters.advance(h->level, h->attr->classes);
      if (!number) continue;
      auto& attrs = h->attr->attributes;
      auto it = std::find_if(attrs.begin(), attrs.end(), [](const auto& kv) { return kv.first.view() == "number"; });
      ast::Text display;
      if (it != attrs.end()) {
        display = it->second;
      } else {
        display = *number;
        attrs.emplace_back(ast::Text("number"), ast::Text(*number));
      }
      ast::Inlines prefix;
      prefix.push_back(number_span("header-section-number", std::move(display)));
      prefix.push_back(Inline::space());
      h->content.insert(h->content.begin(), std::make_move_iterator(prefix.begin()),
                        std::make_move_iterator(prefix.end()));
    }
  });
}

struct Entry {
  ast::Inlines inlines;
  std::int32_t level;
};

struct Gather {
  Counters counters;
  std::size_t depth;
  bool number_sections;
  bool anchors;
  std::vector<Entry> entries;
};

void collect_entries(const ast::Blocks& blocks, Gather& g) {
  stack::ensure_writer_stack([&] {
    for (const Block& b : blocks) {
      if (auto* d = b.get_if<Block::Div>()) {
        collect_entries(d->content, g);
        continue;
      }
      auto* h = b.get_if<Block::Header>();
      if (!h) continue;
      // Every header moves the counters, listed or not.
      auto number = g.counters.advance(h->level, h->attr->classes);
      // Tests the raw level, not the clamped one. The check for less than 1 comes first because a
      // negative level cast to unsigned would be huge.
      if (h->level < 1 || static_cast<std::uint64_t>(h->level) > g.depth) continue;
      ast::Inlines text;
      if (g.number_sections && number) {
        text.push_back(number_span("toc-section-number", ast::Text(*number)));
        text.push_back(Inline::space());
      }
      // Unwrapping links here keeps the entry's own link, added below, from containing another
      // link.
      ast::Inlines cleaned = clean_toc_inlines(h->content);
      text.insert(text.end(), std::make_move_iterator(cleaned.begin()), std::make_move_iterator(cleaned.end()));
      const ast::Text& id = h->attr->identifier;
      // A header without an identifier has nothing to point at, so its entry stays plain text.
      if (!id.empty()) {
        ast::Attr link_attr;
        if (g.anchors) link_attr.identifier = "toc-" + id.str();
        ast::Target target{ast::Text("#" + id.str()), ast::Text()};
        ast::Inlines link;
        link.push_back(Inline::link(std::move(link_attr), std::move(text), std::move(target)));
        text = std::move(link);
      }
      g.entries.push_back(Entry{std::move(text), h->level});
    }
  });
}

// Items of one bullet list from entries[begin, end): each entry owns the run
// of deeper entries that follows it as a sub-list.
std::vector<ast::Blocks> nest(std::vector<Entry>& entries, std::size_t begin, std::size_t end) {
  return stack::ensure_writer_stack([&] {
    std::vector<ast::Blocks> items;
    std::size_t i = begin;
    while (i < end) {
      // For levels 2, 3, 3, 2 the first run ends at index 3: entries 1 and 2 form the sub-list,
      // and the last entry starts the next item. For 1, 3, 2 both later entries are deeper than
      // the first, so they become siblings in one sub-list.
      std::size_t run_end = i + 1;
      while (run_end < end && entries[run_end].level > entries[i].level) ++run_end;
      ast::Blocks item;
      // Moves out only the inlines. The levels stay intact for the comparisons still to come, and
      // each entry is consumed exactly once.
      item.push_back(Block::plain(std::move(entries[i].inlines)));
      if (run_end > i + 1) item.push_back(Block::bullet_list(nest(entries, i + 1, run_end)));
      items.push_back(std::move(item));
      i = run_end;
    }
    return items;
  });
}

void clean_into(const ast::Inlines& in, ast::Inlines& out);

ast::Inlines cleaned(const ast::Inlines& in) {
  ast::Inlines out;
  clean_into(in, out);
  return out;
}

// Appends to `out` instead of returning a list, which lets a link's content join the surrounding
// run directly. Other containers are rebuilt around a separately cleaned list.
void clean_into(const ast::Inlines& in, ast::Inlines& out) {
  stack::ensure_writer_stack([&] {
    for (const Inline& x : in) {
      switch (x.kind()) {
        case Inline::Kind::Note: break;
        case Inline::Kind::Link: clean_into(x.as<Inline::Link>().content, out); break;
        case Inline::Kind::Emph: out.push_back(Inline::emph(cleaned(x.as<Inline::Emph>().content))); break;
        case Inline::Kind::Underline:
          out.push_back(Inline::underline(cleaned(x.as<Inline::Underline>().content)));
          break;
        case Inline::Kind::Strong: out.push_back(Inline::strong(cleaned(x.as<Inline::Strong>().content))); break;
        case Inline::Kind::Strikeout:
          out.push_back(Inline::strikeout(cleaned(x.as<Inline::Strikeout>().content)));
          break;
        case Inline::Kind::Superscript:
          out.push_back(Inline::superscript(cleaned(x.as<Inline::Superscript>().content)));
          break;
        case Inline::Kind::Subscript:
          out.push_back(Inline::subscript(cleaned(x.as<Inline::Subscript>().content)));
          break;
        case Inline::Kind::SmallCaps:
          out.push_back(Inline::small_caps(cleaned(x.as<Inline::SmallCaps>().content)));
          break;
        case Inline::Kind::Quoted: {
          auto& q = x.as<Inline::Quoted>();
          out.push_back(Inline::quoted(q.type, cleaned(q.content)));
          break;
        }
        case Inline::Kind::Cite: {
          auto& c = x.as<Inline::Cite>();
          out.push_back(Inline::cite(c.citations, cleaned(c.content)));
          break;
        }
        case Inline::Kind::Span: {
          auto& s = x.as<Inline::Span>();
          out.push_back(Inline::span(*s.attr, cleaned(s.content)));
          break;
        }
        default: out.push_back(x); break;  // text, code, breaks, math, raw, images
      }
    }
  });
}

}  // namespace

std::optional<std::string> Counters::advance(std::int32_t level, const std::vector<ast::Text>& classes) {
  if (has_class(classes, "unnumbered")) return std::nullopt;
  std::size_t l = clamp_level(level);
  ++counts_[l - 1];
  // Index l belongs to level l + 1, so this clears only the deeper levels and they restart at 1
  // under the new header.
  for (std::size_t i = l; i < 6; ++i) counts_[i] = 0;
  // With base 2, the levels 2, 3, 3, 2, 4 give "1", "1.1", "1.2", "2", "2.0.1". The min covers a
  // header shallower than the base, which then shows its own count alone.
  std::size_t s = std::min(l, base_);
  std::string text;
  for (std::size_t i = s; i <= l; ++i) {
    if (i > s) text += '.';
    text += std::to_string(counts_[i - 1]);
  }
  return text;
}

std::size_t min_heading_level(const ast::Blocks& blocks) {
  // 7 is one past the deepest clamped level, so it can only survive when no header was found.
  std::size_t best = 7;
  min_level_walk(blocks, best);
  return best == 7 ? 1 : best;
}

// Meant to run once per tree: a second pass would keep the "number" attributes but put another
// number span in front of each header.
void number_sections(ast::Blocks& blocks) {
  Counters counters(min_heading_level(blocks));
  number_in(blocks, counters);
}

std::optional<ast::Block> build_toc(const ast::Blocks& blocks, std::size_t depth, bool number_sections,
                                    bool anchors) {
  Gather g{Counters(min_heading_level(blocks)), depth, number_sections, anchors, {}};
  collect_entries(blocks, g);
  if (g.entries.empty()) return std::nullopt;
  return Block::bullet_list(nest(g.entries, 0, g.entries.size()));
}

ast::Inlines clean_toc_inlines(const ast::Inlines& inlines) { return cleaned(inlines); }

}  // namespace velorin::core::sections
