// The DokuWiki document and its blocks.
#include <cstdint>
#include <algorithm>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/limits.hpp"
#include "core/saturating.hpp"
#include "core/stack.hpp"
#include "writers/common/lists.hpp"
#include "writers/common/raw.hpp"
#include "writers/common/text_tables.hpp"
#include "writers/dokuwiki/dokuwiki.hpp"

namespace velorin::writers::dokuwiki {

using ast::Block;
using Kind = ast::Block::Kind;

using common::lists::is_text_block;
using common::lists::list_block_items;
using common::lists::is_list_block;
using common::lists::text_block_inlines;

namespace {

char list_marker(const Block& b) { return b.kind() == Kind::OrderedList ? '-' : '*'; }

}  // namespace

std::string quote_lines(std::string_view content) {
  std::string out;
  out.reserve(content.size() + content.size() / 8 + 2);
  std::size_t start = 0;
  bool first = true;
  while (start < content.size()) {
    const std::size_t lf = content.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? content.size() : lf;
    std::string_view line = content.substr(start, end - start);
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (!first) out += '\n';
    first = false;
    if (!line.empty()) {
      if (line.front() != kVerbatimLineMark) out += line.front() == '>' ? ">" : "> ";
      out += line;
    }
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  return out;
}

std::string mark_verbatim_lines(std::string_view text) {
  std::string marked;
  marked.reserve(text.size() + text.size() / 16 + 2);
  for (char c : text) {
    marked += c;
    if (c == '\n') marked += kVerbatimLineMark;
  }
  return marked;
}

namespace {

// Blocks the wiki reads inside a quote's lines (code keeps its own lines
// unmarked there).
bool quotable(const Block& b) {
  switch (b.kind()) {
    case Kind::OrderedList:
    case Kind::BulletList:
    case Kind::DefinitionList:
    case Kind::Header:
    case Kind::HorizontalRule:
    case Kind::Table: return false;
    default: return true;
  }
}

}  // namespace

// Whether blocks, through the quotes, divs and figures in them, are all
// text. A figure's answer is kept, so nested figures are looked into once.
bool Ctx::holds_text_only(const ast::Blocks& bs) {
  std::vector<const ast::Blocks*> todo{&bs};
  while (!todo.empty()) {
    const ast::Blocks* cur = todo.back();
    todo.pop_back();
    for (const Block& b : *cur) {
      if (b.kind() == Kind::BlockQuote) todo.push_back(&b.as<Block::BlockQuote>().content);
      else if (b.kind() == Kind::Div) todo.push_back(&b.as<Block::Div>().content);
      else if (b.kind() == Kind::Figure && !figure_text_only(b)) return false;
      else if (!quotable(b)) return false;
    }
  }
  return true;
}

bool Ctx::figure_text_only(const Block& b) {
  if (auto it = figures_text_only->find(&b); it != figures_text_only->end()) return it->second;
  const auto& f = b.as<Block::Figure>();
  const bool text = holds_text_only(f.content) && holds_text_only(f.caption->long_caption);
  figures_text_only->emplace(&b, text);
  return text;
}

void Ctx::quoted_run(std::span<const Block> run, std::size_t depth) {
  const bool outer = quote_checked;
  quote_checked = true;
  auto write = [&](Ctx& c) {
    bool any = false;
    for (const Block& b : run) {
      c.out.expect(any ? "\n\n" : "");
      c.block(b);
      if (c.out.settle()) any = true;
    }
  };
  if (per_level_quotes) {
    Sink inner;
    Ctx sub{inner, wrap, true};
    sub.share(*this, inner);
    sub.quote_checked = true;
    core::stack::ensure_writer_stack([&] { write(sub); });
    std::string text = inner.take();
    for (std::size_t i = 0; i < depth; ++i) text = quote_lines(text);
    out.put(text);
  } else {
    for (std::size_t i = 0; i < depth; ++i) out.open_quote();
    core::stack::ensure_writer_stack([&] { write(*this); });
    for (std::size_t i = 0; i < depth; ++i) out.close_quote();
  }
  quote_checked = outer;
}

void Ctx::split_quote(const ast::Blocks& content, std::size_t depth, bool& any) {
  core::stack::ensure_writer_stack([&] {
    std::size_t i = 0;
    while (i < content.size()) {
      const Block& b = content[i];
      // A figure holding a list or table opens like a div: its text keeps
      // the quote markers, the list goes without.
      auto opens = [&](const Block& x) {
        return x.kind() == Kind::BlockQuote || x.kind() == Kind::Div ||
               (x.kind() == Kind::Figure && !figure_text_only(x));
      };
      if (opens(b)) {
        if (b.kind() == Kind::Figure) {
          split_quote(b.as<Block::Figure>().content, depth, any);
          split_quote(b.as<Block::Figure>().caption->long_caption, depth, any);
        } else {
          split_quote(b.kind() == Kind::BlockQuote ? b.as<Block::BlockQuote>().content : b.as<Block::Div>().content,
                      depth + (b.kind() == Kind::BlockQuote), any);
        }
        ++i;
        continue;
      }
      std::size_t j = i;
      while (j < content.size() && quotable(content[j]) && !opens(content[j])) ++j;
      out.expect(any ? "\n\n" : "");
      if (j == i) {
        if (is_list_block(b)) list(list_block_items(b), 2, list_marker(b));
        else block(b);
        ++j;
      } else {
        quoted_run(std::span<const Block>(content).subspan(i, j - i), depth);
      }
      if (out.settle()) any = true;
      i = j;
    }
  });
}

bool Ctx::blocks(const ast::Blocks& bs) {
  bool any = false;
  core::stack::ensure_writer_stack([&] {
    for (const Block& b : bs) {
      out.expect(any ? "\n\n" : "");
      block(b);
      if (out.settle()) any = true;
    }
  });
  return any;
}

void Ctx::block(const Block& b) {
  switch (b.kind()) {
    case Kind::Plain:
    case Kind::Para:
      inlines(text_block_inlines(b));
      break;
    case Kind::LineBlock: {
      const auto& lines = b.as<Block::LineBlock>().lines;
      for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out.put(forced_break());
        inlines(lines[i]);
      }
      break;
    }
    case Kind::CodeBlock: {
      const auto& c = b.as<Block::CodeBlock>();
      code_element(*c.attr, c.text);
      break;
    }
    case Kind::RawBlock: {
      const auto& r = b.as<Block::RawBlock>();
      if (auto text = common::raw_passthrough(r.format, r.text, "dokuwiki", 2)) raw(*text);
      break;
    }
    case Kind::BlockQuote: {
      const ast::Blocks& content = b.as<Block::BlockQuote>().content;
      if (!quote_checked && !holds_text_only(content)) {
        bool any = false;
        split_quote(content, 1, any);
        break;
      }
      quoted_run(content, 1);
      break;
    }
    case Kind::OrderedList:
    case Kind::BulletList:
      list(list_block_items(b), 2, list_marker(b));
      break;
    case Kind::DefinitionList: {
      const auto& items = b.as<Block::DefinitionList>().items;
      definitions(items, 2);
      break;
    }
    case Kind::Header: {
      const auto& h = b.as<Block::Header>();
      const std::string marks(static_cast<std::size_t>(7 - std::clamp(h.level, 1, 6)), '=');
      out.put(marks);
      out.put(' ');
      bare_inlines(h.content);
      out.put(' ');
      out.put(marks);
      break;
    }
    case Kind::HorizontalRule:
      out.put("\n----");
      break;
    case Kind::Table: {
      const ast::Table& t = *b.as<Block::Table>().table;
      if (nest.lays_out(t)) {
        table(t);
        break;
      }
      // A nested table past the nesting allowance: its cells' blocks.
      bool any = false;
      common::TableNesting::for_each_part(t, [&](const ast::Blocks& bs) {
        out.expect(any ? "\n\n" : "");
        blocks(bs);
        if (out.settle()) any = true;
      });
      break;
    }
    case Kind::Figure:
      figure(b.as<Block::Figure>());
      break;
    case Kind::Div:
      div(b.as<Block::Div>().content);
      break;
  }
}

void Ctx::code_element(const ast::Attr& attr, std::string_view text) {
  if (!attr.classes.empty() && !attr.classes.front().empty()) {
    out.put("<code ");
    out.put(attr.classes.front());
    out.put(">");
  } else {
    out.put("<code>");
  }
  // Inside a quote the code keeps its lines as they are: the wiki reads
  // quote markers there as code.
  std::string body;
  body.reserve(text.size() + 9);
  body += '\n';
  body += text;
  body += "\n</code>";
  out.put_verbatim(per_level_quotes ? mark_verbatim_lines(body) : body);
}

std::string Ctx::item_prefix(std::size_t indent, std::size_t items, char marker) {
  std::size_t shown = indent;
  if (indent > 2 && nest.allowance) {
    const std::size_t n = items == 0 ? 1 : items;
    shown = nest.allowance->take(core::saturating_mul(indent, n)) ? indent : 2;
  }
  std::string prefix(shown, ' ');
  prefix += marker;
  prefix += ' ';
  return prefix;
}

void Ctx::list(const std::vector<ast::Blocks>& items, std::size_t indent, char marker) {
  core::stack::ensure_writer_stack([&] {
    // Only an item's own line is indented: a line indented by two spaces
    // reads as preformatted text, so the lines of an item's code start at
    // the margin, which a line prefix would not allow.
    // The indentation grows with the depth; past the nesting allowance a
    // level is written at the first level's.
    const std::string prefix = item_prefix(indent, items.size(), marker);
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out.put('\n');
      reopen_lists(indent);
      open_lists.push_back({indent, prefix});
      code_ends_item = false;
      list_item(items[i], indent, prefix);
      open_lists.pop_back();
    }
    end_lists();
  });
}

