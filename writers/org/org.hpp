// The Org writer: headlines with property drawers, lists with checkboxes
// and counters, src and example blocks, drawers and special blocks, tables,
// citations and footnotes.
//
// Blocks go through the text render engine's walk into one PrefixedOut:
// list items and notes indent their continuation lines through the line
// prefix, so nested content is written once whatever its depth.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ast/document.hpp"
#include "core/interfaces.hpp"
#include "core/options.hpp"
#include "writers/common/fill.hpp"
#include "writers/common/nesting_state.hpp"
#include "writers/common/prefixed_out.hpp"
#include "writers/grid/grid.hpp"

namespace velorin::writers::org {

// Keeps text from reading as markup: a mark from closing emphasis, a line
// from opening an element, brackets from opening a link. Org takes the zero
// width non-joiner for a letter, not white space, and every export shows
// nothing for it (LaTeX sets it as the compound word mark).
inline constexpr std::string_view kTextGuard = "\u200C";

using common::PrefixedOut;
using common::fill::Piece;

// One laid-out table cell.
struct RenderedCell {
  std::vector<std::string> lines;
  std::size_t width = 0;
};

// The rendered cells of one row, by their placement on the column grid.
using RenderedRow = std::vector<std::pair<grid::Placement, RenderedCell>>;

// The working state of one write call.
struct State {
  // The allowance every PrefixedOut of the conversion draws on, and the
  // table cells being written; its tables are `tables`.
  common::NestingState nest;
  common::TableNesting tables;
  std::vector<std::string> notes;  // note texts, note 1 first
  std::size_t columns = 72;
  bool smart = false;
  bool task_lists = false;
  bool citations = false;
  core::WrapMode wrap = core::WrapMode::Auto;
  // Writing a definition's term or a caption, which Org reads on one line:
  // its breaks, at any depth, are spaces.
  bool in_term = false;
  // Writing a table cell, whose row is one line: its breaks are spaces,
  // but not those of a note attached there, which is written apart.
  bool in_cell = false;
  // Writing a citation's prefix, where Org takes the first "@" that a key
  // character follows, in text, code or a link alike, for the key's.
  bool in_cite_prefix = false;
  // The ids a link inside the document can reach: headings' custom ids,
  // and the names and targets of code blocks, divs and figures.
  // Org refuses to export a link to any other.
  std::unordered_set<std::string_view> heading_ids, named_ids;
  void collect_ids(const ast::Blocks& blocks);
  // Tightness of the list blocks met so far, so nested lists are judged once.
  std::unordered_map<const ast::Block*, bool> tight_memo;
  // Emphasis being written, innermost last: where its text starts in its
  // buffer, the marks open around it there, and the spans of the emphasis
  // it holds (their insides are checked already). `pieces`: code, math,
  // raw text and links written in its own text, which no guard may enter
  // ([check_from, check_to): the bytes whose marks count, a link's target;
  // [text_from, text_to): a link's description);
  // `splits`: pieces, its own or those of the emphasis it holds, that hold
  // a mark closing it or one around it, so it ends before them and opens
  // again after them. `edits`: text guards and moved marks, put in when
  // the outermost emphasis of a buffer ends so that nothing moves while
  // the levels inside it are checked.
  // `inner`: a piece written in the description of the link before it.
  struct Opaque {
    std::size_t from = 0, to = 0, check_from = 0, check_to = 0, text_from = 0, text_to = 0;
    bool inner = false;
    bool tangled = false;  // a piece of the description lies inside emphasis there
    bool deep = false;     // holds links too deeply nested to be checked for marks
  };
  using Range = std::pair<std::size_t, std::size_t>;
  struct Split {
    std::size_t from = 0, to = 0, text_from = 0, text_to = 0;
    unsigned marks = 0;
    std::size_t levels = 0;  // the levels split around it so far
    std::vector<Range> inner;  // pieces in the description
    bool tangled = false;
  };
  // The pieces written in a link's description, which is written apart
  // from the text around the link.
  struct Capture {
    const std::string* buffer = nullptr;
    std::vector<Range> ranges;
    std::vector<std::size_t> heights;  // by range: how deep the links in it nest
    std::vector<Range> spans;  // its outermost emphasis
  };
  struct Described {
    std::vector<Range> ranges;
    std::vector<std::size_t> heights;
    bool tangled = false;
  };
  // How deep the links written since it was last reset nest (a link alone
  // is 1): the text of a link holding them too deep is not checked for
  // marks by the emphasis around it (see close_emphasis).
  std::size_t link_height = 0;
  Capture capture;
  struct EmphasisLevel {
    const std::string* buffer = nullptr;
    std::size_t from = 0;
    char mark = 0;
    unsigned marks = 0;
    std::size_t first_edit = 0;
    std::vector<std::pair<std::size_t, std::size_t>> spans;
    std::vector<Opaque> pieces;
    std::vector<Split> splits;
  };
  struct Edit {
    std::size_t at = 0;
    long rank = 0;  // order at one place: openings, guards, closings, the erased byte
    std::string_view text;
    bool erase = false;
  };
  // Where the text of Str inlines lies, and the stretches Org reads as
  // lines of their own (an emphasis's or a script's content, a link's
  // description); kept in step with the edits of close_emphasis. Written
  // into `buffer`, which goes into the judged text at `base` (a link's
  // description is written apart first).
  struct TextMarks {
    const std::string* buffer = nullptr;
    std::size_t base = 0;
    std::vector<Range> plain, regions;
    // The regions that are link descriptions, where Org reads no bare
    // address as a link.
    std::vector<Range> descriptions;
  };
  TextMarks text_marks;
  // The marks of `text_marks` in `out` (its buffer) that Org would read as
  // opening markup, written as what reads as them. `top`: `out` is a line
  // of its own, not a piece of a paragraph whose text is judged apart.
  void guard_marks(std::string& out, bool top);
  // Sub- and superscripts being written, innermost last. Org reads a
  // script's braces as its own, nested three deep at most, so a brace of
  // its text that no other closes, or nested deeper, ends the script: the
  // script closes before it and opens again after it, the brace between
  // as text. `breaks`: by Str of a script's own text, the ordinals of such
  // braces in it. `from`: where the script's current stretch of text
  // starts; `stretches`: those written before it.
  struct ScriptLevel {
    const std::string* buffer = nullptr;
    char mark = 0;
    std::size_t from = 0;
    std::vector<Range> stretches;
    bool broken = false;
  };
  std::vector<ScriptLevel> script_levels;
  std::unordered_map<const ast::Inline*, std::vector<std::size_t>> script_breaks;
  // Notes the braces of the script's own text that must stand outside it.
  // Returns the Strs it noted, to be dropped once the script is written.
  std::vector<const ast::Inline*> find_script_breaks(const ast::Inlines& content);
  // The Str's text, just written into `out` from `from`, with the script
  // closed around each brace of `breaks`.
  void break_script(std::string& out, std::size_t from, const std::vector<std::size_t>& breaks);
  std::vector<EmphasisLevel> emphasis_levels;
  std::vector<Edit> edits;
  long edit_seq = 0;
  std::set<std::pair<const std::string*, std::size_t>> erased_marks;
  void open_emphasis(std::string& out, char mark);
  // A piece written into `out` at [from, out.size()), its marks in
  // [check_from, check_to), a description in [text_from, text_to).
  // `height`: how deep the links in the piece nest, itself counting one.
  void opaque(const std::string& out, std::size_t from, std::size_t check_to, std::size_t text_from = 0,
              std::size_t text_to = 0, const Described* inner = nullptr, std::size_t height = 0);
  // False, with nothing changed, where some words would lose the emphasis.
  bool split_around(std::string& out, EmphasisLevel& level, std::vector<Split>& splits);
  void close_emphasis(std::string& out);

