/*
 * Turns blocks and inlines into plain text. walk joins a list of blocks through handlers:
 * containers write straight into a PrefixedOut under its current prefix, while other blocks come
 * back as strings. TextState does the first in container_into and the second in block, and both
 * reach nested content through blocks_into. Its body method sets the width, wrap mode and
 * allowance before rendering starts, since the later steps read them from the state. Notes are
 * rendered when their reference is met and appended after the body. TableTexts keeps drafts of
 * drawn text so that the same key need not be drawn again.
 */
#include "writers/common/render.hpp"

#include <algorithm>
#include <utility>

#include "core/saturating.hpp"
#include "core/stack.hpp"
#include "writers/common/line_feeds.hpp"
#include "writers/common/lists.hpp"
#include "writers/common/paragraph.hpp"
#include "writers/common/smart_punct.hpp"
#include "writers/common/text_tables.hpp"

namespace velorin::writers::common::render {

// Writes the blocks in order with separators only between those that wrote something: `prev` moves
// on only after a written block, so a dropped one leaves no doubled separator. The returned block
// lets a caller go on with a further span as if the list had not been split; it is the `prev`
// passed in when nothing was written.
const ast::Block* walk(PrefixedOut& out, std::span<const ast::Block> blocks, BlockHandlers& h,
                       const ast::Block* prev) {
  return core::stack::ensure_writer_stack([&] {
    for (const ast::Block& b : blocks) {
      if (h.in_place(b)) {
        // A container's text is not known beforehand, so the separator is written first and taken
        // back if nothing follows it. A leaf is rendered before its separator, which can therefore
        // depend on its text.
        const PrefixedOut::Mark before = out.mark();
        if (prev) out.append(h.separator(*prev, b, nullptr));
        const PrefixedOut::Mark start = out.mark();
        h.enter(out, b);
        if (!out.wrote_since(start)) {
          out.rollback(before);
          h.dropped(b);
          continue;
        }
        h.written(b, nullptr);
      } else {
        const std::string text = h.leaf(b, prev);
        if (text.empty()) {
          h.dropped(b);
          continue;
        }
        if (prev) out.append(h.separator(*prev, b, &text));
        out.append(text);
        h.written(b, &text);
      }
      prev = &b;
    }
    return prev;
  });
}

// The allowance is borrowed: it must outlive the returned output up to its take(), where the
// delimiters are sized against it.
PrefixedOut output(NestingAllowance* allowance, bool mark_blank_lines) {
  PrefixedOut out;
  out.set_allowance(allowance);
  out.set_prefix_blank_lines(mark_blank_lines);
  return out;
}

namespace {
void fill_into(fill::LineSink& sink, std::span<const fill::Piece> pieces, const Fill& how) {
  fill::fill_pieces(sink, pieces, fill::wrap_width(how.width, how.wrap), how.first_column,
                    how.wrap == core::WrapMode::Preserve, how.leading, how.ranges);
}
}  // namespace

// `held` has to stay alive until the view, which may point into it, has been made into a string of
// its own.
std::string TextState::table_block(const ast::Block& table, std::size_t width) {
  std::string held;
  const std::string_view text = table_view(table, width, held);
  return text_tables::owned(text, held);
}

// The sink continues after `head`, but the columns `head` takes up are not worked out here:
// how.first_column has to account for them.
std::string fill(std::span<const fill::Piece> pieces, const Fill& how, std::string head, std::string prefix) {
  std::string out = std::move(head);
  fill::LineSink sink(out, std::move(prefix));
  fill_into(sink, pieces, how);
  return out;
}

std::string fill(std::span<const fill::Piece> pieces, const Fill& how) {
  std::string out;
  fill::LineSink sink(out);
  fill_into(sink, pieces, how);
  return out;
}

std::string_view TableTexts::text_view(const Key& key, bool draft, core::FunctionRef<std::size_t()> recorded,
                                       core::FunctionRef<std::string()> draw, std::string& drawn) {
  grid::LineShape drawn_shape;
  const grid::LineShape* shape = nullptr;
  return text_view(
      key, draft, recorded, [&](grid::LineShape&) { return draw(); }, drawn, drawn_shape, shape);
}

// Returns a view either into the caller's `drawn` or into a kept entry, with `shape` pointing to
// the matching line shape. The view is good only while that string or entry stays: take() removes
// an entry, and so does keeping an enclosing draft when final_drafts_ is set. Without `draft` the
// text is drawn anew and the kept entries are not consulted.
std::string_view TableTexts::text_view(const Key& key, bool draft, core::FunctionRef<std::size_t()> recorded,
                                       core::FunctionRef<std::string(grid::LineShape&)> draw, std::string& drawn,
                                       grid::LineShape& drawn_shape, const grid::LineShape*& shape) {
  shape = &drawn_shape;
  if (!draft) {
    drawn = draw(drawn_shape);
    return drawn;
  }
  if (auto it = texts_.find(key); it != texts_.end()) {
    shape = &it->second.shape;
    return it->second.text;
  }
  // If the count changes during the draw, the draw did more than produce text, and a kept copy
  // would not repeat that on reuse. Such a text is returned but not kept.
  const std::size_t recorded_before = recorded();
  // Keys added to kept_ from this index on belong to drafts made inside this draw.
  const std::size_t inner = kept_.size();
  drawn = draw(drawn_shape);
  if (recorded() != recorded_before) return drawn;
  if (final_drafts_) {
    // An empty text is drawn again at no cost, and keeping it would drop
    // the drafts inside it, which a table written as its cells' blocks in
    // place still reads.
    if (drawn.empty()) return drawn;
    // The text just drawn already contains the inner drafts, so they are released, and the largest
    // buffer among them is saved in `spare`. With kept_ at [A], a draw of T that kept B and C
    // leaves [A, T].
    for (std::size_t i = inner; i < kept_.size(); ++i) {
      auto node = texts_.extract(kept_[i]);
      if (!node.empty() && node.mapped().text.capacity() > spare.capacity()) spare = std::move(node.mapped().text);
    }
    kept_.resize(inner);
    kept_.push_back(key);
  }
  const auto [it, inserted] = texts_.try_emplace(key);
  // The draw itself may have kept an entry under the same key; that one stays, and the caller gets
  // its own drawn text and shape.
  if (!inserted) return drawn;
  // The text moves out of `drawn`, so from here both the view and the shape must refer to the
  // entry.
  it->second = {std::move(drawn), std::move(drawn_shape)};
  shape = &it->second.shape;
  return it->second.text;
}

// Moves the draft out and forgets it, so a second take of the same key finds nothing.
std::optional<TableTexts::Drawn> TableTexts::take(const Key& key) {
  auto node = texts_.extract(key);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped());
}

