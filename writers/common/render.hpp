// The text render engine of the text writers. One walk writes a block list
// in place into a PrefixedOut: a block holding nested blocks enters by
// writing its marker and pushing its prefix, writes its content through the
// same walk, and exits by popping the prefix, so a nested block is written
// once however deep it sits. Paragraphs go through
// the fill engine; what nesting adds is paid from the conversion's nesting
// allowance. A writer supplies only its per-node handlers and escaping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <map>
#include <optional>
#include <vector>

#include "ast/document.hpp"
#include "core/function_ref.hpp"
#include "core/options.hpp"
#include "writers/common/fill.hpp"
#include "writers/common/list_items.hpp"
#include "writers/common/nesting.hpp"
#include "writers/common/nesting_state.hpp"
#include "writers/common/notes.hpp"
#include "writers/common/prefixed_out.hpp"
#include "writers/grid/grid.hpp"

namespace velorin::writers::common::text_tables {
struct CellSplicing;
}

namespace velorin::writers::common::render {

// What a writer supplies to the walk of one block list. An object lives for
// one list, so it may keep what its rules need to know about the blocks
// written before (a fence closed, a block dropped).
class BlockHandlers {
 public:
  virtual ~BlockHandlers() = default;
  // Whether the block is written in place by `enter` rather than rendered
  // whole by `leaf`.
  virtual bool in_place(const ast::Block& block) { return holds_nested_blocks(block); }
  // The text of a block rendered whole (empty: it writes nothing); `prev` is
  // the last block of the list that wrote something, null for none.
  virtual std::string leaf(const ast::Block& block, const ast::Block* prev) = 0;
  // What separates `prev` from `block`: `text` is the block's text, null for
  // a block written in place.
  virtual std::string_view separator(const ast::Block& prev, const ast::Block& block, const std::string* text) = 0;
  // Writes a block in place: its markers, its content (through walk), and
  // what closes it. A block that writes nothing is rolled back with its
  // separator.
  virtual void enter(PrefixedOut& out, const ast::Block& block) = 0;
  // The block wrote something (text as for separator) or nothing.
  virtual void written(const ast::Block&, const std::string*) {}
  virtual void dropped(const ast::Block&) {}
};

// Handlers that join blocks loosely: a blank line between two blocks, or
// one line feed after a Plain where an empty block was dropped between
// them.
class LooseBlocks : public BlockHandlers {
 public:
  std::string_view separator(const ast::Block& prev, const ast::Block&, const std::string*) override {
    return prev.is<ast::Block::Plain>() && dropped_ ? "\n" : "\n\n";
  }
  void written(const ast::Block&, const std::string*) override {
    have_ = true;
    dropped_ = false;
  }
  void dropped(const ast::Block&) override { dropped_ = have_; }

 protected:
  bool have_ = false;  // a block wrote something
  bool dropped_ = false;
};

// Writes the blocks in order, each preceded by its separator from the last
// block that wrote something (`prev` when none of them did yet: a list
// walked in parts). Returns the last block that wrote something. Deep trees
// are walked on the writer stack.
const ast::Block* walk(PrefixedOut& out, std::span<const ast::Block> blocks, BlockHandlers& handlers,
                       const ast::Block* prev = nullptr);

// An output for blocks written in place, drawing on the allowance (null: no
// bound); `mark_blank_lines`: a blank line keeps the prefix's markers (a
// block quote's ">").
PrefixedOut output(NestingAllowance* allowance, bool mark_blank_lines);

// A prefix in force while the object lives: the enter and exit of a level.
class Indent {
 public:
  Indent(PrefixedOut& out, std::string_view prefix) : out_(out), saved_(out.push_prefix(prefix)) {}
  ~Indent() { out_.pop_prefix(saved_); }
  Indent(const Indent&) = delete;
  Indent& operator=(const Indent&) = delete;