void Ctx::end_lists() {
  if (!open_lists.empty()) return;
  lists_cut = false;
  if (std::exchange(code_ends_item, false)) out.put('\n');
}

void Ctx::reopen_lists(std::size_t indent) {
  if (!lists_cut) return;
  lists_cut = false;
  std::size_t n = 0, size = 0;
  while (n < open_lists.size() && open_lists[n].indent < indent) size += open_lists[n++].prefix.size();
  // Deep lists cut again and again would write their levels each time:
  // past the allowance of their own the rest keeps the wiki's reading.
  if (n == 0 || (reopen_allowance && !reopen_allowance->take(size))) return;
  for (std::size_t i = 0; i < n; ++i) {
    out.put(std::string_view(open_lists[i].prefix).substr(0, open_lists[i].prefix.size() - 1));
    out.put('\n');
  }
}

namespace {

bool writes_nothing(const Block& b) {
  if (is_list_block(b)) return list_block_items(b).empty();
  if (b.kind() == Kind::DefinitionList) return b.as<Block::DefinitionList>().items.empty();
  if (b.kind() == Kind::Table) {
    const ast::Table& t = *b.as<Block::Table>().table;
    return t.caption.long_caption.empty() && common::text_tables::all_rows(t).empty();
  }
  return false;
}

}  // namespace