std::string TextState::body(const ast::Blocks& blocks, std::size_t width, core::WrapMode mode) {
  columns = width;
  wrap = mode;
  // One allowance for the whole conversion, notes included, since they are rendered during
  // blocks_text. It is a local object, so the pointer to it is cleared before returning.
  NestingAllowance allowance = NestingAllowance::for_blocks(blocks);
  nest.allowance = &allowance;
  std::string text = blocks_text(blocks, columns, {});
  nest.allowance = nullptr;
  return notes::append_notes(std::move(text), notes);
}

namespace {

// The blocks of a note, joined loosely. The first block that writes
// something follows the marker after `lead_in`.
class NoteBlocks final : public LooseBlocks {
 public:
  NoteBlocks(TextState& st, const ast::Block* first, std::size_t width, std::size_t first_column, bool offset)
      : st_(st), first_(first), width_(width), first_column_(first_column), offset_(offset) {}

  std::string lead_in;

  bool in_place(const ast::Block& b) override { return st_.in_place(b); }
  std::string leaf(const ast::Block& b, const ast::Block*) override {
    // Only the note's first block, and only as a paragraph, shares its line with the marker, so it
    // alone is filled from a later column.
    const ast::Inlines* in = &b == first_ && offset_ ? paragraph_inlines(b) : nullptr;
    std::string text = in ? st_.render_offset_paragraph(*in, width_, first_column_) : st_.block(b, width_, false);
    if (!text.empty() && !have_) text.insert(0, lead_in);
    return text;
  }
  void enter(PrefixedOut& out, const ast::Block& b) override {
    // Marked ahead of the lead-in: a container that writes nothing must take the lead-in back as
    // well, or walk would count the block as written.
    const PrefixedOut::Mark before = out.mark();
    if (!have_) out.append(lead_in);
    const PrefixedOut::Mark start = out.mark();
    st_.container_into(out, b, width_);
    if (!out.wrote_since(start)) out.rollback(before);
  }