  // The blocks with their separators; `item` marks a list item's content.
  // A list walked in parts passes the last block that wrote something.
  const ast::Block* blocks(PrefixedOut& out, std::span<const ast::Block> blocks, std::size_t width, bool item,
                           const ast::Block* prev = nullptr);
  // A block rendered whole; `first`: the first of a list item's blocks;
  // `under_headline`: its first line is the one right under a headline.
  std::string leaf(const ast::Block& block, std::size_t width, bool first, bool under_headline);
  // A block holding blocks, written in place.
  void container(PrefixedOut& out, const ast::Block& block, std::size_t width);
  std::string paragraph(const ast::Inlines& inlines, std::size_t width, bool first, bool under_headline);
  void ordered_list(PrefixedOut& out, const ast::Block::OrderedList& list, std::size_t width);
  void bullet_list(PrefixedOut& out, const ast::Block& list, std::size_t width);
  void definition_list(PrefixedOut& out, const ast::Block& list, std::size_t width);
  void div(PrefixedOut& out, const ast::Block::Div& div, std::size_t width);
  // `feed`, then the blocks; neither when the blocks write nothing.
  void body_lines(PrefixedOut& out, std::string_view feed, const ast::Blocks& blocks, std::size_t width);
  std::string figure(const ast::Block::Figure& figure, std::size_t width);
  void table(PrefixedOut& out, const ast::Table& table);
  // The cells of the rows, placed on the column grid and rendered.
  std::vector<RenderedRow> lay_grid(const std::vector<const ast::Row*>& rows, std::size_t column_count);
  bool tight_block(const ast::Block& block);