 private:
  PrefixedOut& out_;
  std::size_t saved_;
};

// The marker opens the first line; `body` writes under the prefix.
inline void hang(PrefixedOut& out, std::string_view marker, std::string_view prefix,
                 core::FunctionRef<void()> body) {
  out.append(marker);
  Indent indent(out, prefix);
  body();
}

// ---- filling

struct Fill {
  std::size_t width = 0;
  core::WrapMode wrap = core::WrapMode::Auto;
  std::size_t first_column = 0;  // where the first line starts
  bool leading = false;          // a Space before the first word is kept
  std::span<const fill::ProtectedRange> ranges = {};
};

// The pieces filled to fill::wrap_width(width, wrap) after `head` (the first
// line's start, e.g. a marker); later lines start with `prefix`. Preserve
// keeps soft breaks.
std::string fill(std::span<const fill::Piece> pieces, const Fill& how, std::string head, std::string prefix);
std::string fill(std::span<const fill::Piece> pieces, const Fill& how);

// ---- inlines

// A Space, SoftBreak or LineBreak as fill pieces, a hard break after the
// format's mark (`hard_break`, nothing when empty); false for any other
// inline.
inline bool push_break(const ast::Inline& node, fill::Pieces& out, std::string_view hard_break) {
  using fill::Piece;
  if (node.is<ast::Inline::Space>()) {
    out.push_back(Piece::space());
  } else if (node.is<ast::Inline::SoftBreak>()) {
    out.push_back(Piece::soft_break());
  } else if (node.is<ast::Inline::LineBreak>()) {
    if (!hard_break.empty()) out.push_back(Piece::text(std::string(hard_break)));
    out.push_back(Piece::line_break());
  } else {
    return false;
  }
  return true;
}

// ---- tables

// Drafts of tables drawn while an outer table measures its cells. Each level
// of a chain of tables laid out inside each other measures its cells before
// drawing them, so without keeping the drafts the innermost table would be
// drawn once per combination of the levels above it. A draft is kept only
// when drawing it recorded nothing (a note, an image substitution), so that
// what is recorded keeps its numbers. A table drawn for good may take the
// draft kept under the same key (take) where the key holds all that tells
// the two drawings apart.
class TableTexts {
 public:
  TableTexts() = default;
  // For a writer whose drafts are what its tables are drawn as for good: a
  // kept draft drops the drafts drawn inside it, which nothing asks for
  // again once the draft around them is taken, so that only the drafts of
  // one path down the chain are held at a time. An empty text is not kept.
  explicit TableTexts(bool final_drafts) : final_drafts_(final_drafts) {}

  // What the text depends on besides the table: the width and the writer's
  // flags in force (measuring, table depth...).
  struct Key {
    const ast::Table* table;
    std::size_t width;
    std::uint64_t flags;
    auto operator<=>(const Key&) const = default;
  };
  // The kept draft, read in place (valid until the next call on these
  // texts), or `draw()`, left in `drawn`. What is drawn is kept when it is a
  // `draft` and `recorded`, the count of what the writer has recorded, did
  // not grow; it then moves into the map and is read there.
  std::string_view text_view(const Key& key, bool draft, core::FunctionRef<std::size_t()> recorded,
                             core::FunctionRef<std::string()> draw, std::string& drawn);
  // The same with the text's lines: `draw` may fill the shape it is given
  // (left in `drawn_shape`); `shape` points at the lines of the text read,
  // where they are kept or in `drawn_shape`.
  std::string_view text_view(const Key& key, bool draft, core::FunctionRef<std::size_t()> recorded,
                             core::FunctionRef<std::string(grid::LineShape&)> draw, std::string& drawn,
                             grid::LineShape& drawn_shape, const grid::LineShape*& shape);
  // A kept draft and its lines (empty when its writer did not give them).
  struct Drawn {
    std::string text;
    grid::LineShape shape;
  };
  // Removes and returns the kept draft.
  std::optional<Drawn> take(const Key& key);
  // Final drafts: the largest text of a draft dropped, whose memory the
  // next table drawn may take over (the levels of a chain draw texts of
  // about one size, one after another).
  std::string spare;
  // Drops the drafts (an outermost table is drawn: its drafts serve no other).
  void clear() {
    texts_.clear();
    kept_.clear();
  }