void Ctx::list_item(const ast::Blocks& bs, std::size_t indent, std::string_view prefix) {
  if (bs.empty()) {
    out.put(prefix.substr(0, prefix.size() - 1));
    return;
  }
  if (bs.size() == 2 && is_text_block(bs[0]) && bs[1].kind() == Kind::CodeBlock) {
    out.put(prefix);
    item_inlines(text_block_inlines(bs[0]));
    const auto& c = bs[1].as<Block::CodeBlock>();
    // The line feed after the end tag is the next item's: a blank line
    // there would end every list around the item. After the whole list
    // the code's own line feed follows.
    code_element(*c.attr, c.text);
    code_ends_item = true;
    return;
  }
  if (is_text_block(bs[0]) && std::all_of(bs.begin() + 1, bs.end(), is_list_block)) {
    out.put(prefix);
    item_inlines(text_block_inlines(bs[0]));
    for (std::size_t i = 1; i < bs.size(); ++i) {
      if (writes_nothing(bs[i])) continue;
      out.put('\n');
      list(list_block_items(bs[i]), indent + 2, list_marker(bs[i]));
    }
    return;
  }
  out.put(prefix);
  std::vector<const Block*> body;
  item_blocks(bs, body);
  item_body(body, indent + 2, prefix);
}

void Ctx::item_inlines(const ast::Inlines& xs) {
  const bool outer = soft_breaks_as_spaces;
  soft_breaks_as_spaces = true;
  inlines(xs);
  soft_breaks_as_spaces = outer;
}