 private:
  TextState& st_;
  const ast::Block* first_;
  std::size_t width_, first_column_;
  bool offset_;
};

}  // namespace

// Writes the marker, then the blocks. An opening paragraph follows on the marker's line after a
// space; any other block starts on the next line, indented. A note without blocks is the marker
// alone.
std::string TextState::note_text(std::string_view marker, const ast::Blocks& blocks, NoteLayout layout) {
  PrefixedOut out = output();
  out.append(marker);
  if (blocks.empty()) return out.take();
  const bool paragraph = paragraph_inlines(blocks.front()) != nullptr;
  // One space follows the marker, so after "[12]" the text starts at column 5.
  NoteBlocks handlers(*this, &blocks.front(), columns, marker.size() + 1, layout.offset);
  const std::span<const ast::Block> all(blocks);
  if (!paragraph) {
    handlers.lead_in = "\n";
    Indent indent(out, layout.indent);
    walk(out, all, handlers);
    return out.take();
  }
  handlers.lead_in = " ";
  // The first paragraph is walked before the indent is in force, so the indent applies only to the
  // blocks after it.
  const ast::Block* prev = walk(out, all.first(1), handlers);
  // A paragraph that writes nothing leaves the note to open with its next
  // block, on the line below as any other (on the marker's line indented
  // code would lose its indent).
  if (!prev) handlers.lead_in = "\n";
  Indent indent(out, layout.indent);
  walk(out, all.subspan(1), handlers, prev);
  return out.take();
}

std::string TextState::record_note(const ast::Blocks& blocks) {
  // The slot is taken before the note is rendered, so a note nested in it gets a later number: the
  // outer is [1], the inner [2].
  const std::size_t slot = notes.size();
  notes.emplace_back();
  std::string marker = "[" + std::to_string(slot + 1) + "]";
  // Stored by index, because nested notes may grow the vector and move its elements while this one
  // is rendered.
  notes[slot] = note_text(marker, blocks, {});
  return marker;
}

std::string TextState::blocks_text(const ast::Blocks& blocks, std::size_t width, Place place) {
  PrefixedOut out = output();
  blocks_into(out, blocks, width, place);
  return out.take();
}

grid::CellLines TextState::cell_lines(const ast::Blocks& blocks, std::size_t width) {
  PrefixedOut out = output();
  return text_tables::spliced_lines(*this, out, [&] { blocks_into(out, blocks, width, {}); });
}

// Renders one block to a string of its own. Kinds without a case go through container_into, and
// one that has no case there either yields an empty string, which walk treats as dropped.
std::string TextState::block(const ast::Block& b, std::size_t width, bool first) {
  using K = ast::Block::Kind;
  if (const ast::Inlines* in = paragraph_inlines(b)) return paragraph(*in, width, first);
  switch (b.kind()) {
    case K::LineBlock:
      return line_block(b.as<ast::Block::LineBlock>());
    case K::CodeBlock:
      return code(b.as<ast::Block::CodeBlock>());
    case K::RawBlock:
      return raw(b.as<ast::Block::RawBlock>());
    case K::Header:
      return header(b.as<ast::Block::Header>());
    case K::HorizontalRule:
      return std::string(text_tables::rule_length(measuring_cells, width), '-');
    case K::Table:
      // container_into asks flat_table again and gets the same answer, as the decision is made
      // once per table; a flat table is thus written as its cells' blocks there.
      return flat_table(b) ? in_place_text(b, width) : table_block(b, width);
    case K::Figure:
      return figure(b, width);
    default:
      return in_place_text(b, width);
  }
}