 private:
  std::map<Key, Drawn> texts_;
  bool final_drafts_ = false;
  std::vector<Key> kept_;  // final drafts: the keys kept, in order
};

// ---- the writer state of the markdown family

// What the markdown dialects, CommonMark and plain text share: notes, the
// width and wrap mode, the nesting allowance, the tables being drawn, the
// walk of quotes, lists, divs and flattened tables written in place, and one
// switch over the inline kinds. A format supplies the rules where it
// differs: how a block list is joined, each leaf block's text, its own forms
// of definition lists and divs, and its handler of each inline kind.
class TextState : public notes::NotesHost {
 public:
  // What the format fixes about its containers.
  struct Rules {
    std::string_view quote = "> ";  // a quote's marker, and the prefix of its later lines
    bool mark_blank_lines = true;   // blank lines in a quote keep its marker
    bool rule_apart = true;         // a rule that opens a list item starts the line after the marker
    bool bang_before_span = false;  // a "!" before a span is escaped as before a link
  };
  // Where a block list sits: right after a marker (its first paragraph
  // keeps no leading space) and whether its blocks are joined loosely.
  struct Place {
    bool at_start = false;
    bool loose = true;
  };
  // The number, style and delimiter of an ordered list's markers.
  struct Numbering {
    std::int32_t start = 1;
    ast::ListNumberStyle style = ast::ListNumberStyle::DefaultStyle;
    ast::ListNumberDelim delim = ast::ListNumberDelim::DefaultDelim;
  };

  explicit TextState(Rules rules) : rules_(rules) {}
  // `nest` points at the state's own tables.
  TextState(const TextState&) = delete;
  TextState& operator=(const TextState&) = delete;

  std::vector<std::string> notes;  // note texts, note 1 first
  std::size_t columns = 72;
  core::WrapMode wrap = core::WrapMode::Auto;
  // Tables in table cells that the nesting allowance lays out.
  TableNesting tables;
  // What the conversion may still add for nesting (list indentation, quote
  // markers; null: no bound) and the text tables being drawn.
  NestingState nest{nullptr, 0, &tables};
  bool measuring_cells = false;  // grid cells rendered only to be measured
  TableTexts table_texts;
  // The grid cell being laid out, whose tables are spliced into its lines.
  text_tables::CellSplicing* splicing = nullptr;
  // A grid cell's blocks laid out at a width, as cell lines.
  grid::CellLines cell_lines(const ast::Blocks& blocks, std::size_t width);

  // The document's body: the blocks at the columns, drawing on an allowance
  // of their own, and the notes after them.
  std::string body(const ast::Blocks& blocks, std::size_t columns, core::WrapMode wrap);
  // The blocks written in place with the format's separators.
  virtual void blocks_into(PrefixedOut& out, const ast::Blocks& blocks, std::size_t width, Place place) = 0;
  // The same into a text of their own.
  std::string blocks_text(const ast::Blocks& blocks, std::size_t width, Place place);
  // An output for blocks written in place, drawing on the nesting allowance.
  PrefixedOut output() const { return render::output(nest.allowance, rules_.mark_blank_lines); }

  // A block's text: leaves through the format's hooks, containers written
  // in place into a text of their own. `first`: the block opens its list.
  std::string block(const ast::Block& block, std::size_t width, bool first = false);
  // Quotes, lists, definition lists, divs and tables: a flattened table
  // writes its cells' blocks in place, a laid-out one appends its text (a
  // kept draft read where it is kept).
  bool in_place(const ast::Block& block) {
    return holds_nested_blocks(block) || block.is<ast::Block::Table>();
  }
  void container_into(PrefixedOut& out, const ast::Block& block, std::size_t width);
  std::string in_place_text(const ast::Block& block, std::size_t width);
  // A table in a table that the nesting allowance does not lay out.
  bool flat_table(const ast::Block& block);

  // ---- inlines
  // The inline's pieces through the format's handler of its kind. Spaces
  // and breaks, quotations and note references are written here alike for
  // every format. `first`: the inline opens a line.
  void inline_(const ast::Inline& node, fill::Pieces& out, bool first = false);
  // Nested inlines as the format writes them.
  virtual void inline_content(const ast::Inlines& inlines, fill::Pieces& out) = 0;
  // A Str whose last "!" would open an image with the link after it
  // (`next`) is written with that "!" escaped; false for any other inline.
  bool bang_before_link(const ast::Inline& node, const ast::Inline* next, fill::Pieces& out, bool first) {
    return next && (next->is<ast::Inline::Link>() || (rules_.bang_before_span && next->is<ast::Inline::Span>())) &&
           node.is<ast::Inline::Str>() && escaped_bang(node.as<ast::Inline::Str>(), out, first);
  }