// Line feeds as forced breaks; one after a forced break of the writer's
// own is a space, the break being there. A note's line feeds stay: the
// wiki reads a note's lines to its closing parentheses.
std::string Ctx::on_one_line(std::string text) {
  std::string line;
  line.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (c == kNoteLineMark) line += '\n';
    else if (c == kOwnBreakLineMark) line += ' ';
    else if (c != '\n' && c != kSoftBreakMark) line += c;
    else line += "\\\\ ";
  }
  return line;
}

void Ctx::raw(std::string_view text) {
  if (!marks_own_breaks) {
    out.put(text);
    return;
  }
  std::string marked(text);
  for (std::size_t at = marked.find("\\\\\n"); at != std::string::npos; at = marked.find("\\\\\n", at + 3))
    marked[at + 2] = kOwnBreakLineMark;
  out.put(marked);
}

void Ctx::item_piece(const Block& b, std::string& line, bool& any) {
  auto add = [&](std::string text) {
    if (text.empty()) return;
    if (any) line += "\\\\ \\\\ ";
    line += text;
    any = true;
  };
  core::stack::ensure_writer_stack([&] {
    switch (b.kind()) {
      case Kind::CodeBlock: {
        // Code keeps its lines: the wiki reads a code element inside an item.
        Sink sink;
        Ctx sub{sink, wrap, per_level_quotes};
        sub.share(*this, sink);
        const auto& c = b.as<Block::CodeBlock>();
        sub.code_element(*c.attr, c.text);
        add(sink.take());
        break;
      }
      default: {
        Sink sink;
        Ctx sub{sink, wrap, per_level_quotes};
        sub.share(*this, sink);
        sub.on_item_line = sub.soft_breaks_as_spaces = sub.marks_own_breaks = true;
        sub.cell_block(b);
        add(on_one_line(sink.take()));
        break;
      }
    }
  });
}

// An item's blocks with its quotes, divs and figures opened: an item holds
// no quote, and their lists nest in the item.
void Ctx::item_blocks(const ast::Blocks& bs, std::vector<const Block*>& flat) {
  core::stack::ensure_writer_stack([&] {
    for (const Block& b : bs) {
      if (b.kind() == Kind::BlockQuote) {
        item_blocks(b.as<Block::BlockQuote>().content, flat);
      } else if (b.kind() == Kind::Div) {
        item_blocks(b.as<Block::Div>().content, flat);
      } else if (b.kind() == Kind::Figure) {
        item_blocks(b.as<Block::Figure>().content, flat);
        item_blocks(b.as<Block::Figure>().caption->long_caption, flat);
      } else {
        flat.push_back(&b);
      }
    }
  });
}

void Ctx::item_body(const std::vector<const Block*>& bs, std::size_t indent, std::string_view prefix) {
  // The wiki has no container for an item of several blocks: its text
  // stays on the item's line, apart by forced breaks, with its lists
  // nested below. A table, rule or heading is read only at the start of a
  // line: it ends the list and stands at the margin. Text after a nested
  // list or such a block goes on an item of its own.
  std::string line;
  bool any = false, after_list = false;
  auto flush = [&] {
    if (line.empty()) return;
    code_ends_item = false;
    if (after_list) {
      out.put('\n');
      reopen_lists(core::saturating_sub(indent, 2));
      out.put(prefix);
    }
    out.put_verbatim(line);
    line.clear();
    any = false;
  };
  for (const Block* b : bs) {
    // A block writing nothing takes no line: an empty line would end the
    // lists, and their numbering would start again.
    if (writes_nothing(*b)) continue;
    if (is_list_block(*b) || b->kind() == Kind::DefinitionList) {
      flush();
      out.put('\n');
      if (is_list_block(*b)) list(list_block_items(*b), indent, list_marker(*b));
      else definitions(b->as<Block::DefinitionList>().items, indent);
      after_list = true;
      continue;
    }
    if (b->kind() == Kind::Table || b->kind() == Kind::HorizontalRule || b->kind() == Kind::Header) {
      // Blank lines around it: the list and the table each take the line
      // feed that ends them.
      flush();
      out.put(b->kind() == Kind::HorizontalRule ? "\n" : "\n\n");
      block(*b);
      out.put('\n');
      code_ends_item = false;
      lists_cut = true;
      after_list = true;
      continue;
    }
    item_piece(*b, line, any);
  }
  flush();
}