std::string TextState::in_place_text(const ast::Block& b, std::size_t width) {
  PrefixedOut out = output();
  container_into(out, b, width);
  return out.take();
}

// More than a query: the first question about a table nested in a cell may draw on the allowance.
bool TextState::flat_table(const ast::Block& b) {
  return b.is<ast::Block::Table>() && !nest.lays_out(*b.as<ast::Block::Table>().table);
}

// A nested block is written once however deep it sits: the marker opens
// the first line, the prefix every later one.
void TextState::container_into(PrefixedOut& out, const ast::Block& b, std::size_t width) {
  using K = ast::Block::Kind;
  switch (b.kind()) {
    case K::BlockQuote:
      hang(out, rules_.quote, rules_.quote, [&] {
        // The content is narrowed by the prefix it sits behind: width 40 with a two-character
        // prefix leaves 38, and a width smaller than the prefix gives 0 instead of wrapping round.
        blocks_into(out, b.as<ast::Block::BlockQuote>().content, core::saturating_sub(width, rules_.quote.size()),
                    {.at_start = true});
      });
      return;
    case K::BulletList:
      bullet_list_into(out, b.as<ast::Block::BulletList>().items, width);
      return;
    case K::OrderedList:
      ordered_list_into(out, b.as<ast::Block::OrderedList>(), width);
      return;
    case K::DefinitionList:
      definition_list_into(out, b.as<ast::Block::DefinitionList>(), width);
      return;
    case K::Div: {
      // A div's fence may be sized on the text of its body, tables and all.
      text_tables::CellSplicing* const cell = std::exchange(splicing, nullptr);
      // While splicing is null, tables in the div are appended without a splicing target; the
      // pointer is put back for the blocks after the div.
      div_into(out, b, width);
      splicing = cell;
      return;
    }
    case K::Table: {
      if (!flat_table(b)) {
        std::string held;
        text_tables::append_table(out, table_view(b, width, held), held, splicing);
        return;
      }
      // A nested table past the nesting allowance: its cells' blocks.
      write_table_cells(out, *b.as<ast::Block::Table>().table,
                        [&](const ast::Blocks& bs) { blocks_into(out, bs, width, {}); });
      return;
    }
    default:
      return;
  }
}

bool TextState::loose(const std::vector<ast::Blocks>& items) { return lists::loose_items(items); }

void TextState::bullet_list_into(PrefixedOut& out, const std::vector<ast::Blocks>& items, std::size_t width) {
  const bool is_loose = loose(items);
  write_items(out, items, is_loose, [&](std::size_t, const ast::Blocks& item) {
    // Marker and prefix are both two columns wide, so later lines align with the first: 72 columns
    // leave 70 for the content.
    item_into(out, item, core::saturating_sub(width, 2), "- ", "  ", is_loose);
  });
}

void TextState::ordered_list_into(PrefixedOut& out, const ast::Block::OrderedList& list, std::size_t width) {
  const bool is_loose = loose(list.items);
  const Numbering n = numbering(list.attrs);
  write_items(out, list.items, is_loose, [&](std::size_t i, const ast::Blocks& item) {
    HangingMarker m = HangingMarker::ordered(n.start, i, n.style, n.delim);
    // Must come before the next line, which reads the marker's width, padded text and indent: a
    // marker of 4 columns in a width of 80 leaves 76.
    adjust_marker(m, item);
    item_into(out, item, core::saturating_sub(width, m.columns), m.padded(), m.indent(), is_loose);
  });
}

