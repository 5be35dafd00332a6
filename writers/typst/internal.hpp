// What the Typst writer's block, inline and table renderers share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ast/document.hpp"
#include "core/function_ref.hpp"
#include "core/options.hpp"
#include "writers/common/fill.hpp"
#include "writers/common/nesting_state.hpp"
#include "writers/common/prefixed_out.hpp"
#include "writers/typst/typst.hpp"

namespace velorin::writers::typst {

inline constexpr std::size_t kUnbounded = common::fill::kNoWrap;

using common::PrefixedOut;

// The first line of a table cell's blocks, written apart to measure what
// must stay on the line before it. Writing stops once a line feed is
// followed by more text, so measuring costs the first line only.
struct Measure {
  const PrefixedOut* out = nullptr;
  std::size_t scanned = 0;
  bool done = false;
};

// Blocks written while measuring, kept for the writing that follows, so
// that nothing is written twice per level of tables inside each other.
using Kept = std::unordered_map<const void*, std::string>;

// What a note's blocks measure written alone: the display width of all
// their text, and their non-empty lines after the first, which take the
// prefix of the line the note stands on. Found once per note.
struct NoteExtent {
  std::size_t width = 0;
  std::size_t lines = 0;
};
using NoteExtents = std::unordered_map<const void*, NoteExtent>;

// Typst fills a table's columns cell after cell, whatever the rows: column
// spans cut to the columns left in their row (it refuses a span past the
// last one), row spans cut to the rows left in their header, body or
// footer, and the empty cells that end a short row.
struct TableFit {
  std::unordered_map<const ast::Cell*, std::int32_t> spans;
  std::unordered_map<const ast::Cell*, std::int32_t> row_spans;
  std::unordered_map<const ast::Row*, std::size_t> pads;
};

// The render parameters, unchanged through every recursive call.
struct Params {
  std::size_t columns = 72;
  core::WrapMode wrap = core::WrapMode::Auto;
  bool smart = false;
  MathToTypst math = nullptr;
  common::NestingState nest;
  // Inside a list item: a carriage return before a line feed is dropped on
  // the indented lines.
  bool in_list = false;
  Measure* measure = nullptr;
  Kept* kept = nullptr;
  // The notes measured so far; while a note is measured, the extents of
  // the notes held in it are added up here instead of being written.
  NoteExtents* extents = nullptr;
  NoteExtent* tally = nullptr;
  // How the cells of the table being written fit its columns.
  const TableFit* fit = nullptr;
  // The nesting Typst allows that the containers open around the block
  // (quotes, lists, terms, divs, tables) have used up.
  std::size_t depth = 0;
  // Inside the text of a link to a label: that text is written twice (the
  // label may be missing), so links to labels within it are written as
  // their text, lest nested ones double the output at each level.
  bool in_label_link = false;
  // Inside a term of a definition list: a colon of the document's text
  // would end the term early, so it is escaped. Generated markup (call
  // arguments, labels, inline code) keeps its colons.
  bool term_colons = false;
  // Inside a list whose numbering was set: a plain numbered list sets the
  // usual numbering again.
  bool enum_set = false;

  // The paragraph width.
  std::size_t width() const { return common::fill::wrap_width(columns, wrap); }
  bool preserve() const { return wrap == core::WrapMode::Preserve; }
};

// Whether `out` is being measured and its first line is complete: later
// blocks write nothing.
bool halted(const PrefixedOut& out, const Params& p);
// The text `render` gives for the node: kept while measuring, taken back
// when written for good.
std::string kept_text(const PrefixedOut& out, const void* node, const Params& p,
                      core::FunctionRef<std::string()> render);

// Blocks separated by blank lines (a single line feed after a heading).
void blocks(PrefixedOut& out, const ast::Blocks& blocks, const Params& p);
// The blocks of several runs, joined as one list.
void blocks(PrefixedOut& out, std::span<const ast::Blocks> runs, const Params& p);
std::string blocks_text(const ast::Blocks& blocks, const Params& p);

namespace inline_ {

using Pieces = common::fill::Pieces;

// A note held by a piece: its blocks go at `at` in the piece's text.
struct HeldNote {
  const ast::Inline::Note* note;
  std::size_t at;
};
using HeldNotes = std::vector<HeldNote>;

// Document text as Text pieces, generated markup as markup pieces. With
// `held`, notes are held pieces recorded there, written in place when the
// pieces are filled into an output; without, their text is in the piece.
Pieces pieces(const ast::Inlines& inlines, const Params& p, HeldNotes* held = nullptr);
// One line: spaces as spaces, line breaks as " \ ".
std::string inline_run(const ast::Inlines& inlines, const Params& p);
// The pieces filled under the Typst rules: a line break written inside the
// line, a word of text escaped where it starts a line, `reserve` kept free
// after the last word; lines after a break start at `rest_column`.
std::string filled(const Pieces& pieces, std::size_t width, std::size_t first_column, std::size_t rest_column,
                   bool preserve, std::size_t reserve);
// A paragraph filled into `out`, its held notes written in place.
void fill_paragraph(PrefixedOut& out, const Pieces& pieces, const HeldNotes& held, const Params& p);
// A backslash before a leading + - / or = (or digits' full stop) that
// would open a list item, a term or a heading.
std::string escape_open_marker(std::string text);
// The same for markers that pieces with nothing between them spell
// together (an empty span before a dash, "1" and "." from two spans), which
// the filling, looking at a line's first piece alone, cannot see; with
// `block_start`, the first piece starts a content block and is escaped
// as a line start is.
void escape_split_markers(Pieces& pieces, bool block_start);
// image(...) with the target, sizes and alternative text.
std::string image_call(const ast::Attr& attr, const ast::Inlines& alt, const ast::Target& target);
// Whether Typst can load the picture: a local file, not the web or data.
bool loadable_picture(std::string_view url);

}  // namespace inline_

namespace tables {
void render_table(PrefixedOut& out, const ast::Table& table, const Params& p);
}

}  // namespace velorin::writers::typst