void Ctx::definitions(const std::vector<ast::DefinitionItem>& items, std::size_t indent) {
  core::stack::ensure_writer_stack([&] {
    const std::string prefix = item_prefix(indent, items.size(), '*');
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i) out.put('\n');
      reopen_lists(indent);
      open_lists.push_back({indent, prefix});
      code_ends_item = false;
      definition_entry(items[i], indent, prefix);
      open_lists.pop_back();
    }
    end_lists();
  });
}

void Ctx::definition_entry(const ast::DefinitionItem& item, std::size_t indent, std::string_view prefix) {
  // The term is set in bold: strong text inside it is written flat, as
  // the wiki's "**" pairs do not nest.
  out.put(prefix);
  text_last = false;
  paired(open_strong, "**", item.term, false);
  if (item.definitions.empty()) {
    out.put(' ');
    return;
  }
  const bool simple = std::all_of(item.definitions.begin(), item.definitions.end(), [](const ast::Blocks& d) {
    return d.size() == 1 && is_text_block(d[0]);
  });
  if (simple) {
    out.put(' ');
    for (std::size_t i = 0; i < item.definitions.size(); ++i) {
      if (i) out.put("; ");
      item_inlines(text_block_inlines(item.definitions[i][0]));
    }
    return;
  }
  out.put(' ');
  std::vector<const Block*> body;
  for (const ast::Blocks& d : item.definitions) item_blocks(d, body);
  item_body(body, indent + 2, prefix);
}

void Ctx::figure(const Block::Figure& f) {
  const bool content = blocks(f.content);
  out.expect(content ? "\n" : "");
  const bool caption = blocks(f.caption->long_caption);
  out.settle();
  if (content || caption) out.put('\n');
}

void Ctx::div(const ast::Blocks& bs) {
  if (!blocks(bs)) return;
  // A blank line follows unless the innermost last block ends its own line.
  // The walk down is remembered for every block on the way, so nested divs
  // take it once.
  std::vector<const Block*> path;
  const Block* last = &bs.back();
  Kind innermost;
  while (true) {
    if (auto it = innermost_last.find(last); it != innermost_last.end()) {
      innermost = it->second;
      break;
    }
    path.push_back(last);
    if (last->kind() == Kind::BlockQuote && !last->as<Block::BlockQuote>().content.empty()) {
      last = &last->as<Block::BlockQuote>().content.back();
    } else if (last->kind() == Kind::Div && !last->as<Block::Div>().content.empty()) {
      last = &last->as<Block::Div>().content.back();
    } else {
      innermost = last->kind();
      break;
    }
  }
  for (const Block* p : path) innermost_last.emplace(p, innermost);
  switch (innermost) {
    case Kind::Plain:
    case Kind::Header:
    case Kind::BlockQuote:
    case Kind::Div:
      break;
    default:
      out.put('\n');
      break;
  }
}

core::Result<std::string> DokuwikiWriter::write(const ast::Document& document,
                                                const core::WriterOptions& options) const {
  auto render = [&](bool per_level_quotes) {
    Sink sink;
    const std::size_t tree = common::tree_size(document.blocks);
    common::NestingAllowance nesting(common::NestingAllowance::allowance_for(tree));
    readers::budget::Allowance reopen(readers::budget::scaled_allowance(tree, core::limits::kDokuWikiReopenPerTreeUnit, core::limits::kDokuWikiReopenMinimum));
    sink.set_allowance(&nesting);
    common::TableNesting tables;
    Ctx ctx{sink, options.wrap, per_level_quotes};
    ctx.nest = {&nesting, 0, &tables};
    ctx.reopen_allowance = &reopen;
    ctx.blocks(document.blocks);
    return sink.take();
  };
  std::string text = render(false);
  // Quotes also drop carriage returns before line feeds, one per level:
  // text that has any is written again with quotes rewritten level by level.
  if (text.find('\r') != std::string::npos) {
    text = render(true);
    std::erase(text, kVerbatimLineMark);
  }
  std::replace(text.begin(), text.end(), kSoftBreakMark, '\n');
  return text;
}

}  // namespace velorin::writers::dokuwiki