  // ---- notes
  // How a note's blocks follow its marker: an opening paragraph on the
  // marker's line (filled after the marker when `offset`, as the paragraph
  // it is otherwise), every other block on lines of its own after `indent`,
  // the blocks joined loosely.
  struct NoteLayout {
    bool offset = true;
    std::string_view indent = {};
  };
  // The note's text: the marker, then its blocks written in place.
  std::string note_text(std::string_view marker, const ast::Blocks& blocks, NoteLayout layout);
  // "[n]" in the note's place, the note's text in the next slot of
  // `notes`. The slot is taken before the note is written, so notes inside
  // it number after it.
  std::string record_note(const ast::Blocks& blocks) override;

 protected:
  // ---- leaves
  virtual std::string paragraph(const ast::Inlines& inlines, std::size_t width, bool first) = 0;
  virtual std::string line_block(const ast::Block::LineBlock& lines) = 0;
  virtual std::string code(const ast::Block::CodeBlock& code) = 0;
  virtual std::string raw(const ast::Block::RawBlock& raw) = 0;
  virtual std::string header(const ast::Block::Header& header) = 0;
  // A table laid out (or the format's other form of it); by default what
  // table_view gives, as a string of its own.
  virtual std::string table_block(const ast::Block& table, std::size_t width);
  // The same where a kept draft can be read in place (valid until the next
  // table is drawn); any other text is left in `held`. A format overrides
  // one of the two.
  virtual std::string_view table_view(const ast::Block& table, std::size_t width, std::string& held) {
    held = table_block(table, width);
    return held;
  }
  virtual std::string figure(const ast::Block& figure, std::size_t width) = 0;

  // ---- inline handlers; by default a kind writes its content alone
  // A Str's text, its line feeds already spaces, as one piece.
  virtual void text(std::string_view text, fill::Pieces& out, bool first) = 0;
  virtual void emph(const ast::Inlines& content, fill::Pieces& out, bool) { inline_content(content, out); }
  virtual void strong(const ast::Inlines& content, fill::Pieces& out) { inline_content(content, out); }
  virtual void underline(const ast::Inlines& content, fill::Pieces& out) { inline_content(content, out); }
  virtual void strikeout(const ast::Inlines& content, fill::Pieces& out) { inline_content(content, out); }
  virtual void script(const ast::Inlines& content, bool, fill::Pieces& out) { inline_content(content, out); }
  virtual void small_caps(const ast::Inlines& content, fill::Pieces& out) { inline_content(content, out); }
  virtual void cite(const ast::Inline::Cite& cite, fill::Pieces& out) { inline_content(cite.content, out); }
  virtual void span(const ast::Inline::Span& span, fill::Pieces& out) { inline_content(span.content, out); }
  virtual void inline_code(const ast::Inline::Code& code, fill::Pieces& out) = 0;
  virtual void math(const ast::Inline::Math& math, fill::Pieces& out) = 0;
  virtual void raw_inline(const ast::Inline::RawInline& raw, fill::Pieces& out) = 0;
  virtual void link(const ast::Inline::Link& link, fill::Pieces& out) = 0;
  virtual void image(const ast::Inline::Image& image, fill::Pieces& out) = 0;
  // What precedes a hard break's line feed.
  virtual std::string_view hard_break() const { return "\\"; }
  // Quotations take straight marks rather than curly ones.
  virtual bool ascii_quotes() const { return false; }

  // ---- containers
  // Loose items are joined by blank lines.
  virtual bool loose(const std::vector<ast::Blocks>& items);
  virtual Numbering numbering(const ast::ListAttributes& attrs) { return {attrs.start, attrs.style, attrs.delim}; }
  // The marker may change with the item it opens.
  virtual void adjust_marker(HangingMarker&, const ast::Blocks&) {}
  virtual void bullet_list_into(PrefixedOut& out, const std::vector<ast::Blocks>& items, std::size_t width);
  void ordered_list_into(PrefixedOut& out, const ast::Block::OrderedList& list, std::size_t width);
  // The item's blocks hang under the marker, the prefix on every later line.
  virtual void item_into(PrefixedOut& out, const ast::Blocks& item, std::size_t width, std::string_view marker,
                         std::string_view prefix, bool loose);
  virtual void definition_list_into(PrefixedOut& out, const ast::Block::DefinitionList& list,
                                    std::size_t width) = 0;
  // By default a div is its content.
  virtual void div_into(PrefixedOut& out, const ast::Block& div, std::size_t width);

 private:
  bool escaped_bang(const ast::Inline::Str& str, fill::Pieces& out, bool first);

  Rules rules_;
};

}  // namespace velorin::writers::common::render