void TextState::item_into(PrefixedOut& out, const ast::Blocks& item, std::size_t width, std::string_view marker,
                           std::string_view prefix, bool is_loose) {
  // Written before the indent is pushed, so the marker's line carries only the outer prefix.
  // Because of the marker, even an empty item writes something.
  out.append(marker);
  // On the marker's line the rule would be read as a rule, not an item; it
  // follows on the next line (after a blank line the item would end empty
  // and the rule become code).
  if (rules_.rule_apart && !item.empty() && item.front().is<ast::Block::HorizontalRule>()) out.append("\n");
  Indent indent(out, prefix);
  blocks_into(out, item, width, {.at_start = true, .loose = is_loose});
}

// Adds nothing of its own, so a div whose content writes nothing leaves the output unchanged and
// walk can drop it with its separator.
void TextState::div_into(PrefixedOut& out, const ast::Block& div, std::size_t width) {
  blocks_into(out, div.as<ast::Block::Div>().content, width, {});
}

// Handles a text that ends in an exclamation mark: for "Hi!", "Hi" takes the usual path through
// text() and "\!" is then joined to the last piece, leaving no break between them. On false
// nothing has been written, and the text is still the caller's to write.
bool TextState::escaped_bang(const ast::Inline::Str& s, fill::Pieces& out, bool first) {
  std::string spaced;
  const std::string_view t = line_feeds::spaced(s.text, spaced);
  if (t.empty() || t.back() != '!') return false;
  text(t.substr(0, t.size() - 1), out, first);
  out.back().str += "\\!";
  return true;
}

// Adds one inline to the pieces of a paragraph, going by its kind. `first` is passed on only for
// Str and Emph; the other kinds are written the same wherever they stand.
void TextState::inline_(const ast::Inline& node, fill::Pieces& out, bool first) {
  using K = ast::Inline::Kind;
  using I = ast::Inline;
  using fill::Piece;
  switch (node.kind()) {
    case K::Str: {
      // Backing storage for the view when the text had to be changed; it must last until text()
      // returns.
      std::string spaced;
      text(line_feeds::spaced(node.as<I::Str>().text, spaced), out, first);
      return;
    }
    case K::Emph:
      return emph(node.as<I::Emph>().content, out, first);
    case K::Strong:
      return strong(node.as<I::Strong>().content, out);
    case K::Underline:
      return underline(node.as<I::Underline>().content, out);
    case K::Strikeout:
      return strikeout(node.as<I::Strikeout>().content, out);
    case K::Superscript:
      // One handler serves both scripts; the flag is true for a subscript.
      return script(node.as<I::Superscript>().content, false, out);
    case K::Subscript:
      return script(node.as<I::Subscript>().content, true, out);
    case K::SmallCaps:
      return small_caps(node.as<I::SmallCaps>().content, out);
    case K::Quoted: {
      const auto& q = node.as<I::Quoted>();
      const auto [open, close] = smart_punct::quote_marks(q.type, ascii_quotes());
      out.push_back(Piece::text(std::string(open)));
      inline_content(q.content, out);
      out.push_back(Piece::text(std::string(close)));
      return;
    }
    case K::Cite:
      return cite(node.as<I::Cite>(), out);
    case K::Code:
      return inline_code(node.as<I::Code>(), out);
    case K::Space:
    case K::SoftBreak:
    case K::LineBreak:
      push_break(node, out, hard_break());
      return;
    case K::Math:
      return math(node.as<I::Math>(), out);
    case K::RawInline:
      return raw_inline(node.as<I::RawInline>(), out);
    case K::Link:
      return link(node.as<I::Link>(), out);
    case K::Image:
      return image(node.as<I::Image>(), out);
    case K::Note:
      // The whole note is rendered here and only its reference joins the paragraph, so numbers
      // follow the order of rendering, and rendering the same inline twice would record it twice.
      out.push_back(Piece::text(record_note(node.as<I::Note>().content)));
      return;
    case K::Span:
      return span(node.as<I::Span>(), out);
  }
}

}  // namespace velorin::writers::common::render