  // Inlines. `text_pieces`, when set, gets the index of each piece that
  // holds a Str's text.
  std::vector<std::size_t>* text_pieces = nullptr;
  // The same for each piece that is an emphasis.
  std::vector<std::size_t>* emphasis_pieces = nullptr;
  void piece(const ast::Inline& node, std::vector<Piece>& out);
  void flat_into(const ast::Inline& node, std::string& out);
  std::string flat(const ast::Inlines& inlines);
  // The inlines flattened as part of the text around them, which goes on
  // at `marks_at` in the text whose marks are judged (none: not judged);
  // their marks are judged with that text's.
  std::string flat_within(const ast::Inlines& inlines, std::size_t marks_at);
  // The same, appended to `out`, whose start stands at `marks_at`.
  void flat_within_into(const ast::Inlines& inlines, std::string& out, std::size_t marks_at);
  std::string caption_line(const ast::Blocks& caption);
  std::string citation_item(const ast::Citation& citation);
  std::string note(const ast::Blocks& blocks);
  // `text_at`: where the description's text starts in the result, if any.
  // `inner`: the pieces written in the description.
  // `marks_at`: where the link goes in the text whose marks are judged
  // (none: not judged).
  std::string link(const ast::Inline::Link& link, std::size_t* text_at = nullptr,
                   Described* inner = nullptr, std::size_t marks_at = std::string::npos);
};

// Marks in the text pieces (indices ascending) that Org would read as
// opening emphasis or verbatim text are written so that they read as
// themselves. `breaks`: the line feeds of the paragraph as filled, each
// after that many bytes that are neither spaces nor line feeds (null: the
// paragraph is judged as one line). Whether any mark was guarded.
// `emphasis_pieces`: the pieces that are emphases (indices ascending).
bool guard_text_marks(std::vector<Piece>& pieces, std::span<const std::size_t> text_pieces,
                      std::span<const std::size_t> emphasis_pieces, const std::vector<std::size_t>* breaks = nullptr);

std::string ascii_lower(std::string_view s);
// The link path of a URL: "file:" before a relative path without a scheme.
std::string org_path(std::string_view url);
// The image link of a target.
std::string image(const ast::Target& target);
// A code line with "*" or "#+" after its indentation gets a comma there.
std::string escape_code(std::string_view line);
// "|" and the rule of each column ("-" × width + 2) joined by "+", then "|".
std::string render_rule(const std::vector<std::size_t>& widths);

std::string_view org_template();

class OrgWriter : public core::Writer {
 public:
  core::Result<std::string> write(const ast::Document& document, const core::WriterOptions& options) const override;
  std::optional<std::string_view> default_template() const override { return org_template(); }
  bool body_ends_with_newline() const override { return true; }
};

}  // namespace velorin::writers::org
