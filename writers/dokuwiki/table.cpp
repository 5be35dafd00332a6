// DokuWiki tables: one line per row, "^" around header cells and "|"
// around the others, columns filled with spaces that also state the
// alignment, and an optional caption line above.
#include <algorithm>
#include <optional>
#include <string>

#include "ast/unicode.hpp"
#include "core/saturating.hpp"
#include "core/stack.hpp"
#include "writers/common/paragraph.hpp"
#include "writers/common/raw.hpp"
#include "writers/common/tables.hpp"
#include "writers/common/text_tables.hpp"
#include "writers/dokuwiki/dokuwiki.hpp"

namespace velorin::writers::dokuwiki {

using ast::Block;
using Kind = ast::Block::Kind;

namespace {

void fill(std::string& line, std::string_view text, std::size_t width, ast::Alignment align) {
  const std::size_t n = unicode::count_chars(text);
  auto spaces = [&](std::size_t k) { line.append(k, ' '); };
  switch (align) {
    case ast::Alignment::AlignLeft:
      line += text;
      spaces(width + 2 > n ? width + 2 - n : 0);
      break;
    case ast::Alignment::AlignRight:
      spaces(width + 2 > n ? width + 2 - n : 0);
      line += text;
      break;
    case ast::Alignment::AlignCenter: {
      const std::size_t t = width + 4 > n ? width + 4 - n : 0;
      spaces(t / 2);
      line += text;
      spaces(t - t / 2);
      break;
    }
    default:
      line += text;
      spaces(core::saturating_sub(width, n));
      break;
  }
}

}  // namespace

std::string Ctx::inline_line(const ast::Inlines& xs) {
  Sink sink;
  Ctx sub{sink, wrap, per_level_quotes};
  sub.share(*this, sink);
  sub.inlines(xs);
  return sink.take();
}

void Ctx::cell_block(const Block& b) {
  switch (b.kind()) {
    case Kind::OrderedList:
      list(b.as<Block::OrderedList>().items, 0, '-');
      break;
    case Kind::BulletList:
      list(b.as<Block::BulletList>().items, 0, '*');
      break;
    case Kind::Header: {
      // A cell is one line of the row: it holds no heading, and the marks
      // would be text. Strong text keeps the words and their weight.
      const ast::Inlines strong{ast::Inline::strong(b.as<Block::Header>().content)};
      inlines(strong);
      break;
    }
    case Kind::Div:
      core::stack::ensure_writer_stack([&] {
        bool any = false;
        for (const Block& inner : b.as<Block::Div>().content) {
          out.expect(any ? "\n\n" : "");
          cell_block(inner);
          if (out.settle()) any = true;
        }
      });
      break;
    default:
      block(b);
      break;
  }
}

std::string Ctx::cell_text(const ast::Cell& cell) {
  Sink sink;
  Ctx sub{sink, wrap, per_level_quotes};
  sub.share(*this, sink);
  ++sub.nest.table_depth;
  sub.marks_own_breaks = true;
  bool any = false;
  for (const Block& b : cell.content) {
    sink.expect(any ? "\n\n" : "");
    sub.cell_block(b);
    if (sink.settle()) any = true;
  }
  // On one line, the row's: a forced break ending a line keeps its own.
  return on_one_line(sink.take());
}

void Ctx::caption_lines(const ast::Blocks& bs, std::vector<std::string>& lines) {
  core::stack::ensure_writer_stack([&] {
    for (const Block& b : bs) {
      switch (b.kind()) {
        case Kind::Plain:
        case Kind::Para: lines.push_back(inline_line(*common::paragraph_inlines(b))); break;
        case Kind::Header: lines.push_back(inline_line(b.as<Block::Header>().content)); break;
        case Kind::LineBlock:
          for (const ast::Inlines& l : b.as<Block::LineBlock>().lines) lines.push_back(inline_line(l));
          break;
        case Kind::CodeBlock:
          lines.push_back(monospace(b.as<Block::CodeBlock>().text));
          break;
        case Kind::RawBlock: {
          const auto& r = b.as<Block::RawBlock>();
          if (auto text = common::raw_passthrough(r.format, r.text, "dokuwiki", 2)) lines.push_back(*text);
          break;
        }
        case Kind::BlockQuote: caption_lines(b.as<Block::BlockQuote>().content, lines); break;
        case Kind::Figure: caption_lines(b.as<Block::Figure>().content, lines); break;
        case Kind::Div: caption_lines(b.as<Block::Div>().content, lines); break;
        case Kind::OrderedList:
          for (const ast::Blocks& item : b.as<Block::OrderedList>().items) caption_lines(item, lines);
          break;
        case Kind::BulletList:
          for (const ast::Blocks& item : b.as<Block::BulletList>().items) caption_lines(item, lines);
          break;
        case Kind::DefinitionList:
          for (const ast::DefinitionItem& item : b.as<Block::DefinitionList>().items) {
            lines.push_back(inline_line(item.term));
            for (const ast::Blocks& d : item.definitions) caption_lines(d, lines);
          }
          break;
        case Kind::Table: caption_lines(b.as<Block::Table>().table->caption.long_caption, lines); break;
        case Kind::HorizontalRule: break;
      }
    }
  });
}

void Ctx::table(const ast::Table& t) {
  const std::size_t columns = t.colspecs.size();
  struct Row {
    std::vector<std::optional<std::string>> slots;
    bool header;
  };
  std::vector<Row> rows;
  // One grid for the whole table: a row span may reach into the next section.
  common::tables::RowSpanGrid grid(columns);
  const std::vector<const ast::Row*> all = common::text_tables::all_rows(t);
  for (std::size_t i = 0; i < all.size(); ++i) {
    Row row{{}, i < t.head.rows.size()};
    for (const common::tables::GridSlot& slot : grid.place_slots(all[i]->cells)) {
      if (slot.is_placed()) row.slots.emplace_back(cell_text(*slot.cell));
      else row.slots.emplace_back();
    }
    if (row.slots.size() < columns) row.slots.resize(columns);
    rows.push_back(std::move(row));
  }

  // A table in a cell is its text: its delimiters would end the cell, and
  // it is not padded.
  const bool in_cell = nest.table_depth > 0;
  std::vector<std::size_t> widths(columns, 0);
  if (!in_cell)
    for (const Row& r : rows)
      for (std::size_t c = 0; c < columns && c < r.slots.size(); ++c)
        if (r.slots[c]) widths[c] = std::max(widths[c], unicode::count_chars(*r.slots[c]));

  std::string text;
  std::vector<std::string> lines;
  caption_lines(t.caption.long_caption, lines);
  std::string caption;
  bool first = true;
  for (const std::string& l : lines) {
    if (l.empty()) continue;
    if (!first) caption += forced_break();
    first = false;
    caption += l;
  }
  if (!caption.empty()) {
    for (char c : caption) {
      if (c == kSoftBreakMark) text += "\\\\ ";
      else text += c;
    }
    if (!rows.empty()) text += '\n';
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i) text += '\n';
    const std::string_view d = rows[i].header ? (in_cell ? "%%^%%" : "^") : (in_cell ? "%%|%%" : "|");
    text += d;
    for (std::size_t c = 0; c < rows[i].slots.size(); ++c) {
      std::size_t width = c < columns ? widths[c] : 0;
      const ast::Alignment align = c < columns ? t.colspecs[c].alignment : ast::Alignment::AlignDefault;
      const auto& slot = rows[i].slots[c];
      // Padding only aligns the source, and a table nested in a cell is
      // part of its column's text: padded at every level, the text would
      // double with each. So padding draws on the nesting allowance, and
      // past it cells are written unpadded.
      if (nest.allowance && width > 0) {
        const std::size_t n = slot ? unicode::count_chars(*slot) : 0;
        if (width > n && !nest.allowance->take(width - n)) width = 0;
      }
      fill(text, slot ? std::string_view(*slot) : std::string_view(), width, align);
      text += d;
    }
  }
  out.put(text);
}

}  // namespace velorin::writers::dokuwiki
